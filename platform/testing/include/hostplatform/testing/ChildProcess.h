// A test's body run in a child process that first becomes what the test needs: another
// user, a given set of capabilities, the first process of a PID namespace of its own.
// Each is set with the kernel's own calls, and a setup the kernel refuses is reported
// apart, so that the test can skip. Link host_child_process into the test program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace hostplatform {
namespace testing {

// A set of capabilities: bit 1 << CAP_* for each (<linux/capability.h>).
using CapabilitySet = uint64_t;

constexpr CapabilitySet capabilityBit(int capability) { return CapabilitySet(1) << capability; }

// The capabilities this process may take (its permitted set); 0 when it cannot tell.
CapabilitySet permittedCapabilities();

// What the child becomes before it runs the body, in this order.
struct ChildSetup {
    // The body runs as the first process of a new PID namespace, where no process of
    // this one is seen (needs CAP_SYS_ADMIN).
    bool newPidNamespace = false;
    // It becomes this user and group, with no supplementary groups (needs root).
    bool changeIds = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // It has exactly these capabilities in effect, of those it may take (its permitted
    // set, which stays as it is: with changeIds, the one it had before).
    bool setEffectiveCapabilities = false;
    CapabilitySet effectiveCapabilities = 0;
};

enum class ChildResult {
    kTrue,      // the body returned true
    kFalse,     // the body returned false
    kRefused,   // the kernel refused the setup (the child said which call on stderr)
    kAbnormal,  // the child was killed, or had not ended after a minute (a hang guard)
};

// Forks a child that takes `setup` and runs `body`; returns how it ended.
ChildResult runInChild(const ChildSetup& setup, const std::function<bool()>& body);

// The two writers for whom the kernel's answer to a write differs from access(W_OK),
// which asks for the real ids: another user given CAP_DAC_OVERRIDE, who may write
// root's 0644 file, and root without CAP_DAC_OVERRIDE and CAP_FOWNER, who may not write
// its own 0444 file. Both libraries that rewrite files check them alike.
struct WriterRights {
    const char* name;
    bool asUser;  // else as root
    CapabilitySet capabilities;
    mode_t mode;   // of the root-owned file
    bool writes;   // the write goes through (in place: another user owns the file)
};
std::vector<WriterRights> writerRightsCases();

// The setup of the child that writes as `rights` says; `uid` and `gid` name the other
// user.
ChildSetup writerSetup(const WriterRights& rights, uid_t uid, gid_t gid);

// Forks a child that is the first process of a PID namespace of its own, as fork() does
// (0 in the child, its pid here in the parent, -1 with errno when the kernel refuses the
// namespace, which needs CAP_SYS_ADMIN). The child stays a child of this process: kill()
// and waitpid() reach it, and when it dies its namespace goes with it.
pid_t forkInNewPidNamespace();

// Waits for the child `pid` of this process, which exits with 0 for true and 1 for
// false: how it ended. After a minute it is killed (a hang guard only).
ChildResult waitForChild(pid_t pid);

}  // namespace testing
}  // namespace hostplatform
