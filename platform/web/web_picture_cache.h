// The picture cache of the web build: finished pictures kept in the browser's IndexedDB between
// starts. The page reads every kept picture before the game starts (QS.preparePictures), so
// find() answers at once; keep() hands the pixels to the page, which writes them in the
// background. An entry whose digest, size or pixel checksum does not match is never trusted,
// and storage that is refused or full only means the picture is drawn again at the next start.
#pragma once

#include "platform/picture_cache.h"

#include <memory>
#include <string>

namespace plat {

// Pictures named by a 128-bit digest of `identity` (what draws them: the browser) and the key.
std::unique_ptr<PictureCache> openWebPictureCache(const std::string& identity);

// The identity of the page's canvas drawing: the browser and its version.
std::string webCanvasIdentity();

// The digest and the pixel checksum an entry is stored with, as hex digits.
std::string webPictureDigest(const std::string& identity, const std::string& key);
std::string webPictureChecksum(const Bitmap& b);

} // namespace plat
