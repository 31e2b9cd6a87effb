#include "reflection_info_writer.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/Support/raw_ostream.h>

#include "translation_error.h"

namespace ostrel {
namespace {

using Names = std::vector<llvm::StringRef>;

// The expected file image, built field by field from the format: all integers 32-bit
// little-endian.
class Image {
 public:
  Image& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Image& U8(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  Image& Text(const std::string& s) {
    bytes_.append(s);
    bytes_.push_back('\0');
    return *this;
  }
  Image& Zeros(size_t n) {
    bytes_.append(n, '\0');
    return *this;
  }
  // Header: wrapper, reflection magic and version, digest, then the counts and offsets.
  Image& Header(uint32_t bitcodeOffset, uint32_t bitcodeSize, uint8_t digestByte,
                std::vector<uint32_t> countsAndOffsets) {
    U32(0x0B17C0DE).U32(0).U32(bitcodeOffset).U32(bitcodeSize).U32(0);
    U32(0x5253C1BC).U32(2).U32(0);
    for (int i = 0; i < 20; ++i) U8(digestByte);
    U32(0);
    EXPECT_EQ(countsAndOffsets.size(), 8u);
    for (uint32_t v : countsAndOffsets) U32(v);
    EXPECT_EQ(bytes_.size(), 88u);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string Write(ReflectionInfoWriter& writer, std::error_code* ec = nullptr) {
  std::string out;
  llvm::raw_string_ostream os(out);
  std::error_code result = writer.Write(os);
  os.flush();
  if (ec != nullptr) *ec = result;
  else EXPECT_FALSE(result) << result.message();
  return out;
}

Sha1Sum DigestOf(const std::string& s) {
  return Sha1Sum(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

std::string Hex(const Sha1Sum& digest) {
  std::string hex;
  for (uint8_t b : digest.bytes()) {
    const char* digits = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST(Sha1SumTest, StandardDigests) {
  EXPECT_EQ(Hex(DigestOf("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Hex(DigestOf("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(StringTableTest, StoresEachStringOnceInFirstAddedOrder) {
  StringTable table;
  EXPECT_EQ(table.size(), 1u);  // the empty string at offset 0
  EXPECT_EQ(table.Add("gain"), 1u);
  EXPECT_EQ(table.Add(std::string("in")), 6u);
  EXPECT_EQ(table.Add("gain"), 1u);
  EXPECT_EQ(table.Add(""), 0u);
  EXPECT_EQ(table.Add("ga"), 9u);  // a prefix is a string of its own
  ASSERT_EQ(table.size(), 12u);
  std::unique_ptr<uint8_t[]> built = table.Build();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(built.get()), 12), std::string("\0gain\0in\0ga\0", 12));
}

TEST(ReflectionInfoWriterTest, EmptyTablesBeforeTheBitcode) {
  ReflectionInfoWriter writer;
  Sha1Sum digest = DigestOf("script");
  writer.SetDigest(digest);
  writer.SetBitcodeSize(100);
  const std::string out = Write(writer);
  ASSERT_EQ(out.size(), 92u);
  Image expected;
  expected.U32(0x0B17C0DE).U32(0).U32(92).U32(100).U32(0).U32(0x5253C1BC).U32(2).U32(0);
  for (uint8_t b : digest.bytes()) expected.U8(b);
  expected.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(88);
  expected.Text("").Zeros(3);
  EXPECT_EQ(out, expected.bytes());
}

TEST(ReflectionInfoWriterTest, KernelWithoutGlobalsAndScriptWithoutContext) {
  ReflectionInfoWriter writer;
  ASSERT_FALSE(writer.AddKernel("root", {}, {}, {}, {}, {}, {}, 0, 0, false, false));
  writer.SetBitcodeSize(4);
  const std::string out = Write(writer);
  // Kernel table right after the header; no global-name or argument entries, so both list
  // fields are 0; string table at 88 + 24.
  Image expected;
  expected.Header(120, 4, 0, {0, 0, 1, 0, 88, 0, 0, 112});
  expected.U32(113).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U32(0).U32(0).U32(0);
  expected.Text("").Text("root").Zeros(2);
  EXPECT_EQ(out, expected.bytes());
}

TEST(ReflectionInfoWriterTest, KernelWithInputOutputAndAllocations) {
  ReflectionInfoWriter writer;
  writer.AddGlobalContextField("gain", 0, 4);
  writer.AddGlobalContextField("offset", 16, 12);
  writer.SetGlobalContextSize(32);
  ASSERT_FALSE(writer.AddKernel("blur", {}, {}, Names{"gIn", "gTmp", "gOut"}, {}, {}, {}, 1, 1,
                                true, false));
  ASSERT_FALSE(writer.AddKernel("copy", {}, Names{"gPtr"}, Names{"gIn"}, {}, {}, {}, 1, 0, false,
                                true));
  writer.SetBitcodeSize(8);
  const std::string out = Write(writer);
  // 88 header, 2 x 12 context, 2 x 24 kernels = 160; 5 global names = 180; 5 + 3 arguments
  // = 212; strings: "" gain offset blur gIn gTmp gOut copy gPtr.
  const uint32_t s = 212;
  Image expected;
  expected.Header(256, 8, 0, {32, 2, 2, 88, 112, 160, 180, s});
  expected.U32(s + 1).U32(0).U32(4);
  expected.U32(s + 6).U32(16).U32(12);
  expected.U32(s + 13).U8(0).U8(3).U8(0).U8(0).U8(0).U8(1).U8(1).U8(0).U32(160).U32(180).U32(1);
  expected.U32(s + 32).U8(1).U8(1).U8(0).U8(0).U8(0).U8(1).U8(0).U8(0).U32(172).U32(200).U32(2);
  // Global names: blur's three allocations, then copy's pointer before its allocation; the
  // name used by both kernels is stored once.
  expected.U32(s + 18).U32(s + 22).U32(s + 27).U32(s + 37).U32(s + 18);
  for (int i = 0; i < 8; ++i) expected.U32(2);
  expected.Text("").Text("gain").Text("offset").Text("blur").Text("gIn").Text("gTmp");
  expected.Text("gOut").Text("copy").Text("gPtr").Zeros(2);
  EXPECT_EQ(out, expected.bytes());
}

TEST(ReflectionInfoWriterTest, StringTableOf13BytesAt200) {
  ReflectionInfoWriter writer;
  writer.AddGlobalContextField("ab", 0, 4);
  writer.AddGlobalContextField("b", 4, 4);
  ASSERT_FALSE(writer.AddKernel("k1", {}, Names{"ab"}, {}, {}, {}, {}, 0, 0, false, false));
  ASSERT_FALSE(writer.AddKernel("", {}, {}, {}, {}, {}, {}, 0, 0, false, false));  // empty slot
  ASSERT_FALSE(writer.AddKernel("k33", {7}, {}, {}, {}, {}, Names{"b"}, 0, 0, false, false));
  writer.SetBitcodeSize(1);
  const std::string out = Write(writer);
  // 88 + 24 + 72 + 8 + 8 = 200; strings "" ab b k1 k33 = 13 bytes; bitcode at 216.
  Image expected;
  expected.Header(216, 1, 0, {0, 2, 3, 88, 112, 184, 192, 200});
  expected.U32(201).U32(0).U32(4).U32(204).U32(4).U32(4);
  expected.U32(206).U8(1).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U32(184).U32(192).U32(0);
  // The empty slot points at the empty string; its argument list is the table's end so far.
  expected.U32(200).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U32(0).U32(196).U32(0);
  expected.U32(209).U8(0).U8(0).U8(0).U8(0).U8(1).U8(0).U8(0).U8(0).U32(188).U32(196).U32(0);
  expected.U32(201).U32(204);
  expected.U32(2).U32(7);  // k1's default entry; k33's own list
  expected.Text("").Text("ab").Text("b").Text("k1").Text("k33").Zeros(3);
  EXPECT_EQ(out.size(), 216u);
  EXPECT_EQ(out, expected.bytes());
}

TEST(ReflectionInfoWriterTest, RefusesWhatTheFormatCannotHold) {
  // The class counts are single bytes.
  ReflectionInfoWriter writer;
  std::vector<std::string> storage;
  for (int i = 0; i < 256; ++i) storage.push_back("gAlloc" + std::to_string(i));
  Names allocations(storage.begin(), storage.end());
  EXPECT_EQ(writer.AddKernel("k", {}, {}, allocations, {}, {}, {}, 1, 1, false, false),
            std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
  allocations.pop_back();
  EXPECT_FALSE(writer.AddKernel("k", {}, {}, allocations, {}, {}, {}, 1, 1, false, false));

  // Offset plus size of the bitcode must fit in 32 bits; nothing is written otherwise.
  ReflectionInfoWriter large;
  large.SetBitcodeSize(0xFFFFFFFFull - 91);
  std::error_code ec;
  EXPECT_EQ(Write(large, &ec), "");
  EXPECT_EQ(ec, std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
  ReflectionInfoWriter fits;
  fits.SetBitcodeSize(0xFFFFFFFFull - 92);
  EXPECT_EQ(Write(fits).size(), 92u);
}

}  // namespace
}  // namespace ostrel
