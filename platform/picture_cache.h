// Finished pictures kept on disk between runs, so a second start draws nothing it drew before.
// A picture is found by a key that spells out everything that draws it (the recipe, the bytes of
// its art, the drawing libraries' versions); a file whose key or pixel checksum does not match is
// never trusted: the picture is drawn again and the file replaced.
#pragma once

#include "platform/bitmap.h"

#include <memory>
#include <string>

namespace plat {

class PictureCache {
  public:
    virtual ~PictureCache() = default;
    // The picture kept for this key, or nullptr (none kept, or a damaged or foreign file).
    virtual std::shared_ptr<Bitmap> find(const std::string& key) = 0;
    // Keeps a picture for this key; failures are swallowed (the next start draws it again).
    virtual void keep(const std::string& key, const Bitmap& picture) = 0;
};

// Pictures as files in `dir` (made when missing), named by the SHA-256 of `identity` and the key.
// Files are written to a unique temporary name and renamed into place; links are never followed.
// Safe to use from several threads at once. nullptr when `dir` is empty.
std::unique_ptr<PictureCache> openFilePictureCache(const std::string& dir, const std::string& identity);

// The drawing libraries behind the cairo canvas and their versions, for cache identities.
std::string cairoCanvasIdentity();

} // namespace plat
