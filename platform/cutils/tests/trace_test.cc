/*
 * Tests the host trace: how atrace_setup reads HOST_ATRACE_TAGS, that sections reach the recorder
 * only under enabled categories, per-thread balance checking, and that TraceRecorder puts the
 * category mask back. The tests change process-wide atomics and the environment.
 */
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using hostplatform::testing::TraceRecorder;

TEST(Trace, SetupReadsTagsFromEnvironmentAndKeepsAlwaysBit) {
    setenv("HOST_ATRACE_TAGS", "0x2000", 1);
    // Clearing the flag makes the next tag test run atrace_setup, which reads the variable; 0x2000
    // is 1 << 13, the HAL bit.
    atrace_is_ready.store(false);
    EXPECT_TRUE(atrace_is_tag_enabled(ATRACE_TAG_HAL));
    EXPECT_TRUE(atrace_is_ready.load());
    EXPECT_EQ(atrace_enabled_tags.load(), ATRACE_TAG_ALWAYS | ATRACE_TAG_HAL);

    setenv("HOST_ATRACE_TAGS", "garbage", 1);
    // A value that does not parse whole adds nothing, leaving only the always-enabled bit.
    atrace_setup();
    EXPECT_EQ(atrace_enabled_tags.load(), ATRACE_TAG_ALWAYS);
    unsetenv("HOST_ATRACE_TAGS");
}

TEST(Trace, SectionsAreRecordedOnlyForEnabledTags) {
    TraceRecorder rec(0);
    atrace_begin(ATRACE_TAG_HAL, "HIDL::IRadio::x::client");  // HAL off: nothing
    atrace_end(ATRACE_TAG_HAL);
    {
        android::ScopedTrace t(ATRACE_TAG_ALWAYS, ">>>>Utils-readFileToBuffer");
    }
    EXPECT_EQ(rec.begun(), std::vector<std::string>{">>>>Utils-readFileToBuffer"});
    EXPECT_TRUE(rec.balanced());
}

TEST(Trace, RecorderTellsUnbalancedSectionsPerThread) {
    TraceRecorder rec(ATRACE_TAG_HAL);
    atrace_begin(ATRACE_TAG_HAL, "a");
    // The end comes from another thread, so that thread's depth drops below zero while the first
    // thread's section stays open.
    std::thread([] { atrace_end(ATRACE_TAG_HAL); }).join();
    ASSERT_EQ(rec.events().size(), 2u);
    EXPECT_NE(rec.events()[0].tid, rec.events()[1].tid);
    EXPECT_FALSE(rec.balanced());
}

TEST(Trace, RecorderRestoresTheMask) {
    atrace_init();
    uint64_t before = atrace_enabled_tags.load();
    {
        TraceRecorder rec(ATRACE_TAG_HAL | ATRACE_TAG_BIT14);
        EXPECT_TRUE(atrace_is_tag_enabled(ATRACE_TAG_BIT14));
    }
    EXPECT_EQ(atrace_enabled_tags.load(), before);
}
