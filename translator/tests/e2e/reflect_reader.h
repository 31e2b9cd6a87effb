// Reads the reflection-info block of an ostrel output file, from the file format alone: it
// shares no code with the translator's writer, so what the end-to-end tests pass to a
// kernel follows an independent reading. Every read is bounds-checked.
#ifndef OSTREL_TESTS_E2E_REFLECT_READER_H
#define OSTREL_TESTS_E2E_REFLECT_READER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::e2e {

struct GlobalContextField {
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};

struct KernelRecord {
  std::string name;  // empty for a slot without a kernel
  // The globals the kernel takes before its own parameters, by class.
  std::vector<std::string> pointers, allocations, images1D, images2D, samplers;
  bool input = false;
  bool output = false;
  bool usesGlobalContext = false;
  bool userData = false;
  std::vector<uint32_t> arguments;
};

struct Reflection {
  uint32_t bitcodeOffset = 0;
  uint32_t bitcodeSize = 0;
  std::array<uint8_t, 20> digest{};
  uint32_t globalContextSize = 0;
  std::vector<GlobalContextField> globalContext;
  std::vector<KernelRecord> kernels;

  const KernelRecord* Kernel(const std::string& name) const;
};

// Parses the block at the start of `file`; on a malformed block returns false with the
// reason in `error`.
bool ReadReflection(const std::string& file, Reflection& reflection, std::string& error);

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& bytes);

// Whether a tool's only argument asks for its usage: -h, -help or --help.
bool AsksForHelp(int argc, char** argv);

}  // namespace ostrel::e2e

#endif  // OSTREL_TESTS_E2E_REFLECT_READER_H
