// Stereo photos for the benchmarks, made at start in a temporary directory: a 12 MP
// JPEG from cjpeg, packed by the library with a standard XMP packet, an extended XMP
// packet carrying a clear image as base64, and APP15 payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchfixture {

struct PhotoSpec {
    const char* name;
    size_t clearImageBytes;                  // GImage:Data of the extended packet, as base64
    size_t depthMapBytes;                    // GDepth:Data of the extended packet (0: none)
    std::map<std::string, size_t> payloads;  // APP15 payload sizes by tag
    bool smallImage = false;                 // a 640 x 480 JPEG instead of the 12 MP one
    size_t standardTextBytes = 0;            // an xmp:Label of this many bytes in the standard packet
};

struct Photo {
    std::string path;
    size_t size = 0;
    size_t extendedXmpSize = 0;
};

// A 6-8 MB and a 25-30 MB photo.
const std::vector<PhotoSpec>& standardSpecs();
// A photo of about 350 KB: a 640 x 480 JPEG with small payloads.
const PhotoSpec& smallSpec();
// The 12 MP JPEG as a gallery meets it: a 3.2 KB standard packet and a 1.3 KB extended
// one, without APP15 payloads.
const PhotoSpec& smallXmpSpec();
// The same with a 2 MB extended packet that holds a 1.5 MB depth map.
const PhotoSpec& largeXmpSpec();

class PhotoFixture {
public:
    // Makes the directory and the shared 12 MP and 640 x 480 JPEGs; false when cjpeg
    // fails.
    bool init(const char* cjpeg);
    ~PhotoFixture();
    // Packs one photo of `spec` into the directory; an empty path on failure.
    Photo make(const PhotoSpec& spec);
    const std::string& dir() const { return mDir; }
    // The 12 MP JPEG the photos are made of (without metadata).
    const std::vector<uint8_t>& jpeg() const { return mJpeg; }

private:
    // A JPEG of a w x h image made by cjpeg at quality 90 (about 3.6 MB at 12
    // megapixels); empty when cjpeg fails.
    std::vector<uint8_t> makeJpeg(const char* cjpeg, int w, int h, const std::string& name) const;

    std::string mDir;
    std::vector<uint8_t> mJpeg;
    std::vector<uint8_t> mSmallJpeg;
};

std::vector<uint8_t> noise(size_t size, uint32_t seed);
std::vector<uint8_t> readAll(const std::string& path);
bool writeAll(const std::string& path, const void* data, size_t size);
// Runs a program from an argument vector, with the given variables added to its
// environment; true when it exits with 0. With `quiet` its output goes to /dev/null.
bool run(const std::vector<std::string>& argv, bool quiet = false,
         const std::vector<std::pair<std::string, std::string>>& env = {});
// The same, with its standard output appended to `output`.
bool runForOutput(const std::vector<std::string>& argv, std::string* output,
                  const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace benchfixture
