#include "output_files.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <llvm/Support/Signals.h>

#include "replace/Replacement.h"

namespace ostrel {
namespace {

// Temporaries of outputs: ".NAME.tmp-" and 16 random hexadecimal digits, the name cut to
// fit the folder's limit.
constexpr replace::TemporaryNames kTemporaryNames = {".", ".tmp-", '-'};

std::error_code Error(int error) { return std::error_code(error, std::generic_category()); }
std::error_code LastError() { return Error(errno); }

// The bytes of the file `name` in `folder`.
std::error_code ReadFile(int folder, const char* name, std::string& bytes) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code ec;
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ec = LastError();
      break;
    }
  }
  close(fd);
  return ec;
}

// "folder/name" of the destination, for LLVM's removal on signals.
std::string PathOf(const replace::Destination& destination, const char* name) {
  char path[PATH_MAX];
  return destination.pathOf(name, path, sizeof path) ? std::string(path) : std::string();
}

// The file an output name leads to: an existing file, or a name not yet taken in a folder.
struct FileId {
  bool known = false;
  dev_t device = 0;  // the file's, or the folder's for a new name
  ino_t inode = 0;
  std::string leaf;  // the new name
  bool null = false;
};

FileId IdOf(const std::string& name) {
  FileId id;
  struct stat st;
  if (name == "-") {
    if (fstat(STDOUT_FILENO, &st) != 0) return id;
  } else {
    replace::Destination destination;
    if (destination.locate(name.c_str(), true) != 0) return id;
    if (destination.exists()) {
      st = destination.status();
    } else {
      // A new file: where the name, or the dangling link it is, would create it.
      if (fstat(destination.folder(), &st) != 0) return id;
      id.leaf = destination.leaf();
    }
  }
  id.null = id.leaf.empty() && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
  id.known = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  return id;
}

}  // namespace

bool NameSameFile(const std::string& a, const std::string& b) {
  const FileId first = IdOf(a), second = IdOf(b);
  return first.known && second.known && !first.null && first.device == second.device &&
         first.inode == second.inode && first.leaf == second.leaf;
}

OutputFiles::OutputFiles() = default;

OutputFiles::~OutputFiles() {
  for (auto& staged : staged_) Discard(*staged);
}

std::error_code OutputFiles::Stage(const std::string& name,
                                   llvm::ArrayRef<llvm::StringRef> pieces) {
  auto staged = std::make_unique<Staged>();
  staged->name = name;
  for (llvm::StringRef piece : pieces) staged->bytes.append(piece.data(), piece.size());
  if (name == "-") {
    staged->writer.adopt(STDOUT_FILENO, false, false);
  } else if (std::error_code ec = StageFile(*staged)) {
    return Fail(*staged, ec);
  }
  staged_.push_back(std::move(staged));
  return {};
}

std::error_code OutputFiles::StageFile(Staged& staged) {
  replace::Destination& destination = staged.destination;
  // The kernel follows the links: a loop, an unsearchable folder or a link it refuses to
  // follow is refused, as opening the name would be.
  if (int error = destination.locate(staged.name.c_str(), true)) return Error(error);
  if (!destination.exists()) return StageNewFile(staged);
  const struct stat& st = destination.status();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode) || destination.standsForOpenFile()) {
    // Opened as the write will open it, which checks every right the kernel asks for;
    // not waiting for a FIFO's reader, nor for a device. A name that stands for an open
    // file is opened as it is.
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = destination.standsForOpenFile()
                       ? open(staged.name.c_str(), flags)
                       : openat(destination.folder(), destination.leaf(), flags | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENXIO && S_ISFIFO(st.st_mode)) {
        staged.way = Way::kOpenLater;
        return {};
      }
      return LastError();  // a socket gives ENXIO
    }
    struct stat opened;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || fstat(fd, &opened) != 0) {
      const std::error_code ec = LastError();
      close(fd);
      return ec;
    }
    staged.regular = S_ISREG(opened.st_mode);
    staged.writer.adopt(fd, staged.regular, true);
    return {};
  }
  staged.regular = true;
  // Asked of the kernel without opening the file: watchers see no write of it.
  const int rights = replace::checkWrite(destination.folder(), destination.leaf());
  if (rights == EACCES || rights == EPERM || rights == EROFS) return Error(rights);
  replace::removeLeftovers(destination, kTemporaryNames, replace::Hooks());
  // In place where a replace would lose what the file is: its owner, its other names,
  // its mount; or where the folder lets no name go.
  char reason[64];
  if (rights == 0 && !replace::onlyInPlace(destination, reason, sizeof reason)) {
    bool mayGoInPlace = false;
    const std::error_code ec = StageInTemporary(staged, mayGoInPlace);
    if (!ec || !mayGoInPlace) return ec;
  }
  return OpenInPlace(staged);
}

std::error_code OutputFiles::OpenInPlace(Staged& staged) {
  staged.way = Way::kInPlace;
  if (int error = staged.writer.open(staged.destination)) return Error(error);
  if (fcntl(staged.writer.fd(), F_SETFL, fcntl(staged.writer.fd(), F_GETFL) & ~O_NONBLOCK) != 0)
    return LastError();
  return {};
}

std::error_code OutputFiles::StageNewFile(Staged& staged) {
  staged.way = Way::kCreate;
  // A dangling link is opened as it is, creating the file it names; a folder that lets
  // no name go takes the file itself.
  if (staged.destination.danglingLink() ||
      replace::appendOnlyFolder(staged.destination))
    return {};
  bool mayGoInPlace = false;
  const std::error_code ec = StageInTemporary(staged, mayGoInPlace);
  // A name that no temporary beside it can take is created in place; any other reason
  // keeps the file itself from being created too.
  if (ec == std::errc::filename_too_long || ec == std::errc::file_exists) return {};
  return ec;
}

std::error_code OutputFiles::StageInTemporary(Staged& staged, bool& inPlace) {
  replace::TemporaryFailure failure;
  replace::Temporary& temporary = staged.temporary;
  if (!temporary.make(staged.destination, kTemporaryNames, 0666, replace::Hooks(), &failure)) {
    inPlace = failure.inPlace;
    return Error(failure.error);
  }
  // Removed should the process be interrupted or end on a fatal error before Commit.
  llvm::sys::RemoveFileOnSignal(temporary.path());
  if (int error = replace::writeAll(temporary.fd(), staged.bytes.data(), staged.bytes.size(),
                                    nullptr)) {
    llvm::sys::DontRemoveFileOnSignal(temporary.path());
    temporary.discard();
    inPlace = false;
    return Error(error);
  }
  staged.way = Way::kReplace;
  // The temporary holds them now.
  std::string().swap(staged.bytes);
  return {};
}

std::error_code OutputFiles::WriteInPlace(Staged& staged) {
  replace::Destination& destination = staged.destination;
  if (staged.way == Way::kOpenLater) {
    // Waits for a FIFO's reader.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    const int fd = destination.standsForOpenFile()
                       ? open(staged.name.c_str(), flags)
                       : openat(destination.folder(), destination.leaf(), flags | O_NOFOLLOW);
    if (fd < 0) return LastError();
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const std::error_code ec = LastError();
      close(fd);
      return ec;
    }
    staged.regular = S_ISREG(st.st_mode);
    staged.writer.adopt(fd, staged.regular, true);
  } else if (staged.way == Way::kCreate) {
    // A new name is taken only if it is still free; a dangling link creates the file it
    // names, where the kernel lets it.
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    const int fd = destination.danglingLink()
                       ? open(staged.name.c_str(), flags, 0666)
                       : openat(destination.folder(), destination.leaf(),
                                flags | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return LastError();
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const std::error_code ec = LastError();
      close(fd);
      return ec;
    }
    staged.writer.adopt(fd, true, true);
    staged.regular = true;
    staged.created = true;
    staged.device = st.st_dev;
    staged.inode = st.st_ino;
    llvm::sys::RemoveFileOnSignal(PathOf(destination, destination.leaf()));
  }
  const int error = staged.writer.write(staged.bytes.data(), staged.bytes.size(), false);
  if (error != 0 && staged.regular) staged.partly = staged.writer.changed() || staged.created;
  return Error(error);
}

std::error_code OutputFiles::Commit() {
  changed_.clear();
  std::vector<Staged*> written;
  auto fail = [&](Staged& staged, std::error_code ec) {
    for (Staged* done : written)
      if (!done->created) changed_.push_back(done->name);
    return Fail(staged, ec);
  };
  // Room for every file written in place first, so that a full disk or a file size limit
  // stops the run before any output changes.
  for (auto& staged : staged_) {
    if (staged->way != Way::kInPlace || !staged->regular) continue;
    if (int error = staged->writer.reserve(staged->bytes.size())) {
      for (auto& reserved : staged_)
        if (reserved->way == Way::kInPlace && reserved->regular) reserved->writer.release();
      return Fail(*staged, Error(error));
    }
  }
  // What is written in place next: writing may still fail, renaming hardly does.
  for (auto& staged : staged_) {
    if (staged->way == Way::kReplace) continue;
    if (std::error_code ec = WriteInPlace(*staged)) return fail(*staged, ec);
    written.push_back(staged.get());
  }
  for (auto& staged : staged_) {
    if (staged->way != Way::kReplace) continue;
    replace::Temporary& temporary = staged->temporary;
    const std::string temporaryPath = temporary.path();
    if (temporary.commit(staged->destination, replace::Hooks()) == 0) {
      llvm::sys::DontRemoveFileOnSignal(temporaryPath);
      temporary.discard();
      written.push_back(staged.get());
      continue;
    }
    // The folder or the file refuses the rename (a mount point made since, say): written
    // in place after all, where the name now leads.
    std::error_code ec = ReadFile(staged->destination.folder(), temporary.name(), staged->bytes);
    llvm::sys::DontRemoveFileOnSignal(temporaryPath);
    temporary.discard();
    staged->way = staged->destination.exists() ? Way::kOpenLater : Way::kCreate;
    if (ec || (ec = WriteInPlace(*staged))) return fail(*staged, ec);
    written.push_back(staged.get());
  }
  for (auto& staged : staged_) Discard(*staged, /*keep=*/true);
  staged_.clear();
  return {};
}

std::error_code OutputFiles::Fail(Staged& failed, std::error_code ec) {
  failedName_ = failed.name;
  // A file the run created and removes again is not left partly written.
  const bool created = failed.created;
  const bool left = Discard(failed);
  failedPartly_ = failed.partly && (!created || left);
  for (auto& staged : staged_) Discard(*staged);
  staged_.clear();
  return ec;
}

bool OutputFiles::Discard(Staged& staged, bool keep) {
  if (staged.temporary.made()) {
    llvm::sys::DontRemoveFileOnSignal(staged.temporary.path());
    staged.temporary.discard();
  }
  bool left = false;
  if (staged.created) {
    // The file this run created, should the name still be it.
    const replace::Destination& destination = staged.destination;
    struct stat named;
    const bool ours = fstatat(destination.folder(), destination.leaf(), &named,
                              AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_dev == staged.device && named.st_ino == staged.inode;
    left = ours && (keep || unlinkat(destination.folder(), destination.leaf(), 0) != 0);
    llvm::sys::DontRemoveFileOnSignal(PathOf(destination, destination.leaf()));
    staged.created = false;
  }
  staged.writer.adopt(-1, false, false);
  return left;
}

}  // namespace ostrel
