/*
 * Tests the host log library. Capture keeps the priority, tag presence and formatted text of each
 * line, and long or concurrent lines arrive whole. Uncaptured lines reach stderr as
 * letter/tag/text, and the assert prints before aborting.
 */
#include <android/log.h>
#include <liblog/capture.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using hostplatform::testing::LogCapture;

TEST(Log, CaptureKeepsPriorityTagAndFormattedText) {
    LogCapture cap;
    __android_log_print(ANDROID_LOG_ERROR, "Vistrel/Utils", "<%s> size %d", "readFile", 42);
    // A null tag, with the trailing "\r\n" kept verbatim, because newline handling only applies on
    // the stderr path.
    __android_log_print(ANDROID_LOG_INFO, nullptr, "%f %f\r\n", 1.5, -2.0);
    __android_log_print(ANDROID_LOG_WARN, "", "empty tag");

    const auto& e = cap.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].prio, ANDROID_LOG_ERROR);
    EXPECT_TRUE(e[0].has_tag);
    EXPECT_EQ(e[0].tag, "Vistrel/Utils");
    EXPECT_EQ(e[0].text, "<readFile> size 42");
    // A null tag stays distinguishable from an empty one.
    EXPECT_FALSE(e[1].has_tag);
    EXPECT_EQ(e[1].text, "1.500000 -2.000000\r\n");
    EXPECT_TRUE(e[2].has_tag);
    EXPECT_EQ(e[2].tag, "");
}

// 5000 characters exceed the 512-byte first attempt, so the text is formatted again into a buffer
// sized from vsnprintf's count.
TEST(Log, LongLinesAreNotTruncated) {
    LogCapture cap;
    std::string big(5000, 'x');
    __android_log_print(ANDROID_LOG_DEBUG, "t", "[%s]", big.c_str());
    ASSERT_EQ(cap.entries().size(), 1u);
    EXPECT_EQ(cap.entries()[0].text, "[" + big + "]");
}

TEST(Log, ConcurrentWritersLoseNothing) {
    LogCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) __android_log_print(ANDROID_LOG_INFO, "mt", "%d:%d", t, i);
        });
    for (auto& th : threads) th.join();
    // 4 threads times 500 lines gives 2000; the sink's mutex serializes each append.
    EXPECT_EQ(cap.entries().size(), 2000u);
}

TEST(Log, WithoutCaptureLinesGoToStderr) {
    testing::internal::CaptureStderr();
    __android_log_print(ANDROID_LOG_WARN, "Tag", "hello %d", 7);
    // The null tag prints as "E/:", and the text already ends in a newline, so no second one is
    // added.
    __android_log_write(ANDROID_LOG_ERROR, nullptr, "line\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "W/Tag: hello 7\nE/: line\n");
}

TEST(LogDeathTest, AssertPrintsTagAndTextThenAborts) {
    // The format is given, so the condition is ignored; the message also reaches stderr as "tag:
    // text" before the abort.
    EXPECT_DEATH(__android_log_assert(nullptr, "vendor::Iface", "dequeueBuffer: %s", "not called"),
                 "vendor::Iface: dequeueBuffer: not called");
}
