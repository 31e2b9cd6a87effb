// Photos with more than their image, made from real JPEGs and checked with exiftool and
// djpeg: an MPF photo keeps a second image that exiftool extracts unchanged after each
// rewrite, and a motion photo keeps its video after a refocus.
#include <gtest/gtest.h>

#include "BufferManager.h"
#include "MultiPicture.h"
#include "PhotoFixtures.h"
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

// Each rewrite on its own, then all three in turn, on MPF photos whose first image is
// baseline, has restart markers or is progressive (scans and tables between them), in
// both byte orders of the index.
TEST_F(MultiPictureTest, ExiftoolExtractsTheSecondImageAfterEveryRewrite) {
    VISTREL_REQUIRE_TOOL("cjpeg");
    VISTREL_REQUIRE_TOOL("djpeg");
    VISTREL_REQUIRE_TOOL("exiftool");
    const Bytes second = vt::makeJpeg(dir, 32, 24, {"-quality", "60"});
    const Bytes replacement = vt::makeJpeg(dir, 48, 32, {"-quality", "75", "-progressive"});
    ASSERT_FALSE(second.empty() || replacement.empty());
    struct Variant {
        const char* name;
        std::vector<std::string> cjpeg;
        bool little;
    } variants[] = {{"baseline, MM", {"-quality", "90"}, false},
                    {"restart markers, II", {"-quality", "90", "-restart", "1"}, true},
                    {"progressive, MM", {"-progressive"}, false}};
    const std::vector<vt::PhotoRewrite> rewrites = vt::photoRewrites(replacement);
    const std::vector<std::vector<int>> sequences = {{0}, {1}, {2}, {0, 1, 2}};
    for (const Variant& variant : variants) {
        const Bytes first = vt::makeJpeg(dir, 64, 48, variant.cjpeg);
        ASSERT_FALSE(first.empty());
        const Bytes photo = vt::multiPicture(first, {second}, variant.little);
        const std::string path = dir.file("IMG_MPF.jpg");
        vt::writeFile(path, photo);
        ASSERT_EQ(exiftool({"-b", "-MPImage2:PreviewImage"}, path), text(second));
        for (const auto& sequence : sequences) {
            vt::writeFile(path, photo);
            std::string trace = variant.name;
            for (int i : sequence) {
                rewrites[i].run(path);
                trace += std::string(", ") + rewrites[i].name;
            }
            SCOPED_TRACE(trace);
            const Bytes result = vt::readFile(path);
            EXPECT_TRUE(exiftool({"-b", "-MPImage2:PreviewImage"}, path) == text(second));
            EXPECT_EQ(exiftool({"-s3", "-MPF0:NumberOfImages", "-MPImage1:MPImageLength"}, path),
                      "2\n" + std::to_string(result.size() - second.size()) + "\n");
            const bool refocused = sequence.back() == 2;
            EXPECT_EQ(vt::decodePixels(dir, result), vt::decodePixels(dir, refocused ? replacement : first));
        }
    }
}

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
