// The replay program on the bundled recording.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib_instance.h"

using namespace velmor_test;

namespace {

// Status holds the raw pclose() wait status, so callers decode it with WIFEXITED and WEXITSTATUS;
// lines keeps each stdout chunk with its trailing newline.
struct ReplayRun {
    int status;
    std::vector<std::string> lines;
};

ReplayRun Replay(const std::string& args) {
    ReplayRun r;
    // Stderr is discarded so that only the program's table reaches the pipe. fgets reads at most
    // 1023 characters per call, so a longer output line would become several entries. A failed
    // popen leaves lines empty and status -1.
    FILE* p = popen((std::string(VELMOR_REPLAY_PATH) + " " + args + " 2>/dev/null").c_str(), "r");
    char buf[1024];
    while (p && fgets(buf, sizeof buf, p)) r.lines.emplace_back(buf);
    r.status = p ? pclose(p) : -1;
    return r;
}

// Each comma-separated field goes through std::stod, which stops at the trailing newline. A
// non-numeric field such as a header name throws, so this is only used on data lines.
std::vector<double> Fields(const std::string& line) {
    std::vector<double> v;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) v.push_back(std::stod(f));
    return v;
}

TEST(VelmorReplay, BundledRecordingReachesFullAccuracyAndItsOffset) {
    LibInstance scratch;  // a temporary directory for the calibration file
    const std::string recording = std::string(VELMOR_DATA_DIR) + "/synthetic_tumble_turn.csv";
    const ReplayRun r = Replay("--lib " + std::string(VELMOR_TEST_LIB_PATH) + " --calib " + scratch.calibPath() + " " +
                         recording);
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    // The recording holds 236 magnetometer samples, each giving one output line after the header.
    ASSERT_EQ(r.lines.size(), 1u + 236u);  // header and one line per magnetometer sample
    EXPECT_EQ(r.lines[0].rfind("t_ns,accuracy,", 0), 0u);
    // Entry 35 is the 35th sample, which is still inside the 36-sample tumble. Accuracy (field 1)
    // must already be 2 there.
    EXPECT_EQ(Fields(r.lines[35])[1], 2);
    const auto last = Fields(r.lines.back());
    ASSERT_EQ(last.size(), 24u);
    EXPECT_EQ(last[1], 3);
    // Fields 5 to 7 are the hard-iron offset scaled by 100. For example, 0.12, -0.25 and 0.08
    // gauss appear as 12, -25 and 8.
    EXPECT_NEAR(last[5], 12.0, 1e-3);
    EXPECT_NEAR(last[6], -25.0, 1e-3);
    EXPECT_NEAR(last[7], 8.0, 1e-3);
    EXPECT_NEAR(last[23], 0.995, 0.01);  // turning at 1 rad/s, pitched 5 degrees
    // The saved file holds the same offset in gauss, printed with six decimals as %f does.
    EXPECT_EQ(scratch.readCalib().rfind("0.120000 -0.250000 0.080000 ", 0), 0u);

    // A malformed line stops the replay with status 2; --calib needs the test variant.
    const std::string bad = scratch.dir() + "/bad.csv";
    // The second line has only three fields after its kind, where an A line has four.
    WriteFile(bad, "A,1,0,0,9.8\nM,1,2,3\n");
    EXPECT_EQ(WEXITSTATUS(Replay("--lib " + std::string(VELMOR_TEST_LIB_PATH) + " " + bad).status), 2);
    // The shipped library lacks the test setter, so --calib with it exits with status 2. Stdin is
    // /dev/null, so the program cannot block on input.
    EXPECT_EQ(WEXITSTATUS(Replay("--lib " + std::string(VELMOR_LIB_PATH) + " --calib /tmp/x </dev/null").status), 2);
}

}  // namespace
