// The main copies of the XMP toolkit: threads in calls at once each get one of their own,
// up to the bound, so that their parses do not queue behind the toolkit's lock; a thread
// keeps its copy through a call and takes it again next time; a copy that cannot start
// leaves its thread to the first one; and reads and rewrites made on many threads at
// once are those of one thread. Each case runs in a child process, where the library
// starts its copies anew.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "JpegBuilder.h"
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "TestingHooks.h"
#include "XmpProbe.h"
#include "meta/XmpRegistry.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::Bytes;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

using XmpMainCopiesTest = vt::ArenaTest;

const void* copyOf(const XmpRegistry::Use& use) { return use.valid() ? &use.api() : nullptr; }

size_t distinct(const std::vector<const void*>& copies) {
    return std::set<const void*>(copies.begin(), copies.end()).size();
}

TEST_F(XmpMainCopiesTest, ThreadsInCallsAtOnceGetCopiesOfTheirOwnUpToTheBound) {
    EXPECT_EQ(vt::inChildWithin(60, [] {
                  LogCapture log;  // keeps the library's log off the terminal
                  // One thread alone: one copy, the same for every use.
                  const void* alone = nullptr;
                  {
                      const XmpRegistry::Use first = XmpRegistry::main();
                      const XmpRegistry::Use again = XmpRegistry::main();
                      alone = copyOf(first);
                      EXPECT_NE(alone, nullptr);
                      EXPECT_TRUE(first.sameCopy(again));
                  }
                  EXPECT_EQ(copyOf(XmpRegistry::main()), alone);
                  EXPECT_EQ(distinct(vt::mainCopiesHeldAtOnce(1)), 1u);

                  // More threads at once than the bound: as many copies as it allows.
                  const std::vector<const void*> copies = vt::mainCopiesHeldAtOnce(XmpRegistry::MAIN_COPIES + 2);
                  EXPECT_EQ(std::count(copies.begin(), copies.end(), nullptr), 0);
                  EXPECT_EQ(distinct(copies), static_cast<size_t>(XmpRegistry::MAIN_COPIES));
                  EXPECT_EQ(distinct(vt::mainCopiesHeldAtOnce(2)), 2u);

                  // Alone again, the thread takes the copy it used before.
                  EXPECT_EQ(copyOf(XmpRegistry::main()), alone);
                  return !::testing::Test::HasFailure();
              }),
              "exit 0");
}

// The first copy is in use on this thread when the toolkit can no longer start: another
// thread, which would start a copy of its own, fails to and uses the first one.
TEST_F(XmpMainCopiesTest, ACopyThatCannotStartLeavesItsThreadToTheFirst) {
    EXPECT_EQ(vt::inChildWithin(60, [] {
                  LogCapture log;
                  const XmpRegistry::Use first = XmpRegistry::main();
                  if (!first.valid()) return false;
                  vt::setToolkitStartsRefused(true, "main");
                  vt::retryToolkitNow();
                  const void* other = nullptr;
                  std::thread([&] { other = copyOf(XmpRegistry::main()); }).join();
                  EXPECT_EQ(other, copyOf(first));
                  EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_ERROR, "<XmpMeta> the XMP toolkit did not start"));
                  vt::setToolkitStartsRefused(false, "main");
                  return !::testing::Test::HasFailure();
              }),
              "exit 0");
}

// Reads and the three rewrites of a photo the library captured, on six threads at once
// over four copies, give what one thread gives.
TEST_F(XmpMainCopiesTest, ReadsAndRewritesOnManyThreadsAtOnceAreThoseOfOne) {
    LogCapture log;  // keeps the capture's log off the terminal
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    const Bytes photo = vt::capturePhoto(in, true);
    TempDir dir;
    const std::string real = dir.file("IMG_REAL.jpg");
    vt::writeFile(real, photo);
    EXPECT_EQ(vt::inChildWithin(120, [&] {
                  liblog_capture_begin();
                  const std::vector<vt::PhotoRewrite> rewrites = vt::photoRewrites(JpegBuilder::plain(300));
                  const std::string records = vt::readRecords(real).text();
                  std::vector<Bytes> want;
                  for (const vt::PhotoRewrite& rewrite : rewrites) {
                      const std::string path = dir.file(std::string("want-") + rewrite.name + ".jpg");
                      vt::writeFile(path, photo);
                      rewrite.run(path);
                      want.push_back(vt::readFile(path));
                  }
                  BufferManager::releaseAll();
                  if (records == "incomplete") return false;
                  if (distinct(vt::mainCopiesHeldAtOnce(XmpRegistry::MAIN_COPIES)) != XmpRegistry::MAIN_COPIES)
                      return false;

                  std::atomic<int> wrong{0};
                  std::vector<std::thread> threads;
                  for (int t = 0; t < 6; ++t) {
                      threads.emplace_back([&, t] {
                          for (int round = 0; round < 4; ++round) {
                              wrong += vt::readRecords(real).text() != records;
                              for (size_t r = 0; r < rewrites.size(); ++r) {
                                  const std::string path = dir.file(std::to_string(t) + "-" + rewrites[r].name + ".jpg");
                                  vt::writeFile(path, photo);
                                  rewrites[r].run(path);
                                  wrong += vt::readFile(path) != want[r];
                              }
                              BufferManager::releaseAll();
                          }
                      });
                  }
                  for (std::thread& thread : threads) thread.join();
                  liblog_capture_end();
                  EXPECT_EQ(wrong, 0);
                  return !::testing::Test::HasFailure();
              }),
              "exit 0");
}

}  // namespace
