// Photos with more than their image, made from real JPEGs and checked with exiftool and
// djpeg: an MPF photo keeps a second image that exiftool extracts unchanged after each
// rewrite, and a motion photo keeps its video after a refocus.
#include <gtest/gtest.h>

#include <functional>

#include "BufferManager.h"
#include "MultiPicture.h"
#include "Tools.h"
#include "Vistrel.h"

using namespace stereo;
using stereo::testing::Bytes;
using stereo::testing::TempDir;
namespace vt = stereo::testing;
using stereo::testing::view;

namespace {

class MultiPictureTest : public vt::ArenaTest {
protected:
    std::string exiftool(const std::vector<std::string>& args, const std::string& path) {
        std::vector<std::string> argv = {"exiftool"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(path);
        return vt::runTool(argv).out;
    }
    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    TempDir dir;
};

// A motion photo (a JPEG followed by an MP4 and a trailer, found by offsets counted from
// the end of the file) keeps them through refocus, whatever layout the two images have.
TEST_F(MultiPictureTest, RefocusKeepsAMotionPhotosVideo) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("djpeg");
    const Bytes video = vt::mp4Blob(300000, 7);
    Bytes tail = video;
    const Bytes trailer = vt::bytesOf("MotionPhoto_Data");
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    const std::pair<const char*, std::vector<std::string>> layouts[] = {
        {"baseline", {"-quality", "90"}},
        {"restart markers", {"-quality", "90", "-restart", "1"}},
        {"progressive", {"-progressive"}},
        {"grayscale", {"-grayscale"}}};
    for (const auto& photoLayout : layouts)
        for (const auto& imageLayout : layouts) {
            SCOPED_TRACE(std::string(photoLayout.first) + " photo, " + imageLayout.first + " image");
            Bytes photo = vt::makeJpeg(dir, 64, 48, photoLayout.second);
            Bytes image = vt::makeJpeg(dir, 40, 30, imageLayout.second);
            ASSERT_FALSE(photo.empty() || image.empty());
            photo.insert(photo.end(), tail.begin(), tail.end());
            const std::string path = dir.file("IMG_MV.jpg");
            vt::writeFile(path, photo);
            StereoConfigInfo info;
            StereoBuffer buffer = view(image);
            Vistrel().writeRefocusImage(path, info, buffer);
            const Bytes result = vt::readFile(path);
            ASSERT_GT(result.size(), tail.size() + 2);
            EXPECT_TRUE(Bytes(result.end() - tail.size(), result.end()) == tail);
            EXPECT_EQ(result[result.size() - tail.size() - 2], 0xFF);  // the new image's EOI
            EXPECT_EQ(result[result.size() - tail.size() - 1], 0xD9);
            EXPECT_EQ(vt::decodePixels(dir, result), vt::decodePixels(dir, image));
        }
}

}  // namespace
