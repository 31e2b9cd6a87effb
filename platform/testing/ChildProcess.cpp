#include <hostplatform/testing/ChildProcess.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace hostplatform {
namespace testing {

namespace {

// Exit statuses of the child besides the body's 0 (true) and 1 (false).
constexpr int kRefusedStatus = 77;
constexpr int kAbnormalStatus = 78;

// The two 32-bit halves of the kernel's capability sets.
struct CapabilityData {
    __user_cap_data_struct half[_LINUX_CAPABILITY_U32S_3];
};

bool getCapabilities(CapabilityData* data) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data->half) == 0;
}

// Makes `set` the effective set; the permitted and inheritable sets stay as they are.
bool setEffectiveCapabilities(CapabilitySet set) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilityData data = {};
    if (!getCapabilities(&data)) return false;
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) data.half[i].effective = static_cast<uint32_t>(set >> (32 * i));
    return syscall(SYS_capset, &header, data.half) == 0;  // EPERM for one not permitted
}

[[noreturn]] void refuse(const char* call) {
    std::fprintf(stderr, "child setup: %s failed: %s\n", call, std::strerror(errno));
    _exit(kRefusedStatus);
}

// In the child: takes the user, group and capabilities of `setup`.
void takeCredentials(const ChildSetup& setup) {
    if (setup.changeIds) {
        if (setup.setEffectiveCapabilities && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) refuse("prctl(PR_SET_KEEPCAPS)");
        if (setgroups(0, nullptr) != 0) refuse("setgroups");
        if (setresgid(setup.gid, setup.gid, setup.gid) != 0) refuse("setresgid");
        if (setresuid(setup.uid, setup.uid, setup.uid) != 0) refuse("setresuid");
    }
    if (setup.setEffectiveCapabilities && !setEffectiveCapabilities(setup.effectiveCapabilities)) refuse("capset");
}

// The exit status of `pid` as the child reports it, waiting at most a minute.
int waitFor(pid_t pid) {
    int status = 0;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : kAbnormalStatus;
        if (got < 0 && errno != EINTR) return kAbnormalStatus;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return kAbnormalStatus;
}

}  // namespace

CapabilitySet permittedCapabilities() {
    CapabilityData data = {};
    if (!getCapabilities(&data)) return 0;
    CapabilitySet set = 0;
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) set |= CapabilitySet(data.half[i].permitted) << (32 * i);
    return set;
}

std::vector<WriterRights> writerRightsCases() {
    const CapabilitySet overrides = capabilityBit(CAP_DAC_OVERRIDE) | capabilityBit(CAP_FOWNER);
    return {
        {"another user with CAP_DAC_OVERRIDE, 0644", true, capabilityBit(CAP_DAC_OVERRIDE), 0644, true},
        {"root without CAP_DAC_OVERRIDE and CAP_FOWNER, 0444", false, permittedCapabilities() & ~overrides, 0444,
         false},
    };
}

ChildSetup writerSetup(const WriterRights& rights, uid_t uid, gid_t gid) {
    ChildSetup setup;
    setup.changeIds = rights.asUser;
    setup.uid = uid;
    setup.gid = gid;
    setup.setEffectiveCapabilities = true;
    setup.effectiveCapabilities = rights.capabilities;
    return setup;
}

pid_t forkInNewPidNamespace() {
    // The namespace the children of this thread go into is set aside for one fork, and
    // then set back to this process's own.
    const int own = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
    if (own < 0) return -1;
    pid_t pid = -1;
    if (unshare(CLONE_NEWPID) == 0) {
        pid = fork();
        if (pid != 0 && setns(own, CLONE_NEWPID) != 0) {
            std::perror("setns back to the own PID namespace");
            std::abort();  // every later child would go into a namespace whose first process is gone
        }
    }
    const int error = errno;
    close(own);
    errno = error;
    return pid;
}

ChildResult runInChild(const ChildSetup& setup, const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return ChildResult::kAbnormal;
    if (pid == 0) {
        if (setup.newPidNamespace) {
            // Only the children of the caller go into the new namespace.
            if (unshare(CLONE_NEWPID) != 0) refuse("unshare(CLONE_NEWPID)");
            const pid_t first = fork();
            if (first < 0) refuse("fork into the new PID namespace");
            if (first > 0) _exit(waitFor(first));
        }
        takeCredentials(setup);
        _exit(body() ? 0 : 1);
    }
    return waitForChild(pid);
}

ChildResult waitForChild(pid_t pid) {
    switch (waitFor(pid)) {
        case 0:
            return ChildResult::kTrue;
        case 1:
            return ChildResult::kFalse;
        case kRefusedStatus:
            return ChildResult::kRefused;
        default:
            return ChildResult::kAbnormal;
    }
}

}  // namespace testing
}  // namespace hostplatform
