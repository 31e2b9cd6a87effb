/*
 * Parses the reflection-info header of an ostrel output file held in memory into a Reflection. A
 * Cursor does bounds-checked little-endian reads at absolute file offsets, and ReadReflection uses
 * it to check the two magic values and the version, then walks the global-context table and the
 * kernel table whose positions and lengths come from the header. Every name is stored in the file
 * as a 32-bit offset to a NUL-terminated string. ReadFile and AsksForHelp serve the command-line
 * tools that call ReadReflection.
 */
#include "reflect_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ostrel::e2e {
namespace {

constexpr uint32_t kWrapperMagic = 0x0B17C0DE;
constexpr uint32_t kReflectionMagic = 0x5253C1BC;
constexpr uint32_t kHeaderSize = 88;

class Cursor {
 public:
  explicit Cursor(const std::string& bytes) : bytes_(bytes) {}

  // Assembles the value from the highest byte down, so bytes 01 02 03 04 give 0x04030201; `at` is
  // 64-bit, so adding 4 to a 32-bit offset cannot wrap.
  bool U32(uint64_t at, uint32_t& value) const {
    if (at + 4 > bytes_.size()) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes_[at + i]);
    return true;
  }
  bool U8(uint64_t at, uint8_t& value) const {
    if (at >= bytes_.size()) return false;
    value = static_cast<uint8_t>(bytes_[at]);
    return true;
  }
  // A string counts only if a NUL ends it inside the buffer; one that runs to the end of the data
  // fails.
  bool String(uint64_t at, std::string& value) const {
    if (at >= bytes_.size()) return false;
    const size_t end = bytes_.find('\0', at);
    if (end == std::string::npos) return false;
    value = bytes_.substr(at, end - at);
    return true;
  }

 private:
  const std::string& bytes_;
};

}  // namespace

// Linear search that returns the first kernel with this name, or nullptr; asking for an empty name
// finds the first empty slot.
const KernelRecord* Reflection::Kernel(const std::string& name) const {
  for (const KernelRecord& kernel : kernels)
    if (kernel.name == name) return &kernel;
  return nullptr;
}

bool ReadReflection(const std::string& file, Reflection& r, std::string& error) {
  const Cursor c(file);
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  uint32_t magic = 0, version = 0, reflectionMagic = 0;
  // With at least 88 bytes, every fixed field read below (the last ends at byte 76) is in range,
  // so these reads and the digest copy cannot fail.
  if (file.size() < kHeaderSize) return fail("shorter than the header");
  c.U32(0, magic);
  c.U32(20, reflectionMagic);
  c.U32(24, version);
  if (magic != kWrapperMagic || reflectionMagic != kReflectionMagic || version != 2)
    return fail("not a reflection-info file");
  uint32_t contextCount = 0, kernelCount = 0, contextTable = 0, kernelTable = 0;
  c.U32(8, r.bitcodeOffset);
  c.U32(12, r.bitcodeSize);
  std::memcpy(r.digest.data(), file.data() + 32, r.digest.size());
  c.U32(56, r.globalContextSize);
  c.U32(60, contextCount);
  c.U32(64, kernelCount);
  c.U32(68, contextTable);
  c.U32(72, kernelTable);
  // Widened to 64 bits so that offset plus size cannot wrap round and pass the check.
  if (uint64_t{r.bitcodeOffset} + r.bitcodeSize > file.size()) return fail("bitcode past the end");

  // Cleared so that a reused Reflection does not accumulate records; on a failure it keeps the
  // records read so far.
  r.globalContext.clear();
  for (uint32_t i = 0; i < contextCount; ++i) {
    // Each 12-byte record holds a name offset, then the field's offset and size.
    const uint64_t at = contextTable + 12ull * i;
    GlobalContextField field;
    uint32_t name = 0;
    if (!c.U32(at, name) || !c.String(name, field.name) || !c.U32(at + 4, field.offset) ||
        !c.U32(at + 8, field.size))
      return fail("global-context record " + std::to_string(i));
    r.globalContext.push_back(field);
  }

  r.kernels.clear();
  for (uint32_t i = 0; i < kernelCount; ++i) {
    // A 24-byte record: name offset at 0, seven count bytes at 4 to 10, the names table at 12, the
    // argument table at 16, flags at 20.
    const uint64_t at = kernelTable + 24ull * i;
    KernelRecord k;
    uint32_t name = 0, names = 0, arguments = 0, flags = 0;
    uint8_t counts[7] = {};
    bool ok = c.U32(at, name) && c.String(name, k.name) && c.U32(at + 12, names) &&
              c.U32(at + 16, arguments) && c.U32(at + 20, flags);
    for (int j = 0; ok && j < 7; ++j) ok = c.U8(at + 4 + j, counts[j]);
    if (!ok) return fail("kernel record " + std::to_string(i));
    k.input = counts[5] != 0;
    k.output = counts[6] != 0;
    k.usesGlobalContext = (flags & 1) != 0;
    k.userData = (flags & 2) != 0;
    std::vector<std::string>* classes[] = {&k.pointers, &k.allocations, &k.images1D,
                                           &k.images2D, &k.samplers};
    // One table holds the string offsets of all five classes back to back, so `entry` carries on
    // across classes: with two pointers and one allocation, the allocation's offset is at names+8.
    uint64_t entry = names;
    for (int j = 0; j < 5; ++j) {
      for (uint8_t n = 0; n < counts[j]; ++n, entry += 4) {
        uint32_t offset = 0;
        std::string global;
        if (!c.U32(entry, offset) || !c.String(offset, global))
          return fail("global names of kernel " + k.name);
        classes[j]->push_back(global);
      }
    }
    // Includes the input and output counts, so two pointers, an input and an output give four
    // argument values.
    const unsigned argumentCount =
        counts[0] + counts[1] + counts[2] + counts[3] + counts[4] + counts[5] + counts[6];
    for (unsigned j = 0; j < argumentCount; ++j) {
      uint32_t value = 0;
      if (!c.U32(arguments + 4ull * j, value)) return fail("arguments of kernel " + k.name);
      k.arguments.push_back(value);
    }
    r.kernels.push_back(k);
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the stream sets eof and fail, which is expected; only bad() counts as a
  // read failure.
  return !in.bad();
}

bool AsksForHelp(int argc, char** argv) {
  // Help is recognised only when it is the sole argument.
  if (argc != 2) return false;
  const std::string arg = argv[1];
  return arg == "-h" || arg == "-help" || arg == "--help";
}

}  // namespace ostrel::e2e
