// The sheet cache of the web build: whole atlas sheets kept in the browser's IndexedDB between
// starts (web/qs_web.js stores and reads them). The page reads what is kept while the program
// compiles, and before the game starts hands it to webTakeKeptSheets, which keeps it only when
// it is whole and of this build and this browser; the page then decodes no art (the sheets
// hold every picture). keep() hands new sheets to the page, which writes them in the background.
#pragma once

#include "platform/kept_sheets.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

std::unique_ptr<SheetCache> openWebSheetCache();

// Room for `words` 32-bit words of kept sheets, which the page fills (nullptr when too many).
uint32_t* webKeptSheetsBuffer(size_t words);
// The words in that room decoded for `key` (the game's atlasKey, to which the browser is
// added); true when they are whole and of this key, and kept for find(). The room is freed.
bool webTakeKeptSheets(const std::string& key);
// The page has written the sheets handed to it by keep() (or given up): their words are let go.
void webKeptSheetsWritten();

} // namespace plat
