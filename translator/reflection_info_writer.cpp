/*
 * Collects kernel and global-context records and packs them into a little-endian reflection block
 * that comes before a module's bitcode. AddGlobalContextField and AddKernel record names as
 * offsets within the StringTable and lists as entry indices. Write must come after every Add call.
 * It lays out the header, the four tables and the string table in 64-bit arithmetic, and rejects
 * any offset past 32 bits. It then turns the records' relative values into absolute file offsets
 * and serialises the block in that same order. Sha1Sum computes the SHA-1 digest that the header
 * carries.
 */
#include "reflection_info_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

// SHA1_Init/SHA1_Update/SHA1_Final are deprecated in OpenSSL 3 but still provided; the
// digest is the standard SHA-1 of the whole input.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <llvm/Support/raw_ostream.h>

#include "translation_error.h"

namespace ostrel {

Sha1Sum::Sha1Sum(const uint8_t* data, uint32_t length) {
  SHA_CTX context;
  SHA1_Init(&context);
  SHA1_Update(&context, data, length);
  SHA1_Final(bytes_.data(), &context);
}

// The empty string is placed at offset 0, so an empty name maps to 0 and the built table is never
// zero-sized.
StringTable::StringTable() { Add(std::string()); }

uint32_t StringTable::Add(const std::string& s) { return Add(std::string(s)); }

// A duplicate string returns the offset of its first copy. Each new string takes the next free
// offset, followed by a NUL. For example, after "" at 0, "foo" lands at 1 and "bar" at 5.
uint32_t StringTable::Add(std::string&& s) {
  auto found = offsets_.find(s);
  if (found != offsets_.end()) return found->second;
  const auto offset = static_cast<uint32_t>(size_);
  size_ += s.size() + 1;
  offsets_.emplace(std::move(s), offset);
  return offset;
}

// The map's iteration order does not matter: each string is copied to its own offset, and the
// offsets cover every byte up to size_.
std::unique_ptr<uint8_t[]> StringTable::Build() const {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_]);
  for (const auto& [text, offset] : offsets_) {
    std::memcpy(bytes.get() + offset, text.data(), text.size());
    bytes[offset + text.size()] = 0;
  }
  return bytes;
}

void ReflectionInfoWriter::AddGlobalContextField(const std::string& name, unsigned offset,
                                                 unsigned size) {
  globalContext_.push_back({strings_.Add(name), offset, size});
}

std::error_code ReflectionInfoWriter::AddKernel(
    const std::string& name, const std::vector<unsigned>& arguments,
    const std::vector<llvm::StringRef>& pointerNames,
    const std::vector<llvm::StringRef>& allocationNames,
    const std::vector<llvm::StringRef>& image1DNames,
    const std::vector<llvm::StringRef>& image2DNames,
    const std::vector<llvm::StringRef>& samplerNames, unsigned input, unsigned output,
    bool usesGlobalContext, bool userData) {
  const std::vector<llvm::StringRef>* classes[] = {&pointerNames, &allocationNames,
                                                   &image1DNames, &image2DNames, &samplerNames};
  KernelRecord record;
  unsigned globals = 0;
  // Each of the five name classes can hold at most 255 names, because its count is stored in one
  // byte; more fails the translation.
  for (size_t i = 0; i < std::size(classes); ++i) {
    if (classes[i]->size() > std::numeric_limits<uint8_t>::max())
      return TranslationError::kUnsupportedRenderScriptBitcode;
    record.classCounts[i] = static_cast<uint8_t>(classes[i]->size());
    globals += record.classCounts[i];
  }
  record.name = strings_.Add(name);
  record.input = static_cast<uint8_t>(input);
  record.output = static_cast<uint8_t>(output);
  // Bit 0 marks use of the global context and bit 1 marks user data.
  record.flags = (usesGlobalContext ? 1u : 0u) | (userData ? 2u : 0u);

  // globalNameList holds an entry index into globalNames_ until Write rebases it. The names are
  // appended in class order: pointer, allocation, 1D image, 2D image, sampler.
  if (globals != 0) {
    record.globalNameList = static_cast<uint32_t>(globalNames_.size());
    for (const auto* names : classes)
      for (llvm::StringRef global : *names) globalNames_.push_back(strings_.Add(global.str()));
  }

  record.argumentList = static_cast<uint32_t>(arguments_.size());
  // With no explicit arguments, one default entry is added per global, input slot and output slot.
  // For example, 2 globals with input 1 and output 1 give 4 kDefaultArgument entries.
  if (arguments.empty()) {
    arguments_.insert(arguments_.end(), globals + record.input + record.output,
                      kDefaultArgument);
  } else {
    arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
  }
  kernels_.push_back(record);
  return {};
}

// String offsets are shifted by the string table's position, and list indices become byte offsets
// at 4 bytes per entry. For example, index 3 in a name table at 200 becomes 212. A kernel with no
// globals keeps its globalNameList unchanged.
void ReflectionInfoWriter::UpdateRecordOffsets() {
  const uint32_t strings = header_.stringTableOffset;
  for (GlobalContextRecord& record : globalContext_) record.name += strings;
  for (KernelRecord& record : kernels_) {
    record.name += strings;
    if (std::any_of(record.classCounts.begin(), record.classCounts.end(),
                    [](uint8_t count) { return count != 0; }))
      record.globalNameList = header_.globalNameTableOffset + 4 * record.globalNameList;
    record.argumentList = header_.argumentTableOffset + 4 * record.argumentList;
  }
  for (uint32_t& name : globalNames_) name += strings;
}

namespace {

// Appends little-endian values to a byte buffer.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    // The low byte is written first.
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<uint8_t>(v >> shift));
  }
  void Bytes(const uint8_t* data, size_t size) {
    out_.append(reinterpret_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

}  // namespace

std::error_code ReflectionInfoWriter::Write(llvm::raw_ostream& os) {
  // Layout is computed in 64 bits; every value that lands in a 32-bit field is checked.
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  uint64_t a = kHeaderSize;
  Header h = header_;
  h.globalContextCount = static_cast<uint32_t>(globalContext_.size());
  h.kernelCount = static_cast<uint32_t>(kernels_.size());
  // Places a table of `count` entries at `a`; an empty table keeps offset 0.
  auto place = [&](size_t count, uint64_t entrySize, uint32_t& offset) {
    if (count == 0) return true;
    if (a > kMax) return false;
    offset = static_cast<uint32_t>(a);
    a += entrySize * count;
    return true;
  };
  if (!place(globalContext_.size(), kGlobalContextRecordSize, h.globalContextTableOffset) ||
      !place(kernels_.size(), kKernelRecordSize, h.kernelTableOffset) ||
      !place(globalNames_.size(), 4, h.globalNameTableOffset) ||
      !place(arguments_.size(), 4, h.argumentTableOffset) || a > kMax)
    return TranslationError::kUnsupportedRenderScriptBitcode;
  h.stringTableOffset = static_cast<uint32_t>(a);
  uint32_t padding = 0;
  if (bitcodeSize_ != 0) {
    a += strings_.size();
    // The bitcode starts at the next multiple of 4 after the strings. For example, strings ending
    // at 1001 put the bitcode at 1004 with 3 padding bytes.
    const uint64_t bitcodeOffset = (a + 3) & ~uint64_t{3};
    // A reader adds offset and size in 32 bits: their sum must fit as well.
    if (bitcodeOffset + bitcodeSize_ > kMax)
      return TranslationError::kUnsupportedRenderScriptBitcode;
    h.bitcodeOffset = static_cast<uint32_t>(bitcodeOffset);
    h.bitcodeSize = static_cast<uint32_t>(bitcodeSize_);
    padding = static_cast<uint32_t>(bitcodeOffset - a);
  } else if (a + strings_.size() > kMax) {
    return TranslationError::kUnsupportedRenderScriptBitcode;
  }
  // header_ must hold the new table offsets before UpdateRecordOffsets reads them.
  header_ = h;
  UpdateRecordOffsets();

  std::string block;
  ByteWriter w(block);
  // The write order must match the layout computed above: header, context records, kernel records,
  // name list, argument list, strings, then padding. The bitcode bytes themselves are not part of
  // this block.
  w.U32(kWrapperMagic);
  w.U32(0);  // wrapper version
  w.U32(h.bitcodeOffset);
  w.U32(h.bitcodeSize);
  w.U32(0);  // wrapper CPU type
  w.U32(kReflectionMagic);
  w.U32(kReflectionVersion);
  w.U32(0);  // reserved
  w.Bytes(h.digest.data(), h.digest.size());
  w.U32(0);  // reserved
  w.U32(h.globalContextSize);
  w.U32(h.globalContextCount);
  w.U32(h.kernelCount);
  w.U32(h.globalContextTableOffset);
  w.U32(h.kernelTableOffset);
  w.U32(h.globalNameTableOffset);
  w.U32(h.argumentTableOffset);
  w.U32(h.stringTableOffset);
  for (const GlobalContextRecord& r : globalContext_) {
    w.U32(r.name);
    w.U32(r.offset);
    w.U32(r.size);
  }
  for (const KernelRecord& r : kernels_) {
    // Each kernel record holds its name, five class counts, input, output and a pad byte, then the
    // name-list offset, the argument-list offset and the flags.
    w.U32(r.name);
    for (uint8_t count : r.classCounts) w.U8(count);
    w.U8(r.input);
    w.U8(r.output);
    w.U8(0);  // padding byte
    w.U32(r.globalNameList);
    w.U32(r.argumentList);
    w.U32(r.flags);
  }
  for (uint32_t v : globalNames_) w.U32(v);
  for (uint32_t v : arguments_) w.U32(v);
  w.Bytes(strings_.Build().get(), strings_.size());
  block.append(padding, '\0');
  os.write(block.data(), block.size());
  return {};
}

}  // namespace ostrel
