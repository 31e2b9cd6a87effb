#include "output_files.h"

#include <unistd.h>

#include <llvm/ADT/SmallString.h>
#include <llvm/Support/Signals.h>
#include <llvm/Support/ToolOutputFile.h>
#include <llvm/Support/raw_ostream.h>

namespace ostrel {
namespace {

namespace fs = llvm::sys::fs;

// Temporary names tried beside one destination before giving up: each is taken only when
// no file of that name exists.
constexpr unsigned kTemporaryNameAttempts = 100;

// Checks the stream's state once it is flushed: a write error (a full disk, say) shows
// only then, and a stream destroyed with an error pending would end the process.
std::error_code TakeError(llvm::raw_fd_ostream& os) {
  if (!os.has_error()) return {};
  std::error_code ec = os.error();
  os.clear_error();
  return ec;
}

}  // namespace

OutputFiles::~OutputFiles() { Discard(); }

std::error_code OutputFiles::Stage(const std::string& name,
                                   llvm::ArrayRef<llvm::StringRef> pieces) {
  Staged staged{name, name, "", ""};
  fs::file_status status;
  // The status of what the name leads to, through symbolic links.
  const bool exists = name != "-" && !fs::status(name, status) && fs::exists(status);
  if (name != "-" && !exists) {
    if (std::error_code ec = StageInTemporary(staged, std::nullopt, pieces))
      return Fail(name, ec);
    staged_.push_back(std::move(staged));
    return {};
  }
  if (exists) {
    // What opening the file for writing would refuse, refused before anything is written.
    if (fs::is_directory(status))
      return Fail(name, std::make_error_code(std::errc::is_a_directory));
    if (!fs::can_write(name))
      return Fail(name, std::make_error_code(std::errc::permission_denied));
    if (fs::is_regular_file(status)) {
      llvm::SmallString<256> real;
      if (!fs::real_path(name, real)) staged.destination = std::string(real);
      const std::error_code ec = StageInTemporary(staged, status.permissions(), pieces);
      if (!ec) {
        staged_.push_back(std::move(staged));
        return {};
      }
      // A folder that takes no new files: the file is rewritten in place.
      if (ec != std::errc::permission_denied) return Fail(name, ec);
      staged.destination = name;
    }
  }
  for (llvm::StringRef piece : pieces) staged.bytes.append(piece.data(), piece.size());
  staged_.push_back(std::move(staged));
  return {};
}

std::error_code OutputFiles::StageInTemporary(Staged& staged,
                                              std::optional<llvm::sys::fs::perms> mode,
                                              llvm::ArrayRef<llvm::StringRef> pieces) {
  int fd = -1;
  std::string temporary;
  for (unsigned attempt = 0;; ++attempt) {
    temporary = staged.destination + "." + std::to_string(getpid()) + "-" +
                std::to_string(attempt) + ".tmp";
    // Mode 0666 less the process's mask, as for any file the program creates.
    const std::error_code ec =
        fs::openFileForWrite(temporary, fd, fs::CD_CreateNew, fs::OF_None, 0666);
    if (!ec) break;
    if (ec != std::errc::file_exists || attempt + 1 == kTemporaryNameAttempts) return ec;
  }
  // Removed should the process be interrupted or end on a fatal error before Commit.
  llvm::sys::RemoveFileOnSignal(temporary);
  std::error_code ec;
  if (mode) ec = fs::setPermissions(fd, *mode);
  {
    llvm::raw_fd_ostream os(fd, /*shouldClose=*/true);
    if (!ec) {
      for (llvm::StringRef piece : pieces) os << piece;
    }
    os.close();
    const std::error_code written = TakeError(os);
    if (!ec) ec = written;
  }
  if (ec) {
    fs::remove(temporary);
    llvm::sys::DontRemoveFileOnSignal(temporary);
    return ec;
  }
  staged.temporary = std::move(temporary);
  return {};
}

std::error_code OutputFiles::Commit() {
  // The bytes held in memory first: writing them may still fail, renaming hardly.
  for (Staged& staged : staged_) {
    if (!staged.temporary.empty()) continue;
    std::error_code ec;
    // An existing file rewritten in place is removed again should writing it fail.
    llvm::ToolOutputFile out(staged.destination, ec, fs::OF_None);
    if (ec) return Fail(staged.name, ec);
    out.os() << staged.bytes;
    if (staged.destination == "-")
      out.os().flush();
    else
      out.os().close();
    if ((ec = TakeError(out.os()))) return Fail(staged.name, ec);
    out.keep();
  }
  for (Staged& staged : staged_) {
    if (staged.temporary.empty()) continue;
    if (std::error_code ec = fs::rename(staged.temporary, staged.destination))
      return Fail(staged.name, ec);
    llvm::sys::DontRemoveFileOnSignal(staged.temporary);
    staged.temporary.clear();
  }
  staged_.clear();
  return {};
}

std::error_code OutputFiles::Fail(const std::string& name, std::error_code ec) {
  failedName_ = name;
  Discard();
  return ec;
}

void OutputFiles::Discard() {
  for (Staged& staged : staged_) {
    if (staged.temporary.empty()) continue;
    fs::remove(staged.temporary);
    llvm::sys::DontRemoveFileOnSignal(staged.temporary);
  }
  staged_.clear();
}

}  // namespace ostrel
