/*
 * Forks a child that writes a file and is held at one of two halts. In the first, the child stops
 * where the writer calls stopWriterHere() and waits for SIGUSR1. In the second, the child is
 * killed by SIGXFSZ on reaching a file-size limit. A pipe tells the parent that a stopped child
 * has reached its halt. StoppedWriters tracks stopped pids: finish() lets one go on and checks its
 * result, and the destructor kills and reaps any left.
 */
#include <hostplatform/testing/HaltedWriters.h>

#include <hostplatform/testing/ChildProcess.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hostplatform {
namespace testing {

namespace {
// In a stopped child of startHaltedWriter(): where stopWriterHere() reports.
int gStoppedReport = -1;
// The signal that lets a stopped writer go on; blocked in its child from the start, so
// that it waits as pending until the writer asks for it.
constexpr int kGoOn = SIGUSR1;
}  // namespace

// Outside a stopped child the descriptor is -1, so the write fails and this returns at once.
// Inside one, the child sends one byte, then waits in sigwait for the blocked SIGUSR1, retrying on
// error.
void stopWriterHere() {
    if (write(gStoppedReport, "s", 1) == 1) {
        sigset_t goOn;
        sigemptyset(&goOn);
        sigaddset(&goOn, kGoOn);
        int signal = 0;
        while (sigwait(&goOn, &signal) != 0) {
        }
    }
}

// Returns the pid only when the halt was reached: either a stopped child reported within 60
// seconds, or the size-limited child died of SIGXFSZ, in which case it is already reaped.
// Otherwise returns -1; when the fork itself failed, its errno is restored.
pid_t startHaltedWriter(const HaltedWrite& job, Halt halt) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = job.newPidNamespace ? forkInNewPidNamespace() : fork();
    const int forkError = errno;
    if (pid == 0) {
        close(ready[0]);
        // Only a root child changes ids. Failing to change them exits with 126, which the parent
        // treats as the halt not being reached.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(job.gid) != 0 || setuid(job.uid) != 0))
            _exit(126);
        if (halt == Halt::kStopped) {
            sigset_t goOn;
            sigemptyset(&goOn);
            sigaddset(&goOn, kGoOn);
            // SIGUSR1 is blocked before the writer runs. A signal sent early then stays pending
            // for sigwait instead of ending the child by its default action.
            sigprocmask(SIG_BLOCK, &goOn, nullptr);
            gStoppedReport = ready[1];
            job.installStop();
        } else {
            // The core limit of 0 avoids a dump when SIGXFSZ kills the child. SIG_DFL makes
            // SIGXFSZ end the process even if an ignored disposition was inherited.
            const struct rlimit noCore = {0, 0}, limit = {job.fileSizeLimit, job.fileSizeLimit};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
        }
        _exit(job.write() ? 0 : 1);
    }
    // With the parent's write end closed, a child that exits without reporting makes the read
    // return 0, so it is not counted as stopped.
    close(ready[1]);
    bool there = false;
    if (pid > 0 && halt == Halt::kStopped) {
        struct pollfd wait = {ready[0], POLLIN, 0};
        char c;
        there = poll(&wait, 1, 60000) == 1 && read(ready[0], &c, 1) == 1;  // a hang guard only
        if (!there) kill(pid, SIGKILL);
    }
    int status = 0;
    // Reaps a stopped child just killed, or waits for the size-limited child to end and checks
    // that it died of SIGXFSZ.
    if (pid > 0 && !there) {
        there = waitpid(pid, &status, 0) == pid && halt == Halt::kFileSizeLimit && WIFSIGNALED(status) &&
                WTERMSIG(status) == SIGXFSZ;
    }
    close(ready[0]);
    if (pid < 0) errno = forkError;
    return there ? pid : -1;
}

StoppedWriters::~StoppedWriters() {
    while (!pids_.empty()) end(pids_.back());
}

pid_t StoppedWriters::add(pid_t pid) {
    if (pid > 0) pids_.push_back(pid);
    return pid;
}

// Removes every copy of the pid from the list, then kills and reaps it.
void StoppedWriters::end(pid_t pid) {
    pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Drops the pid first so the destructor will not kill it. Succeeds only if SIGUSR1 is delivered
// and the child exits with status 0.
bool StoppedWriters::finish(pid_t pid) {
    pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
    return kill(pid, kGoOn) == 0 && waitForChild(pid) == ChildResult::kTrue;
}

}  // namespace testing
}  // namespace hostplatform
