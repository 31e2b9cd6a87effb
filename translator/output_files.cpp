#include "output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <llvm/Support/Signals.h>

namespace ostrel {
namespace {

// Temporary names tried beside one destination before giving up: each is taken only when
// no file of that name exists.
constexpr unsigned kTemporaryNameAttempts = 100;
// Symbolic links followed along one name, as the kernel does.
constexpr int kMaxLinks = 40;

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// The folder of `path` as a name to open: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the symbolic links of `name`, the last part of it, lead.
struct LinkEnd {
  std::string path;          // the first name along the chain that is no link (or none)
  bool throughProc = false;  // a link of /proc (an open file's) was met on the way
};

// Follows the links of `name` one by one. A link that /proc holds (/proc/self/fd/1, which
// /dev/stdout and /dev/fd/1 lead to) stands for an open file, not for the name it shows:
// the walk stops there. ELOOP after too many links.
std::error_code FollowLinks(const std::string& name, LinkEnd& end) {
  end.path = name;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(end.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    if (links == kMaxLinks) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    const std::string folder = FolderOf(end.path);
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
      end.throughProc = true;
      return {};
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(end.path.c_str(), &target[0], target.size());
    if (length < 0) return LastError();
    target.resize(static_cast<size_t>(length));
    end.path = !target.empty() && target[0] == '/' ? target : folder + "/" + target;
  }
}

// Whether the folder takes new names but lets none go (chattr +a): a temporary made
// there could neither be renamed nor removed.
bool AppendOnlyFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool appendOnly = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
  close(fd);
  return appendOnly;
}

// Whether `path` is a mount point (a file bound over another, as a container's
// single-file volume is): a rename over it fails.
bool MountPoint(const std::string& path, const struct stat& st) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  struct stat folder;
  return stat(FolderOf(path).c_str(), &folder) != 0 || folder.st_dev != st.st_dev;
}

// The name a temporary takes over the regular file `name`, opened as `st`; empty when
// the file is to be written in place: when it stands for an open file or cannot be
// resolved, has other links, or its folder or mount lets no rename replace it.
std::string ReplaceableName(const std::string& name, const struct stat& st) {
  LinkEnd end;
  if (FollowLinks(name, end) || end.throughProc || st.st_nlink != 1) return {};
  std::unique_ptr<char, decltype(&free)> real(realpath(name.c_str(), nullptr), &free);
  struct stat named;
  if (!real || lstat(real.get(), &named) != 0 || !S_ISREG(named.st_mode) ||
      named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return {};
  const std::string path(real.get());
  if (AppendOnlyFolder(FolderOf(path)) || MountPoint(path, named)) return {};
  return path;
}

// A new temporary file beside `destination`, open for writing; its name in `temporary`.
// The name is the destination's with ".PID-N.tmp" added, the destination's part cut so
// that the whole fits the folder's limit on names.
int OpenTemporary(const std::string& destination, std::string& temporary) {
  const std::string folder = FolderOf(destination);
  const std::string leaf = LeafOf(destination);
  const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t limit = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
  const std::string prefix = destination.substr(0, destination.size() - leaf.size());
  for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string suffix =
        "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const size_t keep = suffix.size() < limit ? std::min(leaf.size(), limit - suffix.size()) : 0;
    temporary = prefix + leaf.substr(0, keep) + suffix;
    // Mode 0666 less the process's mask, as for any file the program creates.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes all of `bytes` to `fd`, counting in `written` what got there.
std::error_code WriteAll(int fd, llvm::StringRef bytes, size_t& written) {
  while (written < bytes.size()) {
    const size_t chunk = std::min<size_t>(bytes.size() - written, size_t(1) << 30);
    const ssize_t n = write(fd, bytes.data() + written, chunk);
    if (n >= 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor someone else made non-blocking (standard output): wait until it
      // takes more.
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return LastError();
  }
  return {};
}

// The bytes of the file `path`.
std::error_code ReadFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  if (name == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(name.c_str(), &st) == 0) {
    id.null = S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
  } else {
    // A new file: where the name, or the dangling link it is, would create it.
    LinkEnd end;
    if (errno != ENOENT || FollowLinks(name, end) ||
        stat(FolderOf(end.path).c_str(), &st) != 0)
      return id;
    id.leaf = LeafOf(end.path);
  }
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

OutputFiles::~OutputFiles() {
  for (Staged& staged : staged_) Discard(staged);
}

std::error_code OutputFiles::Stage(const std::string& name,
                                   llvm::ArrayRef<llvm::StringRef> pieces) {
  Staged staged;
  staged.name = name;
  for (llvm::StringRef piece : pieces) staged.bytes.append(piece.data(), piece.size());
  if (name == "-") {
    staged.fd = STDOUT_FILENO;
  } else if (std::error_code ec = StageFile(staged)) {
    return Fail(staged, ec);
  }
  staged_.push_back(std::move(staged));
  return {};
}

std::error_code OutputFiles::StageFile(Staged& staged) {
  const char* name = staged.name.c_str();
  struct stat st;
  if (stat(name, &st) != 0) {
    // A loop, an unsearchable folder: refused, as opening the name would be.
    if (errno != ENOENT) return LastError();
    return StageNewFile(staged);
  }
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  // Opened as the write will open it, which checks every right the kernel asks for; not
  // waiting for a FIFO's reader, nor for a device.
  staged.fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (staged.fd < 0) {
    if (errno == ENXIO && S_ISFIFO(st.st_mode)) {
      staged.way = Way::kOpenLater;
      return {};
    }
    return LastError();  // a socket gives ENXIO
  }
  staged.ownsFd = true;
  if (fcntl(staged.fd, F_SETFL, fcntl(staged.fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      fstat(staged.fd, &st) != 0)
    return LastError();
  if (!S_ISREG(st.st_mode)) return {};
  staged.regular = true;
  const std::string destination = ReplaceableName(staged.name, st);
  if (destination.empty()) return {};
  bool made = false;
  const std::error_code ec = StageInTemporary(staged, destination, &st, made);
  // Without a temporary, in place.
  return made ? ec : std::error_code();
}

std::error_code OutputFiles::StageNewFile(Staged& staged) {
  LinkEnd end;
  if (std::error_code ec = FollowLinks(staged.name, end)) return ec;
  const std::string folder = FolderOf(end.path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return LastError();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  staged.way = Way::kCreate;
  staged.destination = end.path;
  // A dangling link is opened as it is, creating the file it names: following it is the
  // kernel's to allow (links in sticky folders).
  if (end.path != staged.name || AppendOnlyFolder(folder)) return {};
  bool made = false;
  const std::error_code ec = StageInTemporary(staged, staged.name, nullptr, made);
  if (made || !ec) return ec;
  // A name too long for a temporary beside it is created in place; any other reason
  // keeps the file itself from being created too.
  if (ec == std::errc::filename_too_long || ec == std::errc::file_exists) return {};
  return ec;
}

std::error_code OutputFiles::StageInTemporary(Staged& staged, const std::string& destination,
                                              const struct stat* old, bool& made) {
  std::string temporary;
  const int fd = OpenTemporary(destination, temporary);
  made = fd >= 0;
  if (!made) return LastError();
  // Removed should the process be interrupted or end on a fatal error before Commit.
  llvm::sys::RemoveFileOnSignal(temporary);
  std::error_code ec;
  if (old) {
    // The owner and group first: changing them clears the set-user and set-group bits.
    struct stat st;
    if (fstat(fd, &st) != 0 ||
        ((st.st_uid != old->st_uid || st.st_gid != old->st_gid) &&
         fchown(fd, old->st_uid, old->st_gid) != 0) ||
        fchmod(fd, old->st_mode & 07777) != 0) {
      made = false;  // the file cannot be given what the old one has: in place instead
      ec = LastError();
    }
  }
  size_t written = 0;
  if (!ec) ec = WriteAll(fd, staged.bytes, written);
  if (close(fd) != 0 && !ec) ec = LastError();
  if (ec) {
    unlink(temporary.c_str());
    llvm::sys::DontRemoveFileOnSignal(temporary);
    return ec;
  }
  staged.way = Way::kReplace;
  staged.destination = destination;
  staged.temporary = std::move(temporary);
  // The temporary holds them now.
  std::string().swap(staged.bytes);
  return {};
}

std::error_code OutputFiles::WriteInPlace(Staged& staged) {
  const char* name = staged.name.c_str();
  if (staged.way == Way::kOpenLater) {
    struct stat st;
    staged.fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (staged.fd < 0) return LastError();
    staged.ownsFd = true;
    if (fstat(staged.fd, &st) != 0) return LastError();
    staged.regular = S_ISREG(st.st_mode);
  } else if (staged.way == Way::kCreate) {
    // A new name is taken only if it is still free; a dangling link cannot be opened so,
    // and creates the file it names.
    const bool link = staged.destination != staged.name;
    staged.fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_EXCL),
                     0666);
    if (staged.fd < 0) return LastError();
    staged.ownsFd = true;
    staged.regular = true;
    struct stat st;
    if (fstat(staged.fd, &st) != 0) return LastError();
    staged.created = true;
    staged.device = st.st_dev;
    staged.inode = st.st_ino;
    llvm::sys::RemoveFileOnSignal(staged.destination);
  }
  size_t written = 0;
  std::error_code ec;
  const off_t size = static_cast<off_t>(staged.bytes.size());
  off_t oldSize = 0;
  if (staged.regular) {
    // Room beyond the old end is taken first, so that a full disk or a file size limit
    // stops the write before its first byte.
    struct stat st;
    if (fstat(staged.fd, &st) != 0) return LastError();
    oldSize = st.st_size;
    if (size > oldSize && fallocate(staged.fd, 0, oldSize, size - oldSize) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
      ec = LastError();
  }
  if (!ec) ec = WriteAll(staged.fd, staged.bytes, written);
  if (!ec && staged.regular && ftruncate(staged.fd, size) != 0) ec = LastError();
  // Nothing written leaves the file as it was, once the room taken is given back.
  if (ec && staged.regular)
    staged.partly = written > 0 || staged.created || ftruncate(staged.fd, oldSize) != 0;
  if (staged.ownsFd && close(staged.fd) != 0 && !ec) {
    ec = LastError();
    staged.partly = staged.regular;
  }
  staged.ownsFd = false;
  return ec;
}

std::error_code OutputFiles::Commit() {
  // What is written in place first: writing may still fail, renaming hardly does.
  for (Staged& staged : staged_) {
    if (staged.way == Way::kReplace) continue;
    if (std::error_code ec = WriteInPlace(staged)) return Fail(staged, ec);
  }
  for (Staged& staged : staged_) {
    if (staged.way != Way::kReplace) continue;
    if (rename(staged.temporary.c_str(), staged.destination.c_str()) == 0) {
      llvm::sys::DontRemoveFileOnSignal(staged.temporary);
      staged.temporary.clear();
      continue;
    }
    // The folder or the file refuses the rename (a mount point made since, say): written
    // in place after all, where the name now leads.
    std::error_code ec = ReadFile(staged.temporary, staged.bytes);
    const bool existed = staged.fd >= 0;
    Discard(staged);
    staged.way = existed ? Way::kOpenLater : Way::kCreate;
    if (ec || (ec = WriteInPlace(staged))) return Fail(staged, ec);
  }
  for (Staged& staged : staged_) Discard(staged, /*keep=*/true);
  staged_.clear();
  return {};
}

std::error_code OutputFiles::Fail(Staged& failed, std::error_code ec) {
  failedName_ = failed.name;
  // A file the run created and removes again is not left partly written.
  const bool created = failed.created;
  const bool left = Discard(failed);
  failedPartly_ = failed.partly && (!created || left);
  for (Staged& staged : staged_) Discard(staged);
  staged_.clear();
  return ec;
}

bool OutputFiles::Discard(Staged& staged, bool keep) {
  if (!staged.temporary.empty()) {
    unlink(staged.temporary.c_str());
    llvm::sys::DontRemoveFileOnSignal(staged.temporary);
    staged.temporary.clear();
  }
  bool left = false;
  if (staged.created) {
    // The file this run created, should the name still be it.
    struct stat named;
    const char* path = staged.destination.c_str();
    const bool ours = lstat(path, &named) == 0 && named.st_dev == staged.device &&
                      named.st_ino == staged.inode;
    left = ours && (keep || unlink(path) != 0);
    llvm::sys::DontRemoveFileOnSignal(staged.destination);
    staged.created = false;
  }
  if (staged.ownsFd) close(staged.fd);
  staged.fd = -1;
  staged.ownsFd = false;
  return left;
}

}  // namespace ostrel
