// Per-thread arenas: sizes, first fit, thread separation, release, logs and traces.
#include <android/log.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <cstring>
#include <thread>

#include "BufferManager.h"

using stereo::BufferManager;
using stereo::StereoBuffer;

namespace {

constexpr uint32_t kMiB = 1024 * 1024;
const char kTag[] = "Vistrel/BufferManager";

StereoBuffer take(uint32_t size) {
    StereoBuffer b;
    BufferManager::createBuffer(size, b);
    return b;
}

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override { BufferManager::releaseAll(); }
    void TearDown() override { BufferManager::releaseAll(); }
};

TEST_F(ArenaTest, BlockSizesAndFirstFit) {
    // Exactly 2 MiB comes from a shared-size block; one byte more gets its own block.
    StereoBuffer whole = take(BufferManager::BLOCK_SIZE);
    EXPECT_EQ(whole.size, BufferManager::BLOCK_SIZE);
    hostplatform::testing::LogCapture log;
    StereoBuffer big = take(BufferManager::BLOCK_SIZE + 1);
    EXPECT_EQ(big.size, BufferManager::BLOCK_SIZE + 1);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("totalSize: 2097153"), std::string::npos);
    BufferManager::releaseAll();

    // 1.5 MiB from the first block; 1 MiB needs a second block; 0.5 MiB fits the first.
    StereoBuffer a = take(3 * kMiB / 2);
    StereoBuffer b = take(kMiB);
    StereoBuffer c = take(kMiB / 2);
    EXPECT_EQ(c.data, a.data + a.size);
    EXPECT_TRUE(b.data < a.data || b.data >= a.data + BufferManager::BLOCK_SIZE);
}

TEST_F(ArenaTest, ConsecutiveRequestsAreAdjacentAndZeroConsumesNothing) {
    StereoBuffer zero = take(0);  // creates the first block
    EXPECT_EQ(zero.size, 0u);
    ASSERT_NE(zero.data, nullptr);
    StereoBuffer first = take(10);
    StereoBuffer second = take(7);
    EXPECT_EQ(first.data, zero.data);
    EXPECT_EQ(second.data, first.data + 10);
    EXPECT_EQ(take(0).data, second.data + 7);
}

TEST_F(ArenaTest, ThreadsNeverShareBlocksAndReleaseOnlyTheirOwn) {
    StereoBuffer mine = take(64);
    memset(mine.data, 0x5A, mine.size);
    StereoBuffer theirs;
    std::thread other([&] {
        theirs = take(64);
        memset(theirs.data, 0x11, theirs.size);
        BufferManager::releaseAll();  // frees only the other thread's blocks
    });
    other.join();
    EXPECT_TRUE(theirs.data < mine.data || theirs.data >= mine.data + BufferManager::BLOCK_SIZE);
    for (uint32_t i = 0; i < mine.size; ++i) ASSERT_EQ(mine.data[i], 0x5A);  // still valid (ASan)
}

TEST_F(ArenaTest, ReleaseLogsTracesAndWarnsWhenEmpty) {
    hostplatform::testing::TraceRecorder trace(ATRACE_TAG_BIT14);
    take(100);
    take(BufferManager::BLOCK_SIZE + 5);
    hostplatform::testing::LogCapture log;
    BufferManager::releaseAll();
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, kTag, "<~StereoBigBuffer> delete StereoBigBuffer, totalSize = 2097152"));
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, kTag, "<~StereoBigBuffer> delete StereoBigBuffer, totalSize = 2097157"));
    log.clear();
    BufferManager::releaseAll();
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, kTag, "cannot pop buffers"));
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{">>>>BufferManager-releaseAll", ">>>>BufferManager-releaseAll"}));
    EXPECT_TRUE(trace.balanced());
}

}  // namespace
