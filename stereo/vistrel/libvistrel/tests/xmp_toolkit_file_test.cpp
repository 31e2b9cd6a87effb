// The toolkit file the library finds first (on LD_LIBRARY_PATH) is one made at test time
// from the installed file; each case runs the app vistrel_toolkit_app (which links the
// library, not the toolkit) with it.
// - Kept apart by construction: whether or not the loader can unload the toolkit's file,
//   neither the app's own dlopen("libexempi.so.8") nor a plugin linked with the toolkit
//   reaches a copy of the library's, and the plugin's prefixes never reach a rewrite.
// - A file the library cannot use (cut short, not a library, lacking a function), with
//   memory files or without (the copies then go into namespaces of their own): every
//   read returns null, the process does not crash, a failed load leaves no descriptor or
//   mapping behind, and loads are tried again at a bounded pace, not on every call.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "JpegBuilder.h"
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "ToolkitFiles.h"
#include "XmpProbe.h"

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
            SCOPED_TRACE(std::string(f.name) + (memoryFiles ? ", memory files" : ", no memory files"));
            TempDir dir;
            ASSERT_TRUE(vt::writeToolkitFile(f.file, dir.path(), XMP_TOOLKIT_FILE));
            std::vector<std::string> argv = {VISTREL_TOOLKIT_APP, "reads", std::to_string(kReads), photo};
            if (!memoryFiles) argv.push_back("--no-memory-files");
            const vt::ProgramRun run = vt::runWithLibraryPath(argv, dir.path(), 120);
            ASSERT_EQ(run.how, "exit 0");
            EXPECT_EQ(run.number("null"), 2 * kReads);
            // The first read tries; the next tries come 1 s, 3 s, 7 s, ... later at the
            // soonest.
            EXPECT_GE(run.number("loads"), 1);
            EXPECT_LE(run.number("loads"), 1 + static_cast<int>(std::log2(run.number("ms") / 1000.0 + 1)));
            const std::string fds = run.values.at("fds"), maps = run.values.at("maps");
            EXPECT_EQ(fds.substr(0, fds.find(',')), fds.substr(fds.find(',') + 1)) << "descriptors";
            EXPECT_EQ(maps.substr(0, maps.find(',')), maps.substr(maps.find(',') + 1)) << "mappings";
        }
    }
}

}  // namespace
