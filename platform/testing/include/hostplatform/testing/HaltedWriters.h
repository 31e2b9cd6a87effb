// Writers halted in child processes at a step of their write (as a rule between creating
// their temporary file and renaming it over the file they replace): stopped there until
// the test kills them or lets them go on, or killed by the file size limit while they
// write. What a killed one leaves behind is what a writer that ends there leaves. Link
// host_halted_writers into the test program.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <vector>

namespace hostplatform {
namespace testing {

// How a writer started by startHaltedWriter() ends before it renames its temporary file.
enum class Halt {
    kStopped,        // it waits before the rename until it is killed or let go on
    kFileSizeLimit,  // SIGXFSZ, at its default, kills it while it writes the temporary
};

// A write to run in a child process, and what halts it.
struct HaltedWrite {
    // The user and group the child becomes when this process is root.
    uid_t uid = 0;
    gid_t gid = 0;
    // The child is the first process of a PID namespace of its own (see
    // forkInNewPidNamespace()); the pid returned is its pid here.
    bool newPidNamespace = false;
    // For Halt::kStopped: installs, in the child, the writer's hook at the step where it
    // is to stop (before its rename, say); the hook calls stopWriterHere().
    std::function<void()> installStop;
    // For Halt::kFileSizeLimit: the child's file size limit in bytes, less than the write
    // writes.
    rlim_t fileSizeLimit = 0;
    // The write itself: true when it succeeded.
    std::function<bool()> write;
};

// Runs `job.write` in a child process of the user `job` names, and returns once the child
// has got where `halt` says: its pid, or -1 when it did not get there (with the fork's
// errno when it could not fork: EPERM when the kernel refused the PID namespace). A stopped child lives until it is killed
// (see StoppedWriters); the other one is already reaped.
pid_t startHaltedWriter(const HaltedWrite& job, Halt halt);

// For the hook that HaltedWrite::installStop installs: tells the parent that the
// writer got there, then waits until it is killed or let go on. It takes nothing, so that a plain
// function or a lambda without captures can be a C hook too; outside a stopped child of
// startHaltedWriter() it returns at once.
void stopWriterHere();

// Stopped writers of a test: each is killed and reaped by end(), or let go on by
// finish(), or killed at the latest when the test ends, however it ends.
class StoppedWriters {
public:
    StoppedWriters() = default;
    ~StoppedWriters();
    StoppedWriters(const StoppedWriters&) = delete;
    StoppedWriters& operator=(const StoppedWriters&) = delete;

    // Keeps `pid` when it is a child's (startHaltedWriter()'s -1 is not); returns it.
    pid_t add(pid_t pid);
    void end(pid_t pid);
    // Lets the writer go on past its hook to the end of its write, and reaps it: true when
    // its write succeeded.
    bool finish(pid_t pid);

private:
    std::vector<pid_t> pids_;
};

}  // namespace testing
}  // namespace hostplatform
