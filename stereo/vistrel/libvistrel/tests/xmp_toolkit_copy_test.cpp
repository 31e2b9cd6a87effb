// The library's own copies of the XMP toolkit in processes that restrict how they may be
// loaded: a sandbox that refuses memory files (the copies then go into link-map
// namespaces of their own), and a process whose static TLS block is used up (as
// libraries loaded with dlopen may leave it; no namespace can be made there). Either
// way the library reads and rewrites as ever, and the process's toolkit stays the app's
// alone; a copy that cannot start gives null reads. Each case runs in a child process,
// where the library loads its copies anew. And a copy's own references in a process whose
// global scope holds a toolkit of the same symbols, all visible.
#include <android/log.h>
#include <dlfcn.h>
#include <exempi/xmp.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "JpegBuilder.h"
#include "Namespaces.h"
#include "NoMemoryFiles.h"
#include "PhotoFixtures.h"
#include "TestingHooks.h"
#include "Vistrel.h"
#include "XmpProbe.h"
#include "meta/XmpToolkit.h"
#include "meta/XmpToolkitCopy.h"

using namespace stereo;
using hostplatform::testing::LogCapture;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
namespace vt = stereo::testing;

namespace {

// A photo the library captured reads in full; a photo of many new namespaces (read in
// the spare copy) reads, and its namespaces are gone once it is read; a depth rewrite
// lands; the app's toolkit and the library's hold nothing of each other's. True when all
// of it held.
bool readsAndRewritesAsEver() {
    vt::CaptureInputs in = vt::exifFirstCaptureInputs();
    TempDir dir;
    const std::string path = dir.file("IMG_1.jpg");
    vt::writeFile(path, vt::capturePhoto(in, true));
    vt::expectCaptureReads(path, in, true);

    const std::string floodPath = dir.file("IMG_FLOOD.jpg");
    vt::writeFile(floodPath, vt::packPhoto(JpegBuilder::plain(), vt::packetOfNewNamespaces("copy", 5, 200), "", {}));
    std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(floodPath));
    EXPECT_TRUE(config && config->jpsWidth == 5);
    config.reset();
    EXPECT_FALSE(XmpToolkit::isRegistered(vt::newNamespace("copy", 5, 0)));
    vt::expectCaptureReads(path, in, true);

    // The depth rewrite: a 384-byte depth buffer and a 16 x 12 depth map.
    vt::photoRewrites(JpegBuilder::plain(300))[1].run(path);
    std::unique_ptr<StereoDepthInfo> depth(Vistrel().readStereoDepthInfo(path));
    EXPECT_TRUE(depth && depth->depthBuffer.size == 384u && depth->depthMapWidth == 16);
    depth.reset();

    EXPECT_TRUE(xmp_init());
    EXPECT_FALSE(xmp_namespace_prefix(ns::REFOCUS, nullptr));
    XmpStringPtr prefix = xmp_string_new();
    EXPECT_TRUE(xmp_register_namespace("urn:vistrel-test:app/", "VtApp", prefix));
    xmp_string_free(prefix);
    EXPECT_FALSE(XmpToolkit::isRegistered("urn:vistrel-test:app/"));
    xmp_terminate();
    BufferManager::releaseAll();
    return !::testing::Test::HasFailure();
}

TEST(XmpToolkitCopyTest, WithoutMemoryFilesTheCopiesGoIntoNamespacesOfTheirOwn) {
    EXPECT_EQ(vt::inChildWithin(60, [] {
                  if (!vt::refuseMemoryFiles()) return false;
                  LogCapture log;
                  const bool asEver = readsAndRewritesAsEver();
                  const std::string loaded = " copy of the XMP toolkit (" XMP_TOOLKIT_FILE
                                             ") loaded into a namespace of its own (memfd_create: ";
                  EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_WARN, "<XmpMeta> main" + loaded));
                  EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_WARN, "<XmpMeta> spare" + loaded));
                  // Namespaces are few: threads in calls at once share the one main copy.
                  const std::vector<const void*> copies = vt::mainCopiesHeldAtOnce(4);
                  EXPECT_TRUE(copies[0] != nullptr && std::set<const void*>(copies.begin(), copies.end()).size() == 1);
                  return asEver && !::testing::Test::HasFailure();
              }),
              "exit 0");
}

TEST(XmpToolkitCopyTest, AProcessWithItsStaticTlsUsedUpReadsAsEver) {
    EXPECT_EQ(vt::inChildWithin(60, [] {
                  // Namespaces of their own, each with a C library that takes its part of
                  // the static TLS block, until the loader refuses one more.
                  int taken = 0;
                  while (taken < 64 && dlmopen(LM_ID_NEWLM, "libc.so.6", RTLD_NOW | RTLD_LOCAL) != nullptr) ++taken;
                  if (taken == 64 || dlmopen(LM_ID_NEWLM, XMP_TOOLKIT_FILE, RTLD_NOW | RTLD_LOCAL) != nullptr)
                      return false;
                  LogCapture log;  // keeps the library's log off the terminal
                  return readsAndRewritesAsEver();
              }),
              "exit 0");
}

// An app that closes the descriptors it did not open itself (as a daemon may) once the
// library has loaded its main copy: the spare copy, loaded next, is still a copy apart,
// though its memory file may get the number the main copy's had.
TEST(XmpToolkitCopyTest, AnAppClosingTheLibrarysDescriptorsKeepsTheCopiesApart) {
    EXPECT_EQ(vt::inChildWithin(60, [] {
                  LogCapture log;  // keeps the library's log off the terminal
                  vt::CaptureInputs in = vt::exifFirstCaptureInputs();
                  TempDir dir;
                  const std::string path = dir.file("IMG_1.jpg");
                  vt::writeFile(path, vt::capturePhoto(in, true));
                  int closed = 0;
                  for (int fd = 3; fd < 1024; ++fd) {
                      char link[256] = {};
                      const std::string name = "/proc/self/fd/" + std::to_string(fd);
                      if (readlink(name.c_str(), link, sizeof link - 1) > 0 &&
                          std::string(link).find("vistrel-xmp-toolkit") != std::string::npos)
                          closed += close(fd) == 0;
                  }
                  EXPECT_EQ(closed, 1);
                  for (int photo = 1; photo <= 3; ++photo) {
                      const std::string flood = dir.file("IMG_FLOOD.jpg");
                      const std::string packet = vt::packetOfNewNamespaces("apart", photo, 200);
                      vt::writeFile(flood, vt::packPhoto(JpegBuilder::plain(), packet, "", {}));
                      std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(flood));
                      EXPECT_TRUE(config && config->jpsWidth == photo);
                  }
                  EXPECT_FALSE(XmpToolkit::isRegistered(vt::newNamespace("apart", 3, 0)));
                  vt::expectCaptureReads(path, in, true);
                  BufferManager::releaseAll();
                  return !::testing::Test::HasFailure();
              }),
              "exit 0");
}

// A copy of the toolkit that cannot start, whichever way the copies are loaded: a photo
// of many new namespaces (which only the spare copy takes) reads as null, never as a
// record of defaults, while a photo the library captured reads in full (the main copy
// runs).
TEST(XmpToolkitCopyTest, ACopyThatCannotStartGivesNullNeverZeros) {
    const struct {
        const char* name;
        bool memoryFiles;
        std::function<bool()> keepTheSpareDown;  // once the main copy runs
    } cases[] = {
        {"memory files, the spare copy's start refused", true,
         [] {
             vt::setToolkitStartsRefused(true, "spare");
             return true;
         }},
        {"namespaces of their own, as many taken as the loader makes", false,
         [] {
             int taken = 0;
             while (taken < 64 && dlmopen(LM_ID_NEWLM, "libc.so.6", RTLD_NOW | RTLD_LOCAL) != nullptr) ++taken;
             return taken < 64;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vt::inChildWithin(60, [&] {
                      if (!c.memoryFiles && !vt::refuseMemoryFiles()) return false;
                      LogCapture log;  // keeps the library's log off the terminal
                      vt::CaptureInputs in = vt::exifFirstCaptureInputs();
                      TempDir dir;
                      const std::string path = dir.file("IMG_1.jpg"), flood = dir.file("IMG_FLOOD.jpg");
                      vt::writeFile(path, vt::capturePhoto(in, true));
                      vt::writeFile(flood, vt::packPhoto(JpegBuilder::plain(),
                                                         vt::packetOfNewNamespaces("down", 1, 200), "", {}));
                      vt::expectCaptureReads(path, in, true);
                      if (!c.keepTheSpareDown()) return false;
                      std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(flood));
                      EXPECT_EQ(config, nullptr) << "JpsWidth " << config->jpsWidth;
                      EXPECT_TRUE(vt::libraryLogged(log, ANDROID_LOG_ERROR,
                                                    "<readStereoConfigInfo> the XMP toolkit cannot be used"));
                      vt::expectCaptureReads(path, in, true);
                      BufferManager::releaseAll();
                      return !::testing::Test::HasFailure();
                  }),
                  "exit 0");
    }
}

// The app has a toolkit whose every function and datum is visible in its global scope
// (a stand-in, with flags in its dynamic section or without, opened with RTLD_GLOBAL, as a
// toolkit linked or preloaded is there too) and has started it twice. A copy loaded from
// the same file keeps a state of its own, whichever way it is loaded: its first start is
// its first, and what it registers is its own; the app's toolkit sees none of it, nor
// the copy the app's.
TEST(XmpToolkitCopyTest, ACopyBindsToItsOwnDefinitionsBeforeTheAppsGlobalScope) {
    const struct {
        const char* file;
        bool memoryFiles;
    } cases[] = {{VISTREL_TOOLKIT_SHAPE, true},
                 {VISTREL_TOOLKIT_SHAPE, false},
                 {VISTREL_TOOLKIT_SHAPE_NOW, true},
                 {VISTREL_TOOLKIT_SHAPE_NOW, false}};
    for (const auto& c : cases) {
        const char* file = c.file;
        const bool memoryFiles = c.memoryFiles;
        SCOPED_TRACE(std::string(file) + (memoryFiles ? ", memory files" : ", no memory files"));
        const auto body = [&] {
            if (!memoryFiles && !vt::refuseMemoryFiles()) return false;
            void* app = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
            if (app == nullptr) return false;
            const auto init = reinterpret_cast<bool (*)()>(dlsym(app, "xmp_init"));
            const auto starts = reinterpret_cast<int (*)()>(dlsym(app, "xmp_get_error"));
            const auto add =
                reinterpret_cast<decltype(&xmp_register_namespace)>(dlsym(app, "xmp_register_namespace"));
            const auto holds =
                reinterpret_cast<decltype(&xmp_namespace_prefix)>(dlsym(app, "xmp_namespace_prefix"));
            init();
            init();
            add("urn:vistrel-test:app/", "app", nullptr);

            XmpToolkitCopy copy;
            std::string fallback, why;
            EXPECT_TRUE(copy.load(file, &fallback, &why)) << why;
            EXPECT_EQ(fallback.empty(), memoryFiles) << fallback;
            if (::testing::Test::HasFailure()) return false;
            EXPECT_TRUE(copy.xmp_init());
            EXPECT_EQ(copy.xmp_get_error(), 1) << "the copy's starts";
            EXPECT_EQ(starts(), 2) << "the app's starts";
            copy.xmp_register_namespace("urn:vistrel-test:library/", "library", nullptr);
            EXPECT_TRUE(copy.xmp_namespace_prefix("urn:vistrel-test:library/", nullptr));
            EXPECT_FALSE(holds("urn:vistrel-test:library/", nullptr)) << "the app sees the copy's";
            EXPECT_FALSE(copy.xmp_namespace_prefix("urn:vistrel-test:app/", nullptr)) << "the copy sees the app's";
            return !::testing::Test::HasFailure();
        };
        EXPECT_EQ(vt::inChildWithin(60, body), "exit 0");
    }
}

}  // namespace
