/*
 * Builds a gallery from a fixed seed: synthetic photos in four size classes, damaged copies of
 * some of them, and hard links. It then writes the name list that the pool reads. add and
 * addDamaged append to mPaths and mNames in step, so a photo's number is its position in mPaths
 * and the first mPhotos names are the photos themselves. Links come after them and carry the
 * number of the photo they share. make must run before writeList.
 */
#include "MixedGallery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace benchfixture {

namespace {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

// The gallery's choices, the same in every run.
class Choices {
public:
    explicit Choices(uint32_t seed) : mX(seed) {}
    uint32_t next() {
        mX = mX * 1103515245u + 12345u;
        // Returns the top 24 bits of the 32-bit state.
        return mX >> 8;
    }
    // Inclusive on both ends.
    size_t between(size_t least, size_t most) { return least + size_t(next()) % (most - least + 1); }

private:
    uint32_t mX;
};

// Photos of a kind: its share of the gallery, at least one.
int share(int photos, double fraction) { return std::max(1, int(std::lround(photos * fraction))); }

}  // namespace

int MixedGallery::add(PhotoFixture& fixture, PhotoSpec spec, const char* kind, bool edited) {
    const int index = int(mPaths.size());
    char name[64];
    snprintf(name, sizeof name, "gallery-%04d-%s", index, kind);
    spec.name = name;
    const Photo photo = fixture.make(spec);
    // An empty path means the fixture failed; nothing is recorded and -1 is returned.
    if (photo.path.empty()) {
        fprintf(stderr, "gallery: cannot make photo %s\n", name);
        return -1;
    }
    mPaths.push_back(photo.path);
    mNames.push_back({index, edited, photo.path});
    mBytes += photo.size;
    return index;
}

int MixedGallery::addDamaged(int from, bool truncated, uint32_t seed) {
    std::vector<uint8_t> bytes = readAll(mPaths[size_t(from)]);
    Choices choose(seed);
    if (truncated) {
        // Keeps 15 to 90 percent of the file: 1000000 bytes with 40 chosen keeps 400000.
        bytes.resize(bytes.size() * choose.between(15, 90) / 100);
    } else {
        // Bytes overwritten among the segments' headers and the standard packet, and a
        // few further on.
        for (int i = 0; i < 24; ++i) bytes[choose.between(2, std::min(bytes.size(), 64 * kKiB) - 1)] = uint8_t(choose.next());
        for (int i = 0; i < 8; ++i) bytes[choose.between(2, bytes.size() - 1)] = uint8_t(choose.next());
    }
    const int index = int(mPaths.size());
    // The copy goes in the source's directory and is named by its own index.
    const std::string path = mPaths[size_t(from)].substr(0, mPaths[size_t(from)].rfind('/') + 1) + "gallery-" +
                             std::to_string(index) + (truncated ? "-truncated.jpg" : "-corrupt.jpg");
    if (!writeAll(path, bytes.data(), bytes.size())) {
        fprintf(stderr, "gallery: cannot write %s\n", path.c_str());
        return -1;
    }
    mPaths.push_back(path);
    // Damaged copies are never marked edited.
    mNames.push_back({index, false, path});
    mBytes += bytes.size();
    return index;
}

bool MixedGallery::make(PhotoFixture& fixture, int photos) {
    Choices choose(20240601);
    // With 100 photos: huge 5, large 8, medium 25, damaged 10, leaving small 100-5-8-25-10 = 52,
    // and edited max(2, 100/40) = 2.
    const int huge = share(photos, 0.05), large = share(photos, 0.08), medium = share(photos, 0.25),
              damaged = share(photos, 0.10);
    const int small = std::max(1, photos - huge - large - medium - damaged);
    const int edited = std::max(2, photos / 40);
    bool ok = true;
    for (int i = 0; ok && i < small; ++i) {
        PhotoSpec spec{"", 0, 700, {}, false, choose.between(1000, 2500)};
        if (i % 2 == 1) {  // a small image with 1 to 3 MB of payloads
            spec.smallImage = true;
            spec.payloads = {{"JPSDATA", choose.between(600 * kKiB, 2 * kMiB)},
                             {"DEPTHBF", choose.between(200 * kKiB, 800 * kKiB)}};
        }
        ok = add(fixture, spec, "small", false) >= 0;
    }
    for (int i = 0; ok && i < medium; ++i) {
        PhotoSpec spec{"", choose.between(300 * kKiB, 1500 * kKiB), choose.between(100 * kKiB, 600 * kKiB),
                       {{"DEPTHBF", 512 * kKiB}, {"LDCDATA", 256 * kKiB}, {"JPSDATA", choose.between(1, 3 * kMiB)}}};
        // Only the first `edited` medium photos are marked edited; with fewer medium photos, all
        // of them are.
        ok = add(fixture, spec, "medium", i < edited) >= 0;
    }
    for (int i = 0; ok && i < large; ++i) {
        PhotoSpec spec{"",
                       choose.between(2 * kMiB, 4 * kMiB),
                       choose.between(1 * kMiB, 5 * kMiB / 2),
                       {{"JPSDATA", choose.between(4 * kMiB, 10 * kMiB)},
                        {"CLRIMAG", choose.between(2 * kMiB, 4 * kMiB)},
                        {"DEPTHBF", 2 * kMiB},
                        {"LDCDATA", 1 * kMiB}}};
        ok = add(fixture, spec, "large", false) >= 0;
    }
    for (int i = 0; ok && i < huge; ++i) {
        PhotoSpec spec{"",
                       choose.between(3 * kMiB, 5 * kMiB),
                       choose.between(10 * kMiB, 12 * kMiB),
                       {{"JPSDATA", choose.between(6 * kMiB, 10 * kMiB)}, {"DEPTHBF", 2 * kMiB}, {"LDCDATA", 1 * kMiB}}};
        ok = add(fixture, spec, "depth", false) >= 0;
    }
    // Counted before damaging, so damaged copies are taken only from undamaged photos.
    const int made = int(mPaths.size());
    for (int i = 0; ok && i < damaged; ++i) {
        int from = int(choose.between(0, size_t(made - 1)));
        while (mNames[size_t(from)].edited) from = (from + 1) % made;
        // Even i gives a truncated copy and odd i a corrupt one, each with its own seed.
        ok = addDamaged(from, i % 2 == 0, uint32_t(i + 1)) >= 0;
    }
    // Includes the damaged copies, so they can be linked too.
    mPhotos = int(mPaths.size());
    // More names for the same photos, none for a photo that is rewritten (a rewrite
    // locks the name it is given, and a read through another name would not wait).
    const std::string folder = fixture.dir() + "/";
    // Adds photos*3/2 links, e.g. 150 for 100 photos.
    for (int i = 0; ok && i < photos * 3 / 2; ++i) {
        int photo = int(choose.between(0, size_t(mPhotos - 1)));
        while (mNames[size_t(photo)].edited) photo = (photo + 1) % mPhotos;
        const std::string path = folder + "gallery-link-" + std::to_string(i) + ".jpg";
        if (link(mPaths[size_t(photo)].c_str(), path.c_str()) != 0) {
            fprintf(stderr, "gallery: cannot link %s\n", path.c_str());
            ok = false;
        }
        // The link's name takes the photo's number, so it is checked against that photo's
        // reference.
        mNames.push_back({photo, false, path});
    }
    return ok;
}

bool MixedGallery::writeList(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    for (const gallerypool::Name& name : mNames)
        fprintf(f, "%d %d %s\n", name.photo, name.edited ? 1 : 0, name.path.c_str());
    // Reports a failed close too, so buffered write errors are not lost.
    return fclose(f) == 0;
}

}  // namespace benchfixture
