// A key-value store kept as one file per store name in a folder on the device.
//
// File form (text, version 1):
//   QSSTORE 1\n
//   <key>\t<value>\n          one line per entry, keys in order, both escaped
//   END <count> <crc32>\n     entry count and CRC-32 (hex) of every byte before this line
// Escapes: backslash, tab, newline, carriage return and other control bytes become
// \\ \t \n \r \xHH. A file that is damaged, truncated, foreign, larger than kMaxStoreFileBytes
// or holds a key twice is not trusted at all: every value reads as missing.
//
// flush() writes a temporary file of a name of its own in the same folder (created exclusively,
// never through a link), syncs it, renames it over the old file and syncs the folder, so a crash
// at any moment leaves either the old or the new version. Nothing is ever written through a link
// or into anything but a new plain file; a link, a pipe or a device in a store's place reads as
// missing. Two copies of the game may share a folder: a write holds a lock (`<name>.store.lock`)
// and keeps every value the other copy saved that this one has not changed, and reads take in
// what the other saved since. A write past a file size limit fails as on a full disk.
#pragma once

#include "platform/store.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace plat {

constexpr size_t kMaxStoreFileBytes = 1 << 20;
// The largest picture file (SVG) the game reads; the shipped ones are under 30 KiB.
constexpr size_t kMaxClipFileBytes = 4 << 20;

// Opens the store `name` in `dir`, making the folder (and its parents) when missing.
// nullptr when the folder cannot be made or is not a folder. A folder that can be read but
// not written still opens: reads work and flush() returns false.
std::unique_ptr<KeyValueStore> openFileStore(const std::string& dir, const std::string& name);

// The file name used for a store name: letters, digits, '-' and '_' kept, anything else
// (path separators, dots, control bytes) written as %HH; never empty.
std::string storeFileName(const std::string& name);

// Lets a write past the file size limit (ulimit -f) fail with EFBIG, as on a full disk, instead
// of ending the program; a handler the program set itself is left alone. Every writer here calls
// it before it writes.
void ignoreFileSizeSignal();

// Writes `data` as the whole new content of the file `path` the way flush() does (a link is
// replaced at the file it leads to; a device or pipe is written straight into). False with the
// reason in `why` (the system's words: "No space left on device") when it did not all get there.
bool replaceFile(const std::string& path, const std::string& data, std::string* why = nullptr);

// Reads the whole of a file the game ships (a link is followed): only a plain file of at most
// `cap` bytes, opened without waiting, so that a named pipe or a huge file in its place cannot
// hold the game up. False with the reason in `why` otherwise.
bool readPlainFile(const std::string& path, size_t cap, std::string* out, std::string* why = nullptr);

// Whether `path` (a link followed) is a plain file; asked without opening it, so never waits.
bool isPlainFile(const std::string& path);

// The text form of a store and its reader (exposed for tests).
std::string encodeStore(const std::map<std::string, std::string>& values);
bool decodeStore(const std::string& text, std::map<std::string, std::string>* values);

} // namespace plat
