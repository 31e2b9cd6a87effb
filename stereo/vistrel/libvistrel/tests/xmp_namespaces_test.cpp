// The toolkit's namespace registry is one for the whole process: photos that declare
// namespaces new to it, one after another, cost each read no more than the first, and
// real photos read after any number of them, also while other threads read. A packet
// that would add more namespaces than the registry may take reads as absent and is never
// written anew.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "Vistrel.h"
#include "XmpProbe.h"
#include "meta/XmpMeta.h"
#include "meta/XmpRegistry.h"
#include "meta/XmpToolkit.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

const char kXmp[] = "http://ns.adobe.com/xap/1.0/";

using XmpNamespacesTest = vt::ArenaTest;

std::string newNamespace(int packet, int i) { return vt::newNamespace("n", packet, i); }

// A standard packet of `count` new namespaces (1,000: about 53 KB); its refocus JpsWidth
// is `packet`.
std::string packetOfNewNamespaces(int packet, int count = 1000) {
    return vt::packetOfNewNamespaces("n", packet, count);
}

// A packet declaring a new namespace under each of the given prefixes.
std::string packetUnderPrefixes(int packet, const std::vector<std::string>& prefixes) {
    std::string text = vt::kRatedPacketHead;
    for (size_t i = 0; i < prefixes.size(); ++i)
        text += " xmlns:" + prefixes[i] + "=\"" + newNamespace(packet, static_cast<int>(i)) + "\"";
    return text + "/></rdf:RDF></x:xmpmeta>";
}

std::string rating(const std::string& packet) { return vt::xmpProperty(packet, kXmp, "Rating"); }

// 40 photos of 1,000 new namespaces each read in one process within a generous deadline
// (they take some 5 s, about a minute under ThreadSanitizer; the toolkit alone slows
// down with every photo: the 16th takes seconds, the 30th most of a minute, all 40 over
// ten minutes); then a photo the library captured reads in full in the same process.
TEST_F(XmpNamespacesTest, PhotosOfNewNamespacesReadSoonOneAfterAnother) {
    ASSERT_GT(packetOfNewNamespaces(99).size(), 53000u);
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg"), flood = dir.file("IMG_FLOOD.jpg");
    vt::writeFile(real, vt::capturePhoto(in, true));
    EXPECT_EQ(vt::inChildWithin(300, [&] {
                  liblog_capture_begin();  // the log of 40 reads stays off the terminal
                  for (int photo = 1; photo <= 40; ++photo) {
                      vt::writeFile(flood, vt::packPhoto(JpegBuilder::plain(), packetOfNewNamespaces(photo), "", {}));
                      std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(flood));
                      if (!config || config->jpsWidth != photo) return false;
                      BufferManager::releaseAll();
                      liblog_capture_take();
                  }
                  liblog_capture_end();
                  vt::expectCaptureReads(real, in, true);
                  return !::testing::Test::HasFailure();
              }),
              "exit 0");
}

// 10,000 packets that each declare a new namespace under a prefix the library's own
// namespaces ask for (or under p): the registry keeps none of the early ones, and a photo
// the library captured still reads in full, its namespaces under whatever prefixes they
// got beside those of the latest packets.
TEST_F(XmpNamespacesTest, RealPhotosReadAfterTenThousandPacketsOfNewNamespaces) {
    const std::string prefixes[] = {"CRefocus", "CSegment", "FD", "FOC", "GFocus", "GImage", "GDepth", "xmpNote", "p"};
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg");
    vt::writeFile(real, vt::capturePhoto(in, true));
    for (int packet = 0; packet < 10000; ++packet)
        ASSERT_EQ(rating(packetUnderPrefixes(packet, {prefixes[packet % 9]})), "3");
    EXPECT_FALSE(XmpToolkit::isRegistered(newNamespace(0, 0)));
    EXPECT_TRUE(XmpToolkit::isRegistered(newNamespace(9999, 0)));  // since the last fresh start
    vt::expectCaptureReads(real, in, true);
}

// While the copy of the toolkit that takes packets of many new namespaces is in use, it
// is not started afresh: such packets fill the room its registry has. The next one is
// refused: it reads as absent, and each of the three rewrites leaves its photo as it was
// and says why. Once nothing is in use the copy starts afresh, and the same photo reads
// and is rewritten.
TEST_F(XmpNamespacesTest, APacketRefusedForItsNamespacesIsNeverWrittenAnew) {
    const std::string packet = packetOfNewNamespaces(0, 200);
    const Bytes photo = vt::packPhoto(JpegBuilder::plain(), packet, "", {});
    const std::vector<vt::PhotoRewrite> rewrites = vt::photoRewrites(JpegBuilder::plain(300));
    TempDir dir;
    const std::string path = dir.file("IMG_N.jpg");
    {
        const std::string held = packetOfNewNamespaces(-1, 100);
        XmpMeta inUse(held.data(), static_cast<int>(held.size()));
        ASSERT_TRUE(inUse.hasProperty(kXmp, "Rating"));
        std::vector<std::string> prefixes;
        for (int i = 0; i < 1000; ++i) prefixes.push_back("q" + std::to_string(i));
        for (size_t filler = 1; filler <= XmpRegistry::SPARE_LIMIT / prefixes.size(); ++filler)
            ASSERT_EQ(rating(packetUnderPrefixes(static_cast<int>(filler), prefixes)), "3");
        LogCapture log;
        EXPECT_EQ(rating(packet), "<absent>");
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/XmpToolkit",
                                 "<XmpMeta> packet of " + std::to_string(packet.size()) +
                                     " bytes read as absent: more new namespaces than the process may register"));
        for (const vt::PhotoRewrite& rewrite : rewrites) {
            SCOPED_TRACE(rewrite.name);
            vt::writeFile(path, photo);
            log.clear();
            rewrite.run(path);
            EXPECT_EQ(vt::readFile(path), photo);
            EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/PhotoRewriter",
                                     std::string("<") + rewrite.name +
                                         "> the photo's standard XMP packet is not read (more new namespaces "
                                         "than the process may register), the photo is left as it was"));
            BufferManager::releaseAll();
        }
    }
    EXPECT_EQ(rating(packet), "3");
    for (const vt::PhotoRewrite& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.name);
        vt::writeFile(path, photo);
        rewrite.run(path);
        const Bytes after = vt::readFile(path);
        EXPECT_NE(after, photo);
        EXPECT_EQ(rating(vt::standardPacket(after)), "3");
        BufferManager::releaseAll();
    }
}

// Two threads read photos of new namespaces while two others read a photo the library
// captured, over and over: the toolkit starts afresh in between, and every read of the
// captured photo returns what the first one did.
TEST_F(XmpNamespacesTest, ReadersAtOnceWhileTheToolkitStartsAfresh) {
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg");
    vt::writeFile(real, vt::capturePhoto(in, true));
    const std::string want = vt::readRecords(real).text();
    BufferManager::releaseAll();
    ASSERT_NE(want, "incomplete");

    constexpr int kPhotos = 12;
    for (int photo = 0; photo < 2 * kPhotos; ++photo)
        vt::writeFile(dir.file("IMG_" + std::to_string(photo) + ".jpg"),
                      vt::packPhoto(JpegBuilder::plain(), packetOfNewNamespaces(photo, 200), "", {}));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    LogCapture log;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int photo = t * kPhotos; photo < (t + 1) * kPhotos; ++photo) {
                std::unique_ptr<StereoConfigInfo> config(
                    Vistrel().readStereoConfigInfo(dir.file("IMG_" + std::to_string(photo) + ".jpg")));
                wrong += config == nullptr || config->jpsWidth != photo;
                config.reset();
                BufferManager::releaseAll();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPhotos; ++i) {
                wrong += vt::readRecords(real).text() != want;
                BufferManager::releaseAll();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(XmpToolkit::isRegistered(newNamespace(0, 0)));
}

}  // namespace
