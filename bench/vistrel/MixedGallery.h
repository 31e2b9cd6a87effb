// A gallery of photos of mixed kinds and sizes, made at run time in the fixture's folder,
// as a phone's gallery holds them (the proportions of one that was soaked by hand, scaled
// down to `photos` files):
//  - about half small: the 12-megapixel JPEG (3.6 MB) with a 3 KB standard and a 1 KB
//    extended packet, or a 640 x 480 JPEG with 1 to 3 MB of APP15 payloads;
//  - a quarter of 4 to 10 MB: extended packets of 0.5 to 2.5 MB (a clear image and a
//    depth map) and APP15 payloads;
//  - 8 percent of 10 to 30 MB: extended packets of 3 to 9 MB;
//  - 5 percent of 33 to 45 MB with a depth map: extended packets of 17 to 24 MB;
//  - 10 percent truncated or corrupt copies of the others;
//  - 1.5 more names than photos, as hard links to them (none to the photos that are
//    rewritten);
//  - a few of the 4-10 MB photos that a thread rewrites while the others are read.
// Sizes vary from photo to photo, chosen by a fixed seed, so that every run reads the same
// gallery. The list it writes is what the gallery's pool reads (see GalleryPool.h).
#pragma once

#include <string>
#include <vector>

#include "GalleryPool.h"
#include "PhotoFixture.h"

namespace benchfixture {

class MixedGallery {
public:
    // Makes the gallery in the fixture's folder; false (with a line on standard error)
    // when a photo cannot be made.
    bool make(PhotoFixture& fixture, int photos);

    // Writes the list of names (see GalleryPool::Name) to `path`.
    bool writeList(const std::string& path) const;

    const std::vector<gallerypool::Name>& names() const { return mNames; }
    // Bytes of all the photos, links counted once.
    size_t bytes() const { return mBytes; }
    int photos() const { return mPhotos; }

private:
    // Adds a photo of `spec` under a name of its own; its index, or -1.
    int add(PhotoFixture& fixture, PhotoSpec spec, const char* kind, bool edited);
    // Adds a damaged copy of photo `from`: cut short, or with bytes overwritten.
    int addDamaged(int from, bool truncated, uint32_t seed);

    std::vector<gallerypool::Name> mNames;
    std::vector<std::string> mPaths;  // by photo index
    size_t mBytes = 0;
    int mPhotos = 0;
};

}  // namespace benchfixture
