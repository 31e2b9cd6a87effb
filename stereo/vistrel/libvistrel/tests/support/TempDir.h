// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "BufferManager.h"

namespace stereo {
namespace testing {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }
    // Names in the directory (not recursive), sorted.
    std::vector<std::string> list() const;

private:
    std::string mPath;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes bytesOf(const std::string& text);
// `size` bytes of a repeatable pattern.
Bytes pattern(size_t size, uint32_t seed);
// A view of the bytes, and the bytes of a view.
StereoBuffer view(Bytes& bytes);
// A view of a text's characters (without the terminating NUL); the text stays the owner.
StereoBuffer view(const std::string& text);
Bytes copy(const StereoBuffer& buffer);

// Runs `body` in a child process on a thread with a 1 MiB stack (common on Android);
// "exit 0" when it returned true, else how the child ended (a crash included).
std::string onSmallStackInChild(const std::function<bool()>& body);
// Runs `body` in a child process and waits at most `seconds` for it: "exit 0" when it
// returned true in time, "still running after <seconds> s" when it had not returned
// (the child is then ended), else how the child ended. A hang guard, not a measurement.
std::string inChildWithin(unsigned seconds, const std::function<bool()>& body);
// Runs `body` on the only thread of a child process and ends the child with _exit() and
// what `body` returned (unless `body` ends the process itself); waits at most `seconds`
// for it. Returns "exit N", "signal N", or "still running after <seconds> s".
std::string inChildAlone(unsigned seconds, const std::function<int()>& body);
// The number of threads of the calling process, from the kernel.
int threadCount();
// The threads of the calling process, from the kernel: each one's id and name (as
// /proc/self/task/TID/comm has it).
std::vector<std::pair<pid_t, std::string>> threads();
// The state of the calling process's thread `tid` ('R' running, 'S' asleep, ...), from
// the kernel; '?' when it does not say.
char threadState(pid_t tid);
// Waits up to `limit` for `condition`, looking every few milliseconds; false when it
// did not come.
bool within(std::chrono::seconds limit, const std::function<bool()>& condition);

// Turns off LeakSanitizer's check at the calling process's exit: for a child made
// without fork handlers, whose threads the check cannot stop (it would wait for ever),
// and whose leaks are not what it tests.
void noLeakCheckAtExit();

// Runs `body` in a child process of a PID namespace of its own (where ids start low and
// the next id can be chosen, see steerNextThreadId) when this process may make one (as
// root, or in a user namespace of its own), else in an ordinary child process; `body`
// learns which. Returns "exit N" with N what `body` returned, else how the child ended
// ("signal N").
std::string inOwnPidNamespace(const std::function<int(bool ownNamespace)>& body);
// Makes `id` the next id that the kernel hands out in the caller's PID namespace, when it
// is free; false when the kernel refuses. Only for a namespace of the caller's own (in
// the system's namespace it would steer every process of the machine).
bool steerNextThreadId(pid_t id);

// The user that asUnprivilegedUser() runs as: "nobody" when this process is root (false
// when there is no such user), otherwise this process's own user, which has no privilege
// to drop.
bool unprivilegedUser(uid_t* uid, gid_t* gid);
// Runs `body` in a child process as unprivilegedUser(); true when it returned true.
bool asUnprivilegedUser(const std::function<bool()>& body);

// Releases the test thread's arena after every test.
class ArenaTest : public ::testing::Test {
protected:
    void TearDown() override { BufferManager::releaseAll(); }
};

}  // namespace testing
}  // namespace stereo
