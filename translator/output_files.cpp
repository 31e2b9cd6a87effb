#include "output_files.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <llvm/Support/Signals.h>

#include "replace/Rights.h"


namespace ostrel {
namespace {

// Temporaries of outputs: ".NAME.tmp-" and 16 hexadecimal digits, the name cut to fit the
// folder's limit.
constexpr replace::TemporaryNames kTemporaryNames = {".", ".tmp-"};

// The most a run waits for the turn of an output written in place, which another program
// may hold (another run, a save of a library, any reader with a lock).
constexpr int kTurnWaitMs = 3000;

// An output whose turn did not come: its message says so.
class InUseCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "output in use"; }
  std::string message(int) const override {
    return "the file is in use by another program (its turn did not come within " +
           std::to_string(kTurnWaitMs / 1000) + " s)";
  }
};

std::error_code Error(int error) { return std::error_code(error, std::generic_category()); }
std::error_code InUse() {
  static const InUseCategory inUse;
  return std::error_code(replace::kInUse, inUse);
}
std::error_code LastError() { return Error(errno); }

// Opens an output that is written as it is (a special file, or the open file its name
// stands for) with `flags`; -1 with errno set on failure.
int OpenAsItIs(const replace::Destination& destination, const std::string& name, int flags) {
  return destination.standsForOpenFile()
             ? open(name.c_str(), flags)
             : openat(destination.folder(), destination.leaf(), flags | O_NOFOLLOW);
}

// Makes `fd` the writer of an output written as it is, blocking, when it is the file
// found at staging (not one put at the name since); closes it otherwise. `regular` tells
// whether it is a regular file.
std::error_code AdoptAsFound(const replace::Destination& destination, replace::InPlaceWrite& writer, int fd,
                             bool* regular) {
  struct stat opened;
  std::error_code ec;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || fstat(fd, &opened) != 0)
    ec = LastError();
  else if (!replace::sameFile(opened, destination.status()))
    ec = Error(replace::kNameTaken);
  if (ec) {
    close(fd);
    return ec;
  }
  *regular = S_ISREG(opened.st_mode);
  writer.adopt(fd, *regular, true);
  return {};
}

// The saves of outputs: the folder is neither synced nor the data, as a compiler's outputs
// are not (a power cut after the run may leave an output empty or partly written); the
// temporary is named only when it is renamed.
replace::Settings OutputSaves() {
  replace::Settings settings;
  settings.names = kTemporaryNames;
  settings.newFileMode = 0666;
  settings.followLinks = true;
  settings.syncData = settings.syncFolder = false;
  settings.nameAtCommit = true;
  settings.turnWaitMs = kTurnWaitMs;
  return settings;
}

// The bytes the temporary holds, read through its descriptor.
std::error_code ReadBack(const replace::Temporary& temporary, std::string& bytes) {
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", temporary.fd());
  const int fd = open(self, O_RDONLY | O_CLOEXEC);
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

// The signals that interrupt a run.
sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, sig);
  return set;
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
  const sigset_t interrupts = Interrupts();
  pthread_sigmask(SIG_BLOCK, &interrupts, &saved_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void LetInterruptsThrough() {
  const sigset_t interrupts = Interrupts();
  pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
}

bool NameSameFile(const std::string& a, const std::string& b) {
  const FileId first = IdOf(a), second = IdOf(b);
  return first.known && second.known && !first.null && first.device == second.device &&
         first.inode == second.inode && first.leaf == second.leaf;
}

OutputFiles::Staged::Staged() : save(OutputSaves()) {}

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
    staged->save.inPlace().adopt(STDOUT_FILENO, false, false);
  } else if (std::error_code ec = StageFile(*staged)) {
    return Fail(*staged, ec);
  }
  staged_.push_back(std::move(staged));
  return {};
}

std::error_code OutputFiles::StageFile(Staged& staged) {
  replace::Replacement& save = staged.save;
  // The kernel follows the links: a loop, an unsearchable folder or a link it refuses to
  // follow is refused, as opening the name would be.
  replace::Way way;
  {
    // A temporary made under a name (where the folder takes no unnamed file) is removed
    // should the process be interrupted or end on a fatal error before Commit: it is on
    // the list of such files from the moment it has its name.
    InterruptsHeld held;
    way = save.prepare(staged.name.c_str());
    replace::Temporary& temporary = save.temporary();
    if (way == replace::Way::kReplace && temporary.name()[0] != '\0')
      llvm::sys::RemoveFileOnSignal(temporary.path());
  }
  switch (way) {
    case replace::Way::kReplace:
      return StageInTemporary(staged);
    case replace::Way::kInPlace:
      if (save.destination().exists()) return OpenInPlace(staged);
      staged.way = Way::kCreate;
      return {};
    case replace::Way::kRefused:
      return Error(save.error());
    case replace::Way::kFailed:
      break;
  }
  const replace::Destination& destination = save.destination();
  const bool asItIs = destination.exists() &&
                      (destination.standsForOpenFile() || !S_ISREG(destination.status().st_mode));
  if (!asItIs) return Error(save.error());
  if (S_ISDIR(destination.status().st_mode)) return std::make_error_code(std::errc::is_a_directory);
  return StageAsItIs(staged);
}

std::error_code OutputFiles::StageAsItIs(Staged& staged) {
  const replace::Destination& destination = staged.save.destination();
  // Opened as the write will open it, which checks every right the kernel asks for; not
  // waiting for a FIFO's reader, nor for a device. A name that stands for an open file is
  // opened as it is. Another user's FIFO in a sticky folder that others may write is
  // refused where the kernel would refuse to create it (fs.protected_fifos): an open that
  // creates nothing gets past the kernel's guard.
  if (!destination.standsForOpenFile() && replace::creatingOpenRefused(destination))
    return Error(EACCES);
  const int fd = OpenAsItIs(destination, staged.name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO && S_ISFIFO(destination.status().st_mode)) {
      staged.way = Way::kOpenLater;
      return {};
    }
    return LastError();  // a socket gives ENXIO
  }
  return AdoptAsFound(destination, staged.save.inPlace(), fd, &staged.regular);
}

std::error_code OutputFiles::OpenInPlace(Staged& staged) {
  staged.way = Way::kInPlace;
  staged.regular = true;
  if (int error = staged.save.openInPlace()) return Error(error);
  const int fd = staged.save.inPlace().fd();
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return LastError();
  return {};
}

std::error_code OutputFiles::StageInTemporary(Staged& staged) {
  replace::Temporary& temporary = staged.save.temporary();
  if (int error = replace::writeAll(temporary.fd(), staged.bytes.data(), staged.bytes.size(),
                                    nullptr))
    return Error(error);
  staged.way = Way::kReplace;
  // The temporary holds them now.
  std::string().swap(staged.bytes);
  return {};
}

std::error_code OutputFiles::Reserve(Staged& staged) {
  // Room for a file written in place, so that a full disk or a file size limit stops the
  // run before any output changes. A new file created in place is made (unnamed) here, to
  // take its room with the others.
  if (staged.way == Way::kCreate) {
    if (std::error_code ec = Create(staged)) return ec;
  } else if (staged.way != Way::kInPlace || !staged.regular) {
    return {};
  }
  return Error(staged.save.inPlace().reserve(staged.bytes.size()));
}

std::error_code OutputFiles::Create(Staged& staged) {
  const replace::Destination& destination = staged.save.destination();
  replace::InPlaceWrite& writer = staged.save.inPlace();
  // Made unnamed, it gets its name only once whole; a file created under its name (a
  // file system without unnamed files) is removed should the run be interrupted, from
  // the moment it has that name.
  InterruptsHeld held;
  // A new name is taken only if it is still free.
  if (int error = staged.save.openInPlace()) return Error(error);
  struct stat st;
  if (fstat(writer.fd(), &st) != 0) return LastError();
  staged.regular = true;
  staged.created = true;
  staged.device = st.st_dev;
  staged.inode = st.st_ino;
  if (!writer.createdUnnamed())
    llvm::sys::RemoveFileOnSignal(PathOf(destination, destination.leaf()));
  return {};
}

void OutputFiles::GiveBack(Staged& staged) {
  if (!staged.written) staged.save.inPlace().release();
}

std::error_code OutputFiles::WriteInPlace(Staged& staged) {
  const replace::Destination& destination = staged.save.destination();
  replace::InPlaceWrite& writer = staged.save.inPlace();
  if (staged.way == Way::kOpenLater) {
    // Waits for a FIFO's reader; only the FIFO staged is written.
    const int fd = OpenAsItIs(destination, staged.name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LastError();
    if (std::error_code ec = AdoptAsFound(destination, writer, fd, &staged.regular)) return ec;
  } else if (staged.way == Way::kInPlace) {
    // Its turn, taken only now and held only for its own write: no run holds one output
    // while it translates or writes another, so that two runs never wait for each other.
    // The name must still hold the file staged.
    if (int error = writer.takeTurn(destination, kTurnWaitMs))
      return error == replace::kInUse ? InUse() : Error(error);
  }
  // A new file is synced before it is named: a power cut leaves it whole or without a
  // name, never empty under it (in an append-only folder, only root could remove that).
  const int error = writer.write(staged.bytes.data(), staged.bytes.size(), staged.way == Way::kCreate);
  if (error != 0 && staged.regular) staged.partly = writer.changed() || staged.created;
  staged.written = error == 0;
  return Error(error);
}

std::error_code OutputFiles::Rename(Staged& staged) {
  replace::Temporary& temporary = staged.save.temporary();
  std::error_code ec;
  int error = 0;
  {
    // From the moment the temporary has a name (its link just before the rename, where it
    // had none) until it is renamed or removed, and off LLVM's list of files removed on a
    // signal where it was on it, a signal is held back: it then ends the run with the
    // output renamed, or as it was, and no temporary.
    InterruptsHeld held;
    const std::string named = temporary.path();
    error = temporary.commit(staged.save.destination(), replace::Hooks());
    // Only a folder that refuses the rename (one no longer writable, or append-only since)
    // is a reason to write in place, and only into the file found when the output was
    // staged: a new output is not created in place then, the run fails. Any other failed
    // step (an I/O error on the rename or the link, no room to link the temporary, a
    // failed close of it, a file mounted over the name) fails the run with the output as
    // it was.
    const bool refused = (error == EACCES || error == EPERM) && staged.save.destination().exists();
    if (refused) ec = ReadBack(temporary, staged.bytes);
    temporary.discard();
    if (!named.empty()) llvm::sys::DontRemoveFileOnSignal(named);
    if (!refused) {
      staged.written = error == 0;
      return Error(error);
    }
  }
  if (ec) return ec;
  // Another file at the name: the run fails for the reason the rename gave.
  if ((ec = OpenInPlace(staged))) return ec == Error(replace::kNameTaken) ? Error(error) : ec;
  // Room first, as for every output written in place: a full disk or a file size limit
  // stops the run with the file as it was.
  if ((ec = Reserve(staged))) return ec;
  return WriteInPlace(staged);
}

std::error_code OutputFiles::Commit() {
  changed_.clear();
  for (auto& staged : staged_)
    if (std::error_code ec = Reserve(*staged)) return Fail(*staged, ec);
  // What is written in place next: writing may still fail, renaming hardly does.
  for (auto& staged : staged_)
    if (staged->way != Way::kReplace)
      if (std::error_code ec = WriteInPlace(*staged)) return Fail(*staged, ec);
  for (auto& staged : staged_)
    if (staged->way == Way::kReplace)
      if (std::error_code ec = Rename(*staged)) return Fail(*staged, ec);
  for (auto& staged : staged_) Discard(*staged, /*keep=*/true);
  staged_.clear();
  return {};
}

std::error_code OutputFiles::Fail(Staged& failed, std::error_code ec) {
  failedName_ = failed.name;
  // Every output written before the failure, and the room taken for those not written
  // given back: they are as they were.
  changed_.clear();
  for (auto& staged : staged_) {
    if (staged->written && !staged->created) changed_.push_back(staged->name);
    GiveBack(*staged);
  }
  GiveBack(failed);
  // A file the run created and removes again is not left partly written.
  const bool created = failed.created;
  const bool left = Discard(failed);
  failedPartly_ = failed.partly && (!created || left);
  for (auto& staged : staged_) Discard(*staged);
  staged_.clear();
  return ec;
}

bool OutputFiles::Discard(Staged& staged, bool keep) {
  // Each file goes off LLVM's list of files removed on a signal as its name goes.
  InterruptsHeld held;
  replace::Temporary& temporary = staged.save.temporary();
  if (temporary.made() && temporary.name()[0] != '\0')
    llvm::sys::DontRemoveFileOnSignal(temporary.path());
  temporary.discard();
  bool left = false;
  if (staged.created) {
    // The file this run created, should the name still be it.
    const replace::Destination& destination = staged.save.destination();
    struct stat named;
    const bool ours = fstatat(destination.folder(), destination.leaf(), &named,
                              AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_dev == staged.device && named.st_ino == staged.inode;
    left = ours && (keep || unlinkat(destination.folder(), destination.leaf(), 0) != 0);
    llvm::sys::DontRemoveFileOnSignal(PathOf(destination, destination.leaf()));
    staged.created = false;
  }
  staged.save.inPlace().adopt(-1, false, false);
  return left;
}

}  // namespace ostrel
