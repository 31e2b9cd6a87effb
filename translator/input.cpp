#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <llvm/Support/MemoryBuffer.h>

#include "translation_error.h"

namespace ostrel {
namespace {

// Owns a malloc'd block: growing it with realloc lets the C library move large blocks
// without copying them, so a stream near the size limit needs no second copy.
class StreamBuffer final : public llvm::MemoryBuffer {
 public:
  StreamBuffer(char* data, size_t size, std::string name) : data_(data), name_(std::move(name)) {
    init(data, data + size, /*RequiresNullTerminator=*/true);
  }
  ~StreamBuffer() override { std::free(data_); }
  BufferKind getBufferKind() const override { return MemoryBuffer_Malloc; }
  llvm::StringRef getBufferIdentifier() const override { return name_; }

 private:
  char* data_;
  std::string name_;
};

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> ReadStream(int fd, uint64_t limit,
                                                              const std::string& name) {
  // The first block holds what a regular file has left, and one byte more to see its end.
  uint64_t capacity = 64 << 10;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t offset = std::clamp<off_t>(lseek(fd, 0, SEEK_CUR), 0, info.st_size);
    const uint64_t left = static_cast<uint64_t>(info.st_size - offset);
    if (left > limit) return TranslationError::kUnsupportedRenderScriptBitcode;
    capacity = left + 1;
  }
  capacity = std::min(capacity, limit + 1);
  // One byte beyond the capacity for the terminating NUL.
  std::unique_ptr<char, FreeDeleter> data(static_cast<char*>(std::malloc(capacity + 1)));
  if (!data) return std::make_error_code(std::errc::not_enough_memory);
  uint64_t size = 0;
  for (;;) {
    if (size == capacity) {
      // More than the limit has come once the block of limit + 1 bytes is full.
      if (capacity > limit) return TranslationError::kUnsupportedRenderScriptBitcode;
      const uint64_t grown = std::min(capacity * 2, limit + 1);
      char* moved = static_cast<char*>(std::realloc(data.get(), grown + 1));
      if (moved == nullptr) return std::make_error_code(std::errc::not_enough_memory);
      data.release();
      data.reset(moved);
      capacity = grown;
    }
    const ssize_t n = read(fd, data.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    size += static_cast<uint64_t>(n);
  }
  data.get()[size] = '\0';
  char* bytes = data.release();
  return std::unique_ptr<llvm::MemoryBuffer>(new StreamBuffer(bytes, size, name));
}

llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> ReadInput(const std::string& name,
                                                             uint64_t limit) {
  if (name == "-") return ReadStream(STDIN_FILENO, limit, "<stdin>");
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> buffer = ReadStream(fd, limit, name);
  close(fd);
  return buffer;
}

}  // namespace ostrel
