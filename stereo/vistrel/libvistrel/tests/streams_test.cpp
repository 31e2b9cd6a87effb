// Big-endian byte streams over arena buffers.
#include <android/log.h>
#include <gtest/gtest.h>
#include <liblog/capture.h>

#include <stdexcept>

#include "BufferManager.h"
#include "buffer/BufferTypeInputStream.h"
#include "buffer/BufferTypeOutputStream.h"

using stereo::BufferTypeInputStream;
using stereo::BufferTypeOutputStream;
using stereo::StereoBuffer;

namespace {

// Copies the bytes out of toBuffer so tests compare them by value.
std::vector<uint8_t> contents(BufferTypeOutputStream& out) {
    StereoBuffer b;
    out.toBuffer(b);
    return std::vector<uint8_t>(b.data, b.data + b.size);
}

// 0x12 then 0x34 read big-endian gives 0x1234. A 0xFF byte reads as 255, so -1 only ever means the
// end. With one byte left, readUnsignedShort returns -1 but still moves the pointer to 3.
TEST(InputStreamTest, ReadsBytesAndShortsToTheEnd) {
    uint8_t bytes[] = {0x12, 0x34, 0xFF};
    StereoBuffer src(bytes, 3);
    BufferTypeInputStream in(src);
    EXPECT_EQ(in.readUnsignedShort(), 0x1234);
    EXPECT_EQ(in.read(), 255);  // 0xFF is a byte, not the end
    EXPECT_EQ(in.read(), -1);
    in.seek(2);
    EXPECT_EQ(in.readUnsignedShort(), -1);  // one byte left: consumed, no value
    EXPECT_EQ(in.getFilePointer(), 3);
}

// Valid seek targets are 0 to count-1. A failed seek leaves the pointer where it was. skip returns
// 0 for a zero or negative count and clips to what is left: from 4, only 6 bytes remain.
TEST(InputStreamTest, SeekAndSkipStayInside) {
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    StereoBuffer src(bytes, 10);
    BufferTypeInputStream in(src);
    try {
        in.seek(10);
        FAIL() << "seek to count must fail";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "offset out of buffer range, offset: 10, buffer count: 10");
    }
    EXPECT_THROW(in.seek(-1), std::invalid_argument);
    EXPECT_EQ(in.getFilePointer(), 0);
    in.seek(9);
    EXPECT_EQ(in.read(), 9);
    in.seek(4);
    EXPECT_EQ(in.skip(0), 0);
    EXPECT_EQ(in.skip(-3), 0);
    EXPECT_EQ(in.skip(100), 6);
    EXPECT_EQ(in.getFilePointer(), 10);
}

// read(out, off, len) copies into a new arena buffer instead of aliasing the source. A negative
// offset and the end of the stream both give -1. read(t) fills the caller's buffer: from 7, three
// bytes land in target[0..2].
TEST(InputStreamTest, BufferReads) {
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    StereoBuffer src(bytes, 10);
    BufferTypeInputStream in(src);
    StereoBuffer out;
    EXPECT_EQ(in.read(out, 0, 0), 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(in.read(out, -1, 4), -1);
    EXPECT_EQ(in.read(out, 0, 100), 10);
    ASSERT_EQ(out.size, 10u);
    EXPECT_NE(out.data, bytes);  // a copy in the arena
    EXPECT_EQ(out.data[9], 9);
    EXPECT_EQ(in.read(out, 0, 1), -1);
    in.seek(7);
    uint8_t target[5] = {};
    StereoBuffer t(target, 5);
    EXPECT_EQ(in.read(t), 3);
    EXPECT_EQ(target[2], 9);
    EXPECT_EQ(in.read(t), -1);
    // Frees the arena copies made by read(out, ...).
    stereo::BufferManager::releaseAll();
}

// readView aliases the source with no copy, clipped to the remaining bytes, and moves the pointer
// past them.
TEST(InputStreamTest, ViewReadsPointIntoTheSource) {
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    StereoBuffer src(bytes, 10);
    BufferTypeInputStream in(src);
    StereoBuffer view;
    EXPECT_EQ(in.readView(view, 0), 0);
    EXPECT_TRUE(view.isEmpty());
    EXPECT_EQ(in.readView(view, -1), -1);
    in.seek(6);
    EXPECT_EQ(in.readView(view, 100), 4);  // clipped to the source
    EXPECT_EQ(view.data, bytes + 6);
    EXPECT_EQ(view.size, 4u);
    EXPECT_EQ(in.getFilePointer(), 10);
    EXPECT_EQ(in.readView(view, 1), -1);
}

// Construction fails on an empty source and also logs an error.
TEST(InputStreamTest, RefusesEmptySource) {
    hostplatform::testing::LogCapture log;
    StereoBuffer empty;
    try {
        BufferTypeInputStream in(empty);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cannot use empty buffer");
    }
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "Vistrel/BufferTypeInputStream", "cannot use enpty buffer"));
}

// The first write grows capacity 0 to exactly 5, and the next write doubles it to 10; the two
// shorts then fill it without growth. write keeps only the low byte (0x1AB → AB), and
// writeShort(-1) gives FF FF. reset empties the stream but keeps the capacity.
TEST(OutputStreamTest, WritesBigEndianAndGrows) {
    BufferTypeOutputStream out(0);
    uint8_t five[] = {1, 2, 3, 4, 5};
    out.write(StereoBuffer(five, 5));
    EXPECT_EQ(out.capacity(), 5);  // capacity 0 grows to the first write, then doubles
    out.write(0x1AB);              // low 8 bits
    EXPECT_EQ(out.capacity(), 10);
    out.writeShort(0xFFD8);
    out.writeShort(-1);
    EXPECT_EQ(contents(out), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xAB, 0xFF, 0xD8, 0xFF, 0xFF}));
    out.write(StereoBuffer());  // nothing
    EXPECT_EQ(out.size(), 10);
    out.reset();
    EXPECT_TRUE(contents(out).empty());
    out.write(9);
    EXPECT_EQ(contents(out), (std::vector<uint8_t>{9}));
    EXPECT_EQ(out.capacity(), 10);
    stereo::BufferManager::releaseAll();
}

// A negative initial size is clamped to 0 with a warning; the default capacity is 32.
TEST(OutputStreamTest, NegativeSizeWarns) {
    hostplatform::testing::LogCapture log;
    BufferTypeOutputStream out(-4);
    EXPECT_EQ(out.capacity(), 0);
    EXPECT_TRUE(log.contains(ANDROID_LOG_WARN, "Vistrel/BufferTypeOutputStream",
                             "<BufferTypeOutputStream> size can not less than 0"));
    BufferTypeOutputStream fresh;
    EXPECT_EQ(fresh.capacity(), 32);
}

// The two fixed forms: one counts, the other writes into the caller's buffer and
// refuses to write past it.
TEST(OutputStreamTest, MeasuringAndFixedTargets) {
    // The measuring form only counts bytes: 2 + 3 = 5.
    BufferTypeOutputStream measure{BufferTypeOutputStream::Measure()};
    uint8_t payload[] = {7, 8, 9};
    measure.writeShort(0xFFD8);
    measure.write(StereoBuffer(payload, 3));
    EXPECT_EQ(measure.size(), 5);
    EXPECT_TRUE(measure.measuring());

    uint8_t target[5] = {};
    // Writes go straight into the caller's array. A sixth byte throws length_error and leaves the
    // size at 5.
    BufferTypeOutputStream out{StereoBuffer(target, sizeof target)};
    EXPECT_FALSE(out.measuring());
    out.writeShort(0xFFD8);
    out.write(StereoBuffer(payload, 3));
    EXPECT_EQ(std::vector<uint8_t>(target, target + 5), (std::vector<uint8_t>{0xFF, 0xD8, 7, 8, 9}));
    EXPECT_THROW(out.write(1), std::length_error);
    EXPECT_EQ(out.size(), 5);
    EXPECT_EQ(contents(out), (std::vector<uint8_t>{0xFF, 0xD8, 7, 8, 9}));
    stereo::BufferManager::releaseAll();
}

}  // namespace
