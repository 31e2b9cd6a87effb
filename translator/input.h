// Reading the translator's input.
#ifndef OSTREL_INPUT_H
#define OSTREL_INPUT_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <llvm/Support/ErrorOr.h>

namespace llvm {
class MemoryBuffer;
}

namespace ostrel {

// Sizes and offsets in the output are 32-bit: no larger input can be described.
inline constexpr uint64_t kMaxInputSize = std::numeric_limits<uint32_t>::max();

// Reads the named input whole into memory owned by the program (never a mapping of the
// file), so that both translations and the digest see the same bytes even when an output
// overwrites the input file. "-" reads standard input. An input larger than `limit` is
// refused with "unsupported renderscript bitcode": a file before it is read, a stream as
// soon as more than `limit` bytes came. Other failures carry the system's error code.
llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> ReadInput(const std::string& name,
                                                             uint64_t limit = kMaxInputSize);

// The same for an open file descriptor (a pipe, a terminal or a regular file), read from
// its current offset to its end into a NUL-terminated buffer identified by `name`.
llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> ReadStream(int fd, uint64_t limit,
                                                              const std::string& name);

}  // namespace ostrel

#endif  // OSTREL_INPUT_H
