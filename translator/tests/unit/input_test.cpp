#include "input.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <llvm/Support/MemoryBuffer.h>

#include "translation_error.h"

namespace ostrel {
namespace {

// A pipe holding `bytes`, its writing end closed: what a generator piped into the
// translator looks like once it has written everything.
struct FilledPipe {
  explicit FilledPipe(const std::string& bytes) {
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
  }
  ~FilledPipe() { close(fds[0]); }
  int unread() const {
    int n = -1;
    ioctl(fds[0], FIONREAD, &n);
    return n;
  }
  int fds[2];
};

std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// A stream is read under the same size rule as a file: once more than the limit has come,
// reading stops and the input is refused. (The translator's limit is 4 GiB; the rule is the
// same for any limit.)
TEST(InputTest, AStreamIsReadUpToTheLimit) {
  constexpr uint64_t kLimit = 1000;
  for (size_t size : {size_t{0}, size_t{1}, size_t{999}, size_t{1000}}) {
    SCOPED_TRACE(size);
    FilledPipe stream(Bytes(size));
    llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> input =
        ReadStream(stream.fds[0], kLimit, "<stdin>");
    ASSERT_TRUE(input) << input.getError().message();
    EXPECT_EQ((*input)->getBuffer(), Bytes(size));
    EXPECT_EQ((*input)->getBufferEnd()[0], '\0');
    EXPECT_EQ((*input)->getBufferIdentifier(), "<stdin>");
  }
  // 50 KB, most of which is never read.
  FilledPipe stream(Bytes(50000));
  EXPECT_EQ(ReadStream(stream.fds[0], kLimit, "<stdin>").getError(),
            std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
  EXPECT_GE(stream.unread(), static_cast<int>(50000 - kLimit - 1));
}

// A regular file (named, or given as standard input) that is too large is refused before
// anything of it is read.
TEST(InputTest, ALargeFileIsRefusedUnread) {
  char name[] = "/tmp/ostrel_input_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string bytes = Bytes(3000);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 3000);
  ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
  // What is left from the current offset counts.
  EXPECT_EQ(ReadStream(fd, 1999, "<stdin>").getError(),
            std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1000);
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> rest = ReadStream(fd, 2000, "<stdin>");
  ASSERT_TRUE(rest);
  EXPECT_EQ((*rest)->getBuffer(), bytes.substr(1000));
  close(fd);

  EXPECT_EQ(ReadInput(name, 2999).getError(),
            std::error_code(TranslationError::kUnsupportedRenderScriptBitcode));
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> whole = ReadInput(name);
  ASSERT_TRUE(whole);
  EXPECT_EQ((*whole)->getBuffer(), bytes);
  EXPECT_EQ((*whole)->getBufferIdentifier(), name);
  unlink(name);
  EXPECT_EQ(ReadInput(name).getError(), std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace ostrel
