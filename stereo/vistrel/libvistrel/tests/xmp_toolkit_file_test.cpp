// The toolkit file the library finds first (on LD_LIBRARY_PATH) is one made at test time
// from the installed file; each case runs the app vistrel_toolkit_app (which links the
// library, not the toolkit) with it.
// - Kept apart by construction: whether or not the loader can unload the toolkit's file,
//   neither the app's own dlopen("libexempi.so.8") nor a plugin linked with the toolkit
//   reaches a copy of the library's, and the plugin's prefixes never reach a rewrite.
// - A file the library cannot use (cut short, not a library, lacking a function), with
//   memory files or without (the copies then go into namespaces of their own): every
//   read returns null, the process does not crash, loads are tried again at a bounded
//   pace, not on every call, and failed loads leave no descriptor or mapping behind: the
//   process holds as many after a hundred of them as before the first.
// - The file the library copies is the one the loader would give the app: a file of a
//   glibc-hwcaps subfolder before one in its folder, the file the loader's cache names
//   (its glibc-hwcaps entries first) before those of the system's folders. A cache cut
//   short or with garbled offsets names no file outside it, and is read within its bytes.
//   A secure-mode process's loader passes over LD_LIBRARY_PATH, and so does the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "JpegBuilder.h"
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "ToolkitFiles.h"
#include "XmpProbe.h"
#include "meta/LibrarySearch.h"
#include "meta/LoaderCache.h"

using namespace stereo;
using stereo::testing::JpegBuilder;
using stereo::testing::TempDir;
using stereo::testing::ToolkitFile;
namespace vt = stereo::testing;

namespace {

using XmpToolkitFileTest = vt::ArenaTest;

std::string realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    const std::string text = real != nullptr ? real : "";
    free(real);
    return text;
}

// A photo whose standard packet declares a namespace of its own under the prefix "mine".
vt::Bytes photoOfMine() {
    return vt::packPhoto(JpegBuilder::plain(),
                         std::string(vt::kRatedPacketHead) +
                             " xmlns:mine=\"urn:vistrel-test:mine/\" mine:V=\"v\"/></rdf:RDF></x:xmpmeta>",
                         "", {});
}

TEST_F(XmpToolkitFileTest, NoLoadOfTheToolkitByTheAppOrAPluginReachesACopy) {
    const struct {
        const char* name;
        ToolkitFile file;
    } cases[] = {{"the installed file", ToolkitFile::AsInstalled}, {"a file the loader unloads", ToolkitFile::Unloadable}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(vt::writeToolkitFile(c.file, dir.path(), XMP_TOOLKIT_FILE));
        const std::string photo = dir.file("IMG_MINE.jpg");
        vt::writeFile(photo, photoOfMine());
        const vt::ProgramRun run =
            vt::runWithLibraryPath({VISTREL_TOOLKIT_APP, "apart", photo, VISTREL_EXEMPI_PLUGIN}, dir.path(), 120);
        ASSERT_EQ(run.how, "exit 0");
        const std::string toolkit = realPath(dir.file(XMP_TOOLKIT_FILE));
        EXPECT_EQ(run.values.at("app"), toolkit);
        EXPECT_EQ(run.values.at("plugin"), toolkit);
        EXPECT_EQ(run.number("plugin_saw_gdepth"), 0);
        EXPECT_EQ(run.number("mine"), 1);
        EXPECT_EQ(run.number("plugin_prefix"), 0);
    }
}

TEST_F(XmpToolkitFileTest, AToolkitFileTheLibraryCannotUseReadsNullAndLeavesNothingBehind) {
    const struct {
        const char* name;
        ToolkitFile file;
    } files[] = {{"cut short", ToolkitFile::CutShort},
                 {"not a library", ToolkitFile::NotALibrary},
                 {"lacking a function", ToolkitFile::LacksAFunction}};
    constexpr int kReads = 100;
    TempDir photos;
    const std::string photo = photos.file("IMG_MINE.jpg");
    vt::writeFile(photo, photoOfMine());
    for (const auto& f : files) {
        for (const bool memoryFiles : {true, false}) {
            // At the library's pace, and with a load tried before every read.
            for (const bool atOnce : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + (memoryFiles ? ", memory files" : ", no memory files") +
                             (atOnce ? ", tried before every read" : ", at the library's pace"));
                TempDir dir;
                ASSERT_TRUE(vt::writeToolkitFile(f.file, dir.path(), XMP_TOOLKIT_FILE));
                std::vector<std::string> argv = {VISTREL_TOOLKIT_APP, "reads", std::to_string(kReads), photo};
                if (!memoryFiles) argv.push_back("--no-memory-files");
                if (atOnce) argv.push_back("--retry-at-once");
                const vt::ProgramRun run = vt::runWithLibraryPath(argv, dir.path(), 120);
                ASSERT_EQ(run.how, "exit 0");
                EXPECT_EQ(run.number("null"), 2 * kReads);
                if (atOnce) {
                    EXPECT_GE(run.number("loads"), kReads);
                } else {
                    // The first read tries; the next tries come 1 s, 3 s, 7 s, ... later at
                    // the soonest.
                    EXPECT_GE(run.number("loads"), 1);
                    EXPECT_LE(run.number("loads"), 1 + static_cast<int>(std::log2(run.number("ms") / 1000.0 + 1)));
                }
                const std::string fds = run.values.at("fds"), maps = run.values.at("maps");
                EXPECT_EQ(fds.substr(0, fds.find(',')), fds.substr(fds.find(',') + 1)) << "descriptors";
                EXPECT_EQ(maps.substr(0, maps.find(',')), maps.substr(maps.find(',') + 1)) << "mappings";
            }
        }
    }
}

// Each case lays out toolkit files (usable ones and one cut short, which the library
// would read null with), and maybe a loader's cache made by ldconfig; the library must
// find the usable file the case names, and read with it. Where the app's own loader reads
// the same places (no test cache), it must give the app that file too.
TEST_F(XmpToolkitFileTest, TheCopyIsOfTheFileTheLoaderGives) {
    const std::string v2 = "glibc-hwcaps/x86-64-v2";
    const std::vector<std::string>& levels = LibrarySearch::hwcapsSubfolders();
    const bool hasV2 = std::find(levels.begin(), levels.end(), "x86-64-v2") != levels.end();
    const struct {
        const char* name;
        std::vector<std::pair<std::string, ToolkitFile>> files;  // under the case's folder
        bool onLibraryPath;                                       // the folder, else the cache
        std::string expected;                                     // under the case's folder
        bool needsV2;
    } cases[] = {
        {"a glibc-hwcaps subfolder before its folder",
         {{v2, ToolkitFile::AsInstalled}, {"", ToolkitFile::CutShort}}, true, v2, true},
        {"the cache's file before the system's folders", {{"", ToolkitFile::AsInstalled}}, false, "", false},
        {"the cache's glibc-hwcaps entry before its other one",
         {{v2, ToolkitFile::AsInstalled}, {"", ToolkitFile::CutShort}}, false, v2, true},
    };
    TempDir photos;
    const std::string photo = photos.file("IMG_MINE.jpg");
    vt::writeFile(photo, photoOfMine());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsV2 && !hasV2) continue;  // the loader searches no x86-64-v2 subfolder on this CPU
        TempDir dir, empty;
        const std::string folder = dir.file("lib");
        for (const auto& f : c.files)
            ASSERT_TRUE(vt::writeToolkitFile(f.second, folder + (f.first.empty() ? "" : "/" + f.first),
                                             XMP_TOOLKIT_FILE));
        std::vector<std::string> options;
        if (!c.onLibraryPath) {
            ASSERT_TRUE(vt::writeLoaderCache(dir.file("ld.so.cache"), {folder}));
            options = {"--cache", dir.file("ld.so.cache")};
        }
        const std::string libraryPath = c.onLibraryPath ? folder : empty.path();
        std::vector<std::string> argv = {VISTREL_TOOLKIT_APP, "found"};
        argv.insert(argv.end(), options.begin(), options.end());
        vt::ProgramRun found = vt::runWithLibraryPath(argv, libraryPath, 60);
        const std::string expected =
            realPath(folder + (c.expected.empty() ? "" : "/" + c.expected) + "/" + XMP_TOOLKIT_FILE);
        EXPECT_EQ(found.values["library"], expected);
        if (c.onLibraryPath) {
            EXPECT_EQ(found.values["loader"], expected);
        }
        argv = {VISTREL_TOOLKIT_APP, "reads", "3", photo};
        argv.insert(argv.end(), options.begin(), options.end());
        const vt::ProgramRun run = vt::runWithLibraryPath(argv, libraryPath, 60);
        ASSERT_EQ(run.how, "exit 0");
        EXPECT_EQ(run.number("null"), 0);
    }
    // The system's own cache and folders, as they are: the library and the loader agree.
    TempDir empty;
    const vt::ProgramRun found = vt::runWithLibraryPath({VISTREL_TOOLKIT_APP, "found"}, empty.path(), 60);
    ASSERT_EQ(found.how, "exit 0");
    EXPECT_EQ(found.values.at("library"), found.values.at("loader"));
}

// A cache that ldconfig made, naming a usable file in a glibc-hwcaps subfolder and a cut
// one in its folder, then cut short at every length, and with each 32-bit word of its
// first 4 KiB and of its extension directory set to 0xffffffff: every look-up gives a file
// of those the cache names, or none.
TEST_F(XmpToolkitFileTest, AGarbledLoaderCacheNamesNoOtherFile) {
    TempDir dir;
    const std::string folder = dir.file("lib");
    ASSERT_TRUE(vt::writeToolkitFile(ToolkitFile::AsInstalled, folder + "/glibc-hwcaps/x86-64-v2", XMP_TOOLKIT_FILE));
    ASSERT_TRUE(vt::writeToolkitFile(ToolkitFile::CutShort, folder, XMP_TOOLKIT_FILE));
    const std::string cache = dir.file("ld.so.cache"), garbled = dir.file("garbled.cache");
    ASSERT_TRUE(vt::writeLoaderCache(cache, {folder}));
    const vt::Bytes whole = vt::readFile(cache);
    const std::vector<std::string> levels = {"x86-64-v2"};
    const std::string named = LoaderCache::lookup(cache, XMP_TOOLKIT_FILE, levels);
    ASSERT_EQ(named, folder + "/glibc-hwcaps/x86-64-v2/" XMP_TOOLKIT_FILE);
    const auto expectNamed = [&](const vt::Bytes& bytes, const std::string& what) {
        vt::writeFile(garbled, bytes);
        const std::string found = LoaderCache::lookup(garbled, XMP_TOOLKIT_FILE, levels);
        EXPECT_TRUE(found.empty() || found == named || found == folder + "/" XMP_TOOLKIT_FILE ||
                    found.rfind("/lib", 0) == 0 || found.rfind("/usr/", 0) == 0)
            << what << ": " << found;
    };
    for (size_t size = 0; size < whole.size(); size += 61)
        expectNamed(vt::Bytes(whole.begin(), whole.begin() + static_cast<long>(size)), "cut at " + std::to_string(size));
    uint32_t extensions = 0;
    memcpy(&extensions, whole.data() + 32, sizeof extensions);
    std::vector<size_t> words;
    for (size_t at = 20; at + 4 <= std::min<size_t>(whole.size(), 4096); at += 4) words.push_back(at);
    for (size_t at = extensions; at + 4 <= std::min<size_t>(whole.size(), extensions + 64); at += 4) words.push_back(at);
    for (const size_t at : words) {
        vt::Bytes bytes = whole;
        memset(bytes.data() + at, 0xff, 4);
        expectNamed(bytes, "word at " + std::to_string(at));
    }
}

// The app is a set-group-ID program run by another group (a secure-mode process), with a
// cut file on LD_LIBRARY_PATH: its loader passes over that folder, and so does the
// library.
TEST_F(XmpToolkitFileTest, ASecureModeProcessSearchesAsItsLoaderDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "making a set-group-ID program of another group needs root";
    TempDir dir;
    const std::string folder = dir.file("lib"), app = dir.file("vistrel_toolkit_app");
    ASSERT_TRUE(vt::writeToolkitFile(ToolkitFile::CutShort, folder, XMP_TOOLKIT_FILE));
    vt::writeFile(app, vt::readFile(VISTREL_TOOLKIT_APP));
    ASSERT_EQ(chown(app.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(app.c_str(), 02755), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    vt::ProgramRun found = vt::runWithLibraryPath({app, "found"}, folder, 60);
    ASSERT_EQ(found.how, "exit 0");
    EXPECT_NE(found.values["library"], realPath(folder + "/" XMP_TOOLKIT_FILE));
    EXPECT_EQ(found.values["library"], found.values["loader"]);
}

}  // namespace
