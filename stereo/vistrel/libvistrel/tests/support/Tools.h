// Outside tools for independent checks (exiftool, exiv2, cjpeg, djpeg, jpegtran,
// pngcheck, pngtopnm, md5sum). They run from an argument vector, never through a shell.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace stereo {
namespace testing {

// Absolute path of a tool found at configure time; empty when it is missing.
std::string toolPath(const std::string& name);
bool inCi();

struct ToolResult {
    int status = -1;  // exit status; -1 when it did not run or ended by a signal
    std::string out;  // standard output
};
// Runs argv[0] (a tool name) with the other arguments; standard error is discarded.
ToolResult runTool(const std::vector<std::string>& argv);

// A gradient image of `width` x `height` through cjpeg with the given extra options.
Bytes makeJpeg(const TempDir& dir, int width, int height, const std::vector<std::string>& cjpegOptions);
// `djpeg -pnm` of the bytes: the decoded pixels.
std::string decodePixels(const TempDir& dir, const Bytes& jpeg);

}  // namespace testing
}  // namespace stereo

// Skips a test whose tool is missing; in CI (CI=true) the test fails instead.
#define VISTREL_REQUIRE_TOOL(name)                                                  \
    do {                                                                            \
        if (::stereo::testing::toolPath(name).empty()) {                            \
            if (::stereo::testing::inCi()) FAIL() << "missing tool " << (name);     \
            GTEST_SKIP() << "missing tool " << (name);                              \
        }                                                                           \
    } while (0)
