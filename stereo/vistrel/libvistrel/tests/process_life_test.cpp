// The library over an app process's whole life: the thread it starts for the memory it
// keeps (none while nothing is kept, never left unjoined, never waited for where it is
// not, never started once the process exits), what a child keeps of what its parent
// kept, a process that may start no thread, and an exit() while other threads are in
// calls. Each case runs in a child process whose only thread is the one that runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <memory>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "Vistrel.h"
#include "buffer/ArenaReserve.h"
#include "meta/XmpWorker.h"

using stereo::ArenaReserve;
using stereo::BufferManager;
using stereo::XmpWorker;
namespace vt = stereo::testing;

namespace {

constexpr unsigned kChildSeconds = 120;  // a hang guard, far beyond what a case needs

// A photo the library captured with a depth map: every read parses its packets.
class ProcessLifeTest : public vt::ArenaTest {
protected:
    void SetUp() override {
        vt::CaptureInputs in = vt::exifFirstCaptureInputs();
        vt::writeFile(mPath, vt::capturePhoto(in, true));
        BufferManager::releaseAll();
        // The children start from nothing kept.
        ArenaReserve::dropAllKept();
    }

    // Reads the photo's depth record and releases the arena, as a client does; true when
    // the record was read.
    bool readOnce() const {
        std::unique_ptr<stereo::StereoDepthInfo> depth(stereo::Vistrel().readStereoDepthInfo(mPath));
        const bool read = depth != nullptr;
        depth.reset();
        BufferManager::releaseAll();
        return read;
    }

    // Reads a photo whose extended packet (a clear image of 1 MiB) is large enough for
    // the toolkit's work on it to run on a thread of the library's, and releases the
    // arena; true when the image was read.
    bool readLargeOnce() {
        const size_t size = size_t(1) << 20;
        if (mLargePath.empty()) {
            mLargePath = mDir.file("IMG_large.jpg");
            vt::writeFile(mLargePath, vt::photoWithClearImage(vt::pattern(size, 8)));
        }
        std::unique_ptr<stereo::GoogleStereoInfo> info(stereo::Vistrel().readGoogleStereoInfo(mLargePath));
        const bool read = info != nullptr && info->clearImage.size == size;
        info.reset();
        BufferManager::releaseAll();
        return read;
    }

    vt::TempDir mDir;
    const std::string mPath = mDir.file("IMG_1.jpg");
    std::string mLargePath;
};

// The threads of the calling child beside those it had when it began (the one that runs
// it, and a sanitizer's own).
class NewThreads {
public:
    int count() const { return vt::threadCount() - mAtFirst; }
    bool aloneAtFirst() const { return mAtFirst == 1; }

private:
    const int mAtFirst = vt::threadCount();
};

// ---- The library's thread ----

// Once nothing is kept, the process has no thread of the library's: an app that reads
// photos on one thread and gives back what it keeps (releaseAll() with nothing in use)
// has one thread again when the call returns, so that, for one, it may enter a user
// namespace of its own at once. Before, the library's thread lived on for the idle limit.
TEST_F(ProcessLifeTest, NoThreadOnceNothingIsKept) {
    EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                               [&] {
                                   const NewThreads threads;
                                   ArenaReserve::setIdleLimit(std::chrono::hours(1));
                                   for (int photo = 0; photo < 5; ++photo)
                                       if (!readOnce() || !readLargeOnce()) return 10;
                                   BufferManager::releaseAll();  // nothing in use: what was kept goes
                                   if (ArenaReserve::keptTotal() != 0) return 11;
                                   if (threads.count() != 0) return 12;
                                   // Refused with EINVAL to a process of several threads (a
                                   // sanitizer may have one of its own).
                                   if (threads.aloneAtFirst() && unshare(CLONE_NEWUSER) != 0 && errno == EINVAL)
                                       return 13;
                                   return 0;
                               }),
              "exit 0")
        << "11: memory still kept; 12: threads beside the app's; 13: unshare refused as to several threads";
}

// The thread ends by itself once what was kept has lain unused for the idle limit; the
// process then ends with _exit(), which runs no exit handler. No thread of the library's
// is left finished and unjoined: ThreadSanitizer reported a "thread leak" there (exit
// status 66).
TEST_F(ProcessLifeTest, AThreadThatEndedByItselfIsNotLeftUnjoinedAtExit) {
    EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                               [&] {
                                   const NewThreads threads;
                                   ArenaReserve::setIdleLimit(std::chrono::milliseconds(20));
                                   if (!readOnce()) return 10;
                                   const bool ended = vt::within(std::chrono::seconds(60), [&] {
                                       return ArenaReserve::keptTotal() == 0 && threads.count() == 0;
                                   });
                                   return ended ? 0 : 11;
                               }),
              "exit 0")
        << "11: the thread did not end; 66: a sanitizer's report";
}

// Whether every thread of the process but the calling one sleeps (the library's thread
// waits for its moment, past its start): a child made without fork handlers then finds
// no lock of the C library's, or of a sanitizer's runtime, held by a thread it lacks.
bool othersAsleep() {
    for (const auto& thread : vt::threads())
        if (thread.first != gettid() && vt::threadState(thread.first) != 'S') return false;
    return true;
}

// The child's part: ends with exit(), or with an alarm when that hangs.
int exitAtOnce(void*) {
    vt::noLeakCheckAtExit();
    alarm(30);
    exit(0);
}

// Children made without fork handlers, after reads that left the library's thread
// running in the parent: each ends with exit() at once. Before, the exit handler joined
// the parent's thread, which the child does not have, and waited for ever.
TEST_F(ProcessLifeTest, AChildMadeWithoutForkHandlersExitsAtOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime has a thread of its own, whose locks a child made without fork "
                    "handlers may find held for ever";
#endif
    struct Way {
        const char* name;
        pid_t (*make)();
    };
    static char stack[256 * 1024];
    const Way ways[] = {
        {"_Fork()", [] { return _Fork(); }},
        {"syscall(SYS_fork)", [] { return static_cast<pid_t>(syscall(SYS_fork)); }},
        {"clone()", [] { return clone(exitAtOnce, stack + sizeof stack, SIGCHLD, nullptr); }},
    };
    for (const Way& way : ways) {
        EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                                   [&] {
                                       const NewThreads threads;
                                       ArenaReserve::setIdleLimit(std::chrono::hours(1));
                                       if (!readOnce()) return 10;
                                       if (threads.count() != 1) return 11;  // the library's thread runs
                                       if (!vt::within(std::chrono::seconds(60), othersAsleep)) return 15;
                                       const pid_t child = way.make();
                                       if (child == 0) exitAtOnce(nullptr);
                                       int status = 0;
                                       if (child < 0 || waitpid(child, &status, 0) != child) return 12;
                                       if (WIFSIGNALED(status)) return 13;  // it hung
                                       return WEXITSTATUS(status) == 0 ? 0 : 14;
                                   }),
                  "exit 0")
            << way.name << " (13: the child hung in exit())";
    }
}

// Children made without fork handlers that call the library themselves: while the
// library's threads of the parent waited for work (the reserve's, the toolkit's
// workers), and while calls of the parent's other threads held every worker. The
// child's read of a large packet works, and once nothing is kept the child has no
// thread of the library's. Before, the child's first notice to a thread hung for ever
// (the condition still counted the parent's waiting thread), and the child counted the
// parent's holds as its own.
TEST_F(ProcessLifeTest, AChildMadeWithoutForkHandlersUsesTheLibraryAsItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime has a thread of its own, whose locks a child made without fork "
                    "handlers may find held for ever";
#endif
    for (const bool holdAll : {false, true}) {
        EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                                   [&] {
                                       ArenaReserve::setIdleLimit(std::chrono::hours(1));
                                       if (!readLargeOnce()) return 10;  // the threads wait for work
                                       std::vector<XmpWorker*> held;
                                       for (int i = 0; holdAll && i < XmpWorker::kMostWorkers; ++i)
                                           if (XmpWorker* worker = XmpWorker::hold()) held.push_back(worker);
                                       if (!vt::within(std::chrono::seconds(60), othersAsleep)) return 11;
                                       const pid_t child = static_cast<pid_t>(syscall(SYS_fork));
                                       if (child == 0) {
                                           vt::noLeakCheckAtExit();
                                           alarm(60);
                                           if (!readLargeOnce()) _exit(20);
                                           BufferManager::releaseAll();  // nothing in use: nothing is kept
                                           _exit(vt::threadCount() == 1 ? 0 : 21);
                                       }
                                       int status = 0;
                                       if (child < 0 || waitpid(child, &status, 0) != child) return 12;
                                       for (XmpWorker* worker : held) worker->release();
                                       if (WIFSIGNALED(status)) return 13;
                                       return WEXITSTATUS(status);
                                   }),
                  "exit 0")
            << (holdAll ? "every worker held by the parent's calls" : "the parent's threads waiting")
            << " (13: the child hung; 21: a thread of the library's left in the child)";
    }
}

// Runs `work`, once set, at the very end of the process's exit(), and ends the process
// with _exit() and what `work` returned. Made before the library's first call, so that
// it runs after the library's own exit handler and after the exit handlers and
// destructors of what the library loads or starts later (the XMP toolkit's copies, the
// MD5 of OpenSSL): a call there meets the state that a call on another thread meets
// at that moment of exit().
struct AtTheEndOfExit {
    std::function<int()> work;
    ~AtTheEndOfExit() {
        if (work) _exit(work());
    }
} gAtTheEndOfExit;

// A process that exits starts no thread of the library's, also when it forks while it
// exits. Before, the fork started the thread again in the exiting parent.
TEST_F(ProcessLifeTest, AProcessThatExitsStartsNoThread) {
    EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                               [&] {
                                   const NewThreads threads;
                                   ArenaReserve::setIdleLimit(std::chrono::hours(1));
                                   if (!readOnce()) return 10;
                                   gAtTheEndOfExit.work = [threads] {
                                       const pid_t child = fork();
                                       if (child == 0) _exit(0);
                                       waitpid(child, nullptr, 0);
                                       return threads.count() == 0 ? 0 : 20;
                                   };
                                   exit(1);
                               }),
              "exit 0")
        << "20: the library's thread ran again after the fork";
}

// Calls made while the process exits, after every exit handler and destructor but the
// oldest ones, work as before: a rewrite of the photo's depth record lands and reads
// back. Before, the rewrite's MD5 crashed in OpenSSL, which had cleaned up at exit.
TEST_F(ProcessLifeTest, CallsLateInExitWorkAsBefore) {
    EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                               [&] {
                                   const std::string path = mPath;
                                   // Whatever the calls below need, the process has used once.
                                   std::unique_ptr<stereo::StereoDepthInfo> depth(
                                       stereo::Vistrel().readStereoDepthInfo(path));
                                   if (!depth) return 10;
                                   stereo::Vistrel().writeStereoDepthInfo(path, *depth);
                                   BufferManager::releaseAll();
                                   gAtTheEndOfExit.work = [path] {
                                       std::unique_ptr<stereo::StereoDepthInfo> depth(
                                           stereo::Vistrel().readStereoDepthInfo(path));
                                       if (!depth) return 21;
                                       depth->touchCoordXLast = 77;
                                       stereo::Vistrel().writeStereoDepthInfo(path, *depth);
                                       depth.reset(stereo::Vistrel().readStereoDepthInfo(path));
                                       return depth && depth->touchCoordXLast == 77 ? 0 : 22;
                                   };
                                   exit(1);
                               }),
              "exit 0")
        << "21: the read failed; 22: the rewrite did not land";
}

// A child of fork() keeps nothing of what its parent kept for reuse beyond the idle
// limit, though it never calls the library: it has no thread to give it back. Before, it
// kept it for as long as it lived.
TEST_F(ProcessLifeTest, AForkedChildGivesBackWhatItsParentKept) {
    EXPECT_EQ(vt::inChildAlone(kChildSeconds,
                               [&] {
                                   ArenaReserve::setIdleLimit(std::chrono::milliseconds(200));
                                   const size_t before = ArenaReserve::systemBytes();
                                   if (!readOnce()) return 10;
                                   if (ArenaReserve::keptTotal() == 0) return 11;
                                   const pid_t child = fork();
                                   if (child == 0) {
                                       const bool given = vt::within(std::chrono::seconds(30), [&] {
                                           return ArenaReserve::keptTotal() == 0 &&
                                                  ArenaReserve::systemBytes() <= before;
                                       });
                                       _exit(given ? 0 : 30);
                                   }
                                   int status = 0;
                                   if (child < 0 || waitpid(child, &status, 0) != child) return 12;
                                   return WIFEXITED(status) ? WEXITSTATUS(status) : 13;
                               }),
              "exit 0")
        << "11: the parent kept nothing; 30: the child kept its parent's memory";
}

// Makes every new thread or process of the caller fail with EPERM, as a sandbox's system
// call filter may; false when the system has no such filter.
bool refuseClones() {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
    constexpr uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
    constexpr uint32_t kArch = AUDIT_ARCH_ARM;
#else
    return false;
#endif
#ifndef __NR_clone3
#define __NR_clone3 435
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Where no thread can be made, nothing of a read is kept past the call: there is no
// thread to give it back later. Before, it stayed for as long as the process lived
// without a further call.
TEST_F(ProcessLifeTest, WhereNoThreadCanStartNothingIsKeptPastTheCall) {
    const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
        ArenaReserve::setIdleLimit(std::chrono::hours(1));
        const size_t before = ArenaReserve::systemBytes();
        if (!refuseClones()) return 99;
        std::thread probe;  // the filter holds: no thread starts
        try {
            probe = std::thread([] {});
            probe.join();
            return 98;
        } catch (const std::system_error&) {
        }
        if (!readOnce()) return 10;
        if (ArenaReserve::keptTotal() != 0 || ArenaReserve::systemBytes() > before) return 40;
        if (!readOnce()) return 10;  // reads go on as before
        return ArenaReserve::keptTotal() == 0 ? 0 : 40;
    });
    if (outcome == "exit 99") GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(outcome, "exit 0") << "40: memory kept with no thread to give it back; 98: the filter let a thread start";
}

// ---- exit() while other threads are in calls ----

// Eight threads read the photo and release their arenas in a loop while the process's
// main thread calls exit(7): the process ends with status 7, whatever the threads were
// doing. Before, the library's static state was destroyed under the reads (the map of
// arenas, the path locks' registry): crashes and double frees in most exits, a
// sanitizer's report in every one.
TEST_F(ProcessLifeTest, ExitWhileThreadsReadEndsWithItsStatus) {
    constexpr int kThreads = 8;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer reports the first use of destroyed state: fewer exits show it.
    constexpr int kExits = 10;
#else
    constexpr int kExits = 40;
#endif
    std::map<std::string, int> failures;  // by how the process ended
    for (int round = 0; round < kExits; ++round) {
        const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
            std::atomic<int> reads{0}, wrong{0};
            for (int t = 0; t < kThreads; ++t)
                std::thread([&] {
                    for (;;) {
                        wrong += !readOnce();
                        ++reads;
                    }
                }).detach();
            // The threads are in their loops; the exit meets them wherever they are.
            if (!vt::within(std::chrono::seconds(60), [&] { return reads >= kThreads + round % kThreads; })) return 10;
            if (wrong != 0) return 11;
            exit(7);
        });
        if (outcome != "exit 7") ++failures[outcome];
    }
    std::string ends;
    for (const auto& end : failures) ends += " " + end.first + ": " + std::to_string(end.second) + ";";
    EXPECT_TRUE(failures.empty()) << "of " << kExits << " exits," << ends;
}

}  // namespace
