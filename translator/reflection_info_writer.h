// The reflection-info block that precedes the SPIR bitcode in every output file.
//
// Layout (all integers unsigned 32-bit little-endian, offsets from the start of the file):
// an 88-byte header that begins with an LLVM bitcode wrapper header, then the
// global-context records (12 bytes each), the kernel records (24 bytes each), the
// global-name table, the argument table, the string table, zero padding to a multiple of
// 4, and the bitcode. Every field is serialised one by one; nothing is written by dumping
// a structure.
#ifndef OSTREL_REFLECTION_INFO_WRITER_H
#define OSTREL_REFLECTION_INFO_WRITER_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <llvm/ADT/StringRef.h>

namespace llvm {
class raw_ostream;
}

namespace ostrel {

// SHA-1 digest of a byte range, computed at construction.
class Sha1Sum {
 public:
  static constexpr size_t kSize = 20;
  Sha1Sum(const uint8_t* data, uint32_t length);
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

// Pool of NUL-terminated strings; each distinct string is stored once, in the order it was
// first added. Offset 0 holds the empty string.
class StringTable {
 public:
  StringTable();
  uint32_t Add(const std::string& s);
  uint32_t Add(std::string&& s);
  // Every string with its NUL at its offset; size() bytes.
  std::unique_ptr<uint8_t[]> Build() const;
  // Total size in bytes. Kept wide so that a pool too large for the format is noticed.
  uint64_t size() const { return size_; }

 private:
  std::map<std::string, uint32_t> offsets_;
  uint64_t size_ = 0;
};

class ReflectionInfoWriter {
 public:
  static constexpr uint32_t kWrapperMagic = 0x0B17C0DE;
  static constexpr uint32_t kReflectionMagic = 0x5253C1BC;
  static constexpr uint32_t kReflectionVersion = 2;
  static constexpr uint32_t kHeaderSize = 88;
  static constexpr uint32_t kGlobalContextRecordSize = 12;
  static constexpr uint32_t kKernelRecordSize = 24;
  // Value of each argument-table entry when the caller gives no argument list.
  static constexpr uint32_t kDefaultArgument = 2;

  ReflectionInfoWriter() = default;

  void AddGlobalContextField(const std::string& name, unsigned offset, unsigned size);

  // Appends one kernel record and its table entries. The five class counts are single
  // bytes in the format: a kernel with more than 255 globals of one class is refused with
  // "unsupported renderscript bitcode" and nothing is added.
  std::error_code AddKernel(const std::string& name, const std::vector<unsigned>& arguments,
                            const std::vector<llvm::StringRef>& pointerNames,
                            const std::vector<llvm::StringRef>& allocationNames,
                            const std::vector<llvm::StringRef>& image1DNames,
                            const std::vector<llvm::StringRef>& image2DNames,
                            const std::vector<llvm::StringRef>& samplerNames, unsigned input,
                            unsigned output, bool usesGlobalContext, bool userData);

  void SetGlobalContextSize(uint32_t size) { header_.globalContextSize = size; }
  void SetDigest(const Sha1Sum& digest) { header_.digest = digest.bytes(); }
  void SetBitcodeSize(uint64_t size) { bitcodeSize_ = size; }

  // Computes counts, offsets and padding, turns indices into file offsets and writes the
  // block (header, tables, strings, padding). Called once, after SetBitcodeSize. Fails with
  // "unsupported renderscript bitcode", writing nothing, when an offset or size does not
  // fit the format's 32-bit fields.
  std::error_code Write(llvm::raw_ostream& os);

 private:
  struct Header {
    uint32_t bitcodeOffset = 0;
    uint32_t bitcodeSize = 0;
    std::array<uint8_t, Sha1Sum::kSize> digest{};
    uint32_t globalContextSize = 0;
    uint32_t globalContextCount = 0;
    uint32_t kernelCount = 0;
    uint32_t globalContextTableOffset = 0;
    uint32_t kernelTableOffset = 0;
    uint32_t globalNameTableOffset = 0;
    uint32_t argumentTableOffset = 0;
    uint32_t stringTableOffset = 0;
  };
  struct GlobalContextRecord {
    uint32_t name;
    uint32_t offset;
    uint32_t size;
  };
  struct KernelRecord {
    uint32_t name = 0;
    // Globals of each class, in AddKernel's order: pointers, allocations, 1D images, 2D
    // images, samplers.
    std::array<uint8_t, 5> classCounts{};
    uint8_t input = 0;
    uint8_t output = 0;
    uint32_t globalNameList = 0;  // index into the global-name table until Write
    uint32_t argumentList = 0;    // index into the argument table until Write
    uint32_t flags = 0;
  };

  void UpdateRecordOffsets();

  Header header_;
  uint64_t bitcodeSize_ = 0;
  std::vector<GlobalContextRecord> globalContext_;
  std::vector<KernelRecord> kernels_;
  std::vector<uint32_t> globalNames_;
  std::vector<uint32_t> arguments_;
  StringTable strings_;
};

}  // namespace ostrel

#endif  // OSTREL_REFLECTION_INFO_WRITER_H
