/*
 * Provides the tests' file, buffer and process helpers: a self-removing temporary directory,
 * whole-file reads and writes, repeatable byte patterns and StereoBuffer views, and ways to run a
 * body in a forked child and report how it ended. The child runners share waitFor and waitWithin,
 * which turn a wait status into "exit N" or "signal N", and an alarm's SIGALRM into "still running
 * after N s" when a deadline was set. The /proc readers report on the calling process's threads.
 * The namespace and user helpers set up a child with its own PID numbering or with lower
 * privilege.
 */
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <iterator>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {
// LeakSanitizer reads this flag through __lsan_is_turned_off at exit; only noLeakCheckAtExit sets
// it.
bool gNoLeakCheckAtExit = false;
}  // namespace

// LeakSanitizer asks the program whether to check at exit.
extern "C" int __lsan_is_turned_off() { return gNoLeakCheckAtExit ? 1 : 0; }

namespace stereo {
namespace testing {

void noLeakCheckAtExit() { gNoLeakCheckAtExit = true; }

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place, hence
    // the writable &templ[0].
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vistrel-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    mPath = templ;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory's contents before the directory, so each remove() meets an
    // emptied directory, and FTW_PHYS removes symbolic links without following them. A failed
    // remove returns nonzero, which stops the walk; the result is ignored.
    nftw(
        mPath.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list.
    if (DIR* dir = opendir(mPath.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The check comes after the write, so a failure to open and a failure to write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    // Seed 0 starts at 12345 rather than at zero, a state that xorshift never leaves; each byte is
    // the low byte of the state after one step.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x);
    }
    return out;
}

// The view does not own the bytes; their count is cast to the uint32_t size StereoBuffer holds.
StereoBuffer view(Bytes& bytes) { return StereoBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())); }

StereoBuffer view(const std::string& text) {
    return StereoBuffer(reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), static_cast<uint32_t>(text.size()));
}

Bytes copy(const StereoBuffer& buffer) {
    // An empty view gives an empty vector without reading its data pointer.
    return buffer.isEmpty() ? Bytes() : Bytes(buffer.data, buffer.data + buffer.size);
}

namespace {

// How a child process ended, after waiting for it.
std::string waitFor(pid_t pid) {
    int status = 0;
    pid_t got;
    // The wait is retried when a signal interrupts it.
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got != pid) return "lost the child";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Waits for the child `pid`, which an alarm ends after `deadlineSeconds` (0: none).
std::string waitWithin(pid_t pid, unsigned deadlineSeconds) {
    const std::string outcome = waitFor(pid);
    // With a deadline set, any SIGALRM death is reported as the alarm, including one the body
    // raised itself.
    if (deadlineSeconds > 0 && outcome == "signal " + std::to_string(SIGALRM))
        return "still running after " + std::to_string(deadlineSeconds) + " s";
    return outcome;
}

// Sets the calling child's alarm, which ends it after `deadlineSeconds` (0: none).
void setDeadline(unsigned deadlineSeconds) {
    if (deadlineSeconds == 0) return;
    // Restoring the default action makes the alarm end the child even when the parent installed a
    // SIGALRM handler.
    signal(SIGALRM, SIG_DFL);
    alarm(deadlineSeconds);
}

// Runs `body` in a child process on a thread with `stackSize` bytes of stack (0: the
// default) and waits for it; a child still running after `deadlineSeconds` (0: no
// limit) is ended by its alarm.
std::string runInChild(const std::function<bool()>& body, size_t stackSize, unsigned deadlineSeconds) {
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        // These are statics because pthread_create needs a captureless lambda that converts to a
        // function pointer; after fork they belong to this child alone.
        static const std::function<bool()>* work = nullptr;
        static bool result = false;
        work = &body;
        setDeadline(deadlineSeconds);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        if (stackSize > 0) pthread_attr_setstacksize(&attr, stackSize);
        pthread_t thread;
        if (pthread_create(&thread, &attr, [](void*) -> void* {
                result = (*work)();
                return nullptr;
            }, nullptr) != 0)
            _exit(2);
        pthread_join(thread, nullptr);
        _exit(result ? 0 : 1);
    }
    return waitWithin(pid, deadlineSeconds);
}

}  // namespace

std::string onSmallStackInChild(const std::function<bool()>& body) { return runInChild(body, 1 << 20, 0); }

std::string inChildWithin(unsigned seconds, const std::function<bool()>& body) { return runInChild(body, 0, seconds); }

std::string inChildAlone(unsigned seconds, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        setDeadline(seconds);
        _exit(body());
    }
    return waitWithin(pid, seconds);
}

int threadCount() { return static_cast<int>(threads().size()); }

std::vector<std::pair<pid_t, std::string>> threads() {
    std::vector<std::pair<pid_t, std::string>> found;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::string name;
            // getline drops the newline that ends the comm file; the thread id is the directory's
            // name.
            std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
            found.emplace_back(static_cast<pid_t>(atoi(e->d_name)), name);
        }
        closedir(dir);
    }
    return found;
}

char threadState(pid_t tid) {
    std::string stat;
    std::getline(std::ifstream("/proc/self/task/" + std::to_string(tid) + "/stat"), stat);
    // The line reads "tid (name) state ...", and a name may hold ')', so the last ')' is sought.
    // In "12 (a) b) S" the last ')' is at 8 and the state 'S' at 10.
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

bool within(std::chrono::seconds limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before any sleep, so one that already holds returns true at once;
    // after that it is polled every 10 ms until the deadline passes.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string inOwnPidNamespace(const std::function<int(bool ownNamespace)>& body) {
    int report[2];
    // The pipe carries the outcome text from the namespace's first process, the only one that
    // waits for the worker.
    if (pipe(report) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return "fork failed";
    }
    if (pid == 0) {
        // The namespace takes in this process's next child only; a user namespace of its
        // own gives an unprivileged process the right to make one.
        close(report[0]);
        const bool own = unshare(CLONE_NEWPID) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0;
        const pid_t first = fork();
        if (first == 0) {
            // The namespace's first process ignores the signals it sends itself (an abort
            // among them), so `body` runs in a child of it; both end with this process.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const pid_t worker = fork();
            if (worker == 0) {
                close(report[1]);
                _exit(body(own));
            }
            const std::string outcome = worker < 0 ? "fork failed" : waitFor(worker);
            const bool sent = write(report[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
            _exit(sent ? 0 : 1);
        }
        close(report[1]);
        if (first > 0) waitFor(first);
        _exit(0);
    }
    close(report[1]);
    std::string outcome;
    char chunk[64];
    // Reads until end of file, which comes once every write end is closed: this process closed its
    // own, and each child closes its end or exits. An error other than EINTR stops the read.
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) != 0;) {
        if (n > 0) outcome.append(chunk, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(report[0]);
    // Reaps the direct child, which exits after waiting for its own child; an empty report means
    // the first process never wrote.
    waitFor(pid);
    return outcome.empty() ? "lost the child" : outcome;
}

bool steerNextThreadId(pid_t id) {
    // The kernel hands out the id after the last one written, so asking for 100 writes "99"; ids
    // below 2 would need a last id below 1 and are refused.
    if (id < 2) return false;
    const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string last = std::to_string(id - 1);
    const bool set = write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
    close(fd);
    return set;
}

bool unprivilegedUser(uid_t* uid, gid_t* gid) {
    // Without root there is no privilege to drop, so the current effective ids are used.
    if (geteuid() != 0) {
        *uid = geteuid();
        *gid = getegid();
        return true;
    }
    const struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return false;
    *uid = nobody->pw_uid;
    *gid = nobody->pw_gid;
    return true;
}

bool asUnprivilegedUser(const std::function<bool()>& body) {
    uid_t uid;
    gid_t gid;
    if (!unprivilegedUser(&uid, &gid)) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups and the group id are dropped before the user id, since once the user id is no
        // longer root those calls would fail; a failed drop exits 2, which is reported as false.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(2);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    // A failed fork gives false without waiting, and so does any end other than exit 0.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing
}  // namespace stereo
