// The XMP toolkit the library uses, and the one an app that links it may use itself:
// what the app does with its own toolkit (balanced init and terminate pairs on its own
// threads, an init that it never ends) changes nothing the library reads or writes,
// photos the library read before change nothing of its later rewrites, and what the
// library reads changes nothing of the app's toolkit. Each case that depends on the
// process's history runs in a child process of its own.
#include <android/log.h>
#include <exempi/xmp.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "PhotoFixtures.h"
#include "TestingHooks.h"
#include "Vistrel.h"
#include "XmpProbe.h"
#include "meta/XmpMeta.h"
#include "meta/XmpToolkit.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

using XmpSharedToolkitTest = vt::ArenaTest;

std::string newNamespace(int packet, int i) { return vt::newNamespace("shared", packet, i); }

std::string packetOfNewNamespaces(int packet, int count) { return vt::packetOfNewNamespaces("shared", packet, count); }

// The five records of a photo as one text; "incomplete" when one is missing.
std::string recordsText(const std::string& path) {
    const std::string text = vt::readRecords(path).text();
    BufferManager::releaseAll();
    return text;
}

// The app's own use of the toolkit: a balanced pair around a parse and a lookup. True
// when the app read what it parsed.
bool appReadsItsOwnPacket() {
    static const std::string packet = std::string(vt::kRatedPacketHead) + "/></rdf:RDF></x:xmpmeta>";
    return vt::toolkitRead(packet, "http://ns.adobe.com/xap/1.0/", "Rating") == "3";
}

// An app thread runs balanced init/terminate pairs of its own toolkit while library
// threads read a photo the library captured and photos of new namespaces, for a few
// seconds: every read of the captured photo returns its record, also after the app
// thread stops; a depth rewrite lands; and the app reads its own packets throughout.
TEST_F(XmpSharedToolkitTest, AppBalancedPairsRacingLibraryReadsGiveNoWrongRead) {
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg");
    vt::writeFile(real, vt::capturePhoto(in, true));
    constexpr int kFloods = 16;
    for (int photo = 0; photo < kFloods; ++photo)
        vt::writeFile(dir.file("IMG_" + std::to_string(photo) + ".jpg"),
                      vt::packPhoto(JpegBuilder::plain(), packetOfNewNamespaces(photo, 70), "", {}));
    EXPECT_EQ(vt::inChildWithin(300, [&] {
                  liblog_capture_begin();
                  const std::string want = recordsText(real);
                  if (want == "incomplete") return false;
                  std::atomic<bool> stop{false};
                  std::atomic<int> wrong{0}, appWrong{0};
                  std::thread app([&] {
                      while (!stop) appWrong += !appReadsItsOwnPacket();
                  });
                  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                  std::vector<std::thread> readers;
                  for (int t = 0; t < 2; ++t)
                      readers.emplace_back([&] {
                          while (std::chrono::steady_clock::now() < end && wrong == 0 && appWrong == 0)
                              wrong += recordsText(real) != want;
                      });
                  for (int t = 0; t < 2; ++t)
                  readers.emplace_back([&, t] {
                      for (int i = t; std::chrono::steady_clock::now() < end && wrong == 0 && appWrong == 0; ++i) {
                          const std::string photo = dir.file("IMG_" + std::to_string(i % kFloods) + ".jpg");
                          delete Vistrel().readStereoConfigInfo(photo);
                          BufferManager::releaseAll();
                          liblog_capture_take();
                      }
                  });
                  for (std::thread& reader : readers) reader.join();
                  stop = true;
                  app.join();
                  for (int i = 0; i < 3; ++i) wrong += recordsText(real) != want;
                  // A read-modify-write of the depth record lands.
                  {
                      std::unique_ptr<StereoDepthInfo> depth(Vistrel().readStereoDepthInfo(real));
                      if (!depth) return false;
                      depth->touchCoordXLast = 77;
                      Vistrel().writeStereoDepthInfo(real, *depth);
                  }
                  std::unique_ptr<StereoDepthInfo> after(Vistrel().readStereoDepthInfo(real));
                  const bool landed = after && after->touchCoordXLast == 77;
                  after.reset();
                  BufferManager::releaseAll();
                  liblog_capture_end();
                  if (wrong != 0 || appWrong != 0 || !landed)
                      fprintf(stderr, "wrong reads %d, wrong app reads %d, rewrite landed %d\n", wrong.load(),
                              appWrong.load(), landed);
                  return wrong == 0 && appWrong == 0 && landed && appReadsItsOwnPacket();
              }),
              "exit 0");
}

// The app initialises its own toolkit first and never ends it; then 40 photos of 1,000
// new namespaces each read in one process within a generous deadline (some 5 s, about a
// minute under ThreadSanitizer; where the app's start kept the toolkit from starting
// afresh, reads slowed down with every photo, the 20th took seconds and all 40 far more
// than the deadline), the library keeps none of the first photo's namespaces, and a
// photo the library captured reads in full.
TEST_F(XmpSharedToolkitTest, AppInitFirstThenPhotosOfNewNamespacesReadSoon) {
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg"), flood = dir.file("IMG_FLOOD.jpg");
    vt::writeFile(real, vt::capturePhoto(in, true));
    EXPECT_EQ(vt::inChildWithin(300,
                                [&] {
                                    if (!xmp_init()) return false;
                                    liblog_capture_begin();
                                    for (int photo = 1; photo <= 40; ++photo) {
                                        vt::writeFile(flood, vt::packPhoto(JpegBuilder::plain(),
                                                                           packetOfNewNamespaces(photo, 1000), "", {}));
                                        std::unique_ptr<StereoConfigInfo> config(
                                            Vistrel().readStereoConfigInfo(flood));
                                        if (!config || config->jpsWidth != photo) return false;
                                        config.reset();
                                        BufferManager::releaseAll();
                                        liblog_capture_take();
                                    }
                                    liblog_capture_end();
                                    if (XmpToolkit::isRegistered(newNamespace(1, 0))) return false;
                                    vt::expectCaptureReads(real, in, true);
                                    return !::testing::Test::HasFailure() && appReadsItsOwnPacket();
                                }),
              "exit 0");
}

// A photo that declares namespaces under the prefixes of the library's own namespaces
// (fewer than would start anything afresh), read right after a photo of many new
// namespaces: the three rewrites of a photo the library captured, made after reading
// them, write the bytes they write in a fresh process.
TEST_F(XmpSharedToolkitTest, APrefixSquattingPhotoChangesNoLaterRewrite) {
    const char* const prefixes[] = {"GDepth", "GImage", "GFocus", "CRefocus", "CSegment", "FD", "FOC", "xmpNote"};
    std::string squatting = std::string(vt::kRatedPacketHead) + "><xmp:Identifier><rdf:Bag>";
    int n = 0;
    for (const char* prefix : prefixes)
        for (int i = 0; i < 5; ++i)
            squatting += std::string("<rdf:li xmlns:") + prefix + "=\"urn:vistrel-squat:" + std::to_string(n++) +
                         "\" " +
                         prefix + ":V=\"v\"/>";
    squatting += std::string("</rdf:Bag></xmp:Identifier>") + vt::kPacketTail;
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    const Bytes real = vt::capturePhoto(in, true);
    TempDir dir;
    const std::string squatter = dir.file("IMG_SQUAT.jpg"), flood = dir.file("IMG_FLOOD.jpg");
    vt::writeFile(squatter, vt::packPhoto(JpegBuilder::plain(), squatting, "", {}));
    vt::writeFile(flood, vt::packPhoto(JpegBuilder::plain(), packetOfNewNamespaces(1, 100), "", {}));
    // The three rewrites of the captured photo, each on a copy of its own, in a child;
    // the results go to files named after the rewrite and `tag`.
    auto rewriteAll = [&](const std::string& tag, bool readSquatterFirst) {
        return vt::inChildWithin(60, [&] {
            liblog_capture_begin();
            if (readSquatterFirst) {
                delete Vistrel().readStereoConfigInfo(flood);
                if (recordsText(squatter) == "incomplete") return false;
            }
            for (const vt::PhotoRewrite& rewrite : vt::photoRewrites(JpegBuilder::plain(300))) {
                const std::string path = dir.file(tag + "-" + rewrite.name + ".jpg");
                vt::writeFile(path, real);
                rewrite.run(path);
                BufferManager::releaseAll();
            }
            liblog_capture_end();
            return true;
        });
    };
    ASSERT_EQ(rewriteAll("fresh", false), "exit 0");
    ASSERT_EQ(rewriteAll("after", true), "exit 0");
    for (const vt::PhotoRewrite& rewrite : vt::photoRewrites(JpegBuilder::plain(300))) {
        SCOPED_TRACE(rewrite.name);
        const Bytes fresh = vt::readFile(dir.file(std::string("fresh-") + rewrite.name + ".jpg"));
        const Bytes after = vt::readFile(dir.file(std::string("after-") + rewrite.name + ".jpg"));
        EXPECT_NE(fresh, real);
        EXPECT_EQ(vt::standardPacket(after), vt::standardPacket(fresh));
        EXPECT_TRUE(after == fresh);
    }
}

// While a packet of many new namespaces is parsed and in use on one thread, another
// thread reads a photo the library captured: it does not wait for the first thread to
// let the packet go.
TEST_F(XmpSharedToolkitTest, AnOrdinaryReadWaitsForNoPacketOfNewNamespacesInUse) {
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg");
    vt::writeFile(real, vt::capturePhoto(in, true));
    const std::string want = recordsText(real);
    ASSERT_NE(want, "incomplete");
    const std::string packet = packetOfNewNamespaces(7, 1000);
    std::unique_ptr<XmpMeta> inUse(new XmpMeta(packet.data(), static_cast<int>(packet.size())));
    std::string width;
    ASSERT_TRUE(inUse->getPropertyString(ns::REFOCUS, "JpsWidth", &width));
    ASSERT_EQ(width, "7");
    std::future<std::string> read = std::async(std::launch::async, [&] { return recordsText(real); });
    const bool done = read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the read waited for the packet in use";
    inUse.reset();
    EXPECT_EQ(read.get(), want);
}

// A toolkit that cannot start (every start fails, as a failed start of the toolkit
// itself): every read gives the result of a photo that cannot be read, every rewrite
// leaves its photo byte-identical and says why, a capture packs nothing, and the start
// is not tried again on every call: after a failed one, not for a second. Once the
// toolkit can start again, the next call that may try starts it, and reads and rewrites
// are as ever.
TEST_F(XmpSharedToolkitTest, AToolkitThatCannotStartReadsNothingAndIsTriedAgainAtABoundedPace) {
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    const Bytes photo = vt::capturePhoto(in, true);
    TempDir dir;
    const std::string path = dir.file("IMG_REAL.jpg");
    vt::writeFile(path, photo);
    const std::vector<vt::PhotoRewrite> rewrites = vt::photoRewrites(JpegBuilder::plain(300));
    EXPECT_EQ(vt::inChildWithin(60, [&] {
                  {
                      LogCapture log;
                      // The starts tried, as the lines of their failures.
                      int starts = 0;
                      const auto countStarts = [&] {
                          for (const liblog::LogEntry& e : log.entries())
                              starts += e.text.compare(0, 34, "<XmpMeta> the XMP toolkit did not ") == 0;
                          log.clear();
                      };
                      // The refusal starts the running copies afresh, which fails.
                      vt::setToolkitStartsRefused(true);
                      const auto refused = std::chrono::steady_clock::now();
                      countStarts();
                      starts = 0;
                      EXPECT_TRUE(vt::readRecords(path).none());
                      EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_ERROR, "<XmpMeta>Could not initialize toolkit!"));
                      EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_ERROR,
                                                    "<readStereoBufferInfo> the XMP toolkit cannot be used, the "
                                                    "photo is not read"));
                      for (const vt::PhotoRewrite& rewrite : rewrites) {
                          SCOPED_TRACE(rewrite.name);
                          countStarts();
                          rewrite.run(path);
                          EXPECT_TRUE(vt::readFile(path) == photo);
                          EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_ERROR,
                                                        std::string("<") + rewrite.name +
                                                            "> the XMP toolkit cannot be used, the file is left as "
                                                            "it was"));
                      }
                      StereoCaptureInfo capture = in.record();
                      StereoBuffer packed;
                      Vistrel().writeStereoCaptureInfo(capture, packed);
                      EXPECT_TRUE(packed.isEmpty());
                      BufferManager::releaseAll();
                      countStarts();
                      // Another start 1 s, 3 s, 7 s, ... after the failed one at the soonest.
                      const double seconds =
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - refused).count();
                      EXPECT_LE(starts, static_cast<int>(std::log2(seconds + 1))) << seconds << " s";
                  }
                  vt::setToolkitStartsRefused(false);
                  liblog_capture_begin();
                  vt::expectCaptureReads(path, in, true);
                  rewrites[1].run(path);
                  liblog_capture_end();
                  EXPECT_FALSE(vt::readFile(path) == photo);
                  return !::testing::Test::HasFailure();
              }),
              "exit 0");
}

}  // namespace
