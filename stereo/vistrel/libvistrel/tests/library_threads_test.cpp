// Work that the library's own threads do for a caller behaves as if the caller's thread
// did it: what the work throws reaches the caller and the worker lives on, a cancelled
// caller is cancelled only once its call has returned, the work runs at no lower
// priority and on no fewer processors than the caller's thread, whichever thread first
// started the library's threads, a fault on a thread of the library's reaches the app's
// handler, fork() does not wait for work under way, and a child whose parent is PID 1
// ends at once. Each case runs in a child process of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "PhotoFixtures.h"
#include "TempDir.h"
#include "TestingHooks.h"
#include "Vistrel.h"
#include "buffer/ArenaReserve.h"
#include "meta/XmpWorker.h"

using stereo::ArenaReserve;
using stereo::BufferManager;
using stereo::XmpWorker;
namespace vt = stereo::testing;

namespace {

constexpr unsigned kChildSeconds = 120;  // a hang guard, far beyond what a case needs
constexpr size_t kClearImage = size_t(1) << 20;

// A flag that one thread sets and another waits for, with a bound that only a hang
// reaches.
class Signal {
public:
    void set() {
        std::lock_guard<std::mutex> guard(mLock);
        mSet = true;
        mChanged.notify_all();
    }
    // False when it was not set within a minute.
    bool await() {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::seconds(60), [this] { return mSet; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mSet = false;
};

// How a thread is scheduled, as the kernel has it now.
struct Scheduling {
    int policy = SCHED_OTHER;
    int priority = 0;  // of the real-time policies
    int nice = 0;
    cpu_set_t cpus;

    static Scheduling of(pid_t tid) {
        Scheduling s;
        s.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        sched_getparam(tid, &param);
        s.priority = param.sched_priority;
        errno = 0;
        s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        CPU_ZERO(&s.cpus);
        sched_getaffinity(tid, sizeof s.cpus, &s.cpus);
        return s;
    }

    // Whether a thread so scheduled runs at a lower priority than one scheduled as
    // `other`, or on fewer of the processors that `other` may run on.
    bool below(const Scheduling& other) const {
        cpu_set_t both;
        CPU_AND(&both, &cpus, &other.cpus);
        if (!CPU_EQUAL(&both, &other.cpus)) return true;
        const auto kind = [](int policy) {
            switch (policy) {
                case SCHED_IDLE: return 0;
                case SCHED_BATCH: return 1;
                case SCHED_OTHER: return 2;
                default: return 3;  // real-time
            }
        };
        if (kind(policy) != kind(other.policy)) return kind(policy) < kind(other.policy);
        return kind(policy) == 3 ? priority < other.priority : kind(policy) > 0 && nice > other.nice;
    }

    std::string text() const {
        std::ostringstream out;
        out << "policy " << policy << " priority " << priority << " nice " << nice << " cpus " << CPU_COUNT(&cpus);
        return out.str();
    }
};

// The signals that the thread `tid` blocks, as /proc shows them.
uint64_t blockedSignals(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

class LibraryThreadsTest : public vt::ArenaTest {
protected:
    void SetUp() override { vt::writeFile(gPath = mDir.file("IMG_large.jpg"), vt::photoWithClearImage(image())); }

    static const vt::Bytes& image() {
        static const vt::Bytes clear = vt::pattern(kClearImage, 8);
        return clear;
    }

    // Reads the clear image of the photo, whose packet is large enough for the toolkit's
    // work on it to run on a worker, and releases the arena; true when it was read whole.
    static bool readLarge() {
        std::unique_ptr<stereo::GoogleStereoInfo> info(stereo::Vistrel().readGoogleStereoInfo(gPath));
        const bool read = info != nullptr && info->clearImage.size == kClearImage &&
                          memcmp(info->clearImage.data, image().data(), kClearImage) == 0;
        info.reset();
        BufferManager::releaseAll();
        return read;
    }

    // The library's threads wait for work for as long as a case takes.
    static void keepThreads() {
        XmpWorker::setIdleLimit(std::chrono::hours(1));
        ArenaReserve::setIdleLimit(std::chrono::hours(1));
    }

    vt::TempDir mDir;
    static std::string gPath;
};

std::string LibraryThreadsTest::gPath;

// ---- What a worker's task throws ----

// A failed allocation in the toolkit's work on a worker (as a process with no memory left
// meets it) reaches the caller as the std::bad_alloc it would have met on its own thread;
// the worker lives on and serves the next read. Before, the exception ended the process
// ("terminate called after throwing an instance of 'std::bad_alloc'", SIGABRT).
TEST_F(LibraryThreadsTest, WhatATaskThrowsReachesItsCallerAndTheWorkerLivesOn) {
    const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
        keepThreads();
        std::atomic<pid_t> worker{0};
        std::atomic<bool> fail{false};
        vt::setWorkerTaskHook([&](pid_t) {
            worker = gettid();
            if (fail.exchange(false)) throw std::bad_alloc();
        });
        if (!readLarge()) return 10;
        const pid_t first = worker.exchange(0);
        if (first == 0) return 11;  // no worker ran the work
        fail = true;
        bool threw = false;
        try {
            readLarge();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        BufferManager::releaseAll();
        if (!threw) return 12;
        worker = 0;
        if (!readLarge()) return 13;
        return worker == first ? 0 : 14;
    });
    EXPECT_EQ(outcome, "exit 0") << "signal 6: the exception ended the process; 12: the caller saw no std::bad_alloc; "
                                    "14: another thread served the next read";
}

// ---- Cancellation ----

// A thread cancelled while a worker runs the toolkit's work of its read is cancelled
// once the read has returned (the library's calls are not cancellation points), with
// the whole image read; the reads of other threads afterwards are right. Before, the
// thread was cancelled in its wait for the worker, which then went on writing into the
// thread's unwound stack (a crash in 6 of 8 runs).
TEST_F(LibraryThreadsTest, ACancelledCallerIsCancelledOnceItsCallReturns) {
    const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
            keepThreads();
            struct Reader {
                std::atomic<pid_t> tid{0};
                std::atomic<bool> returned{false};
                std::atomic<bool> read{false};
            } reader;
            Signal working, cancelled;
            std::atomic<bool> first{true};
            vt::setWorkerTaskHook([&](pid_t caller) {
                if (caller != reader.tid || !first.exchange(false)) return;
                working.set();
                cancelled.await();
            });
            pthread_t thread;
            pthread_create(&thread, nullptr,
                           [](void* r) -> void* {
                               Reader& reader = *static_cast<Reader*>(r);
                               reader.tid = gettid();
                               reader.read = readLarge();
                               reader.returned = true;
                               for (;;) pthread_testcancel();
                           },
                           &reader);
            if (!working.await()) return 10;
            pthread_cancel(thread);
            cancelled.set();
            void* result = nullptr;
            pthread_join(thread, &result);
            if (result != PTHREAD_CANCELED) return 11;
            if (!reader.returned) return 12;
            if (!reader.read) return 13;
            for (int i = 0; i < 3; ++i)
                if (!readLarge()) return 14;
            return 0;
    });
    EXPECT_EQ(outcome, "exit 0")
        << "12: cancelled inside the call; 13: its read was wrong; 14: a later read was wrong; a signal: a crash";
}

// ---- Priority and processors ----

// Ways in which an app lowers a thread of its own (a loader at background priority, a
// prefetcher at the lowest, a thread pinned to one processor), each the calling
// thread's.
struct Lowering {
    const char* name;
    bool (*apply)();
};

int lastProcessor() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cpus)) last = cpu;
    return last;
}

bool pinToOne() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(lastProcessor(), &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

const Lowering kLowerings[] = {
    {"nice 19", [] { return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) == 0; }},
    {"SCHED_IDLE",
     [] {
         const sched_param param{};
         return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
     }},
    {"SCHED_BATCH at nice 10",
     [] {
         const sched_param param{};
         return sched_setscheduler(0, SCHED_BATCH, &param) == 0 &&
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) == 0;
     }},
    {"pinned to one processor", pinToOne},
    {"nice 10, pinned to one processor",
     [] { return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) == 0 && pinToOne(); }},
};

// The first large read of the process comes from a thread that the app lowered; then
// the main thread (nice 0, every processor) reads and gives back its arena. Every piece
// of the toolkit's work done for the main thread on a worker ran at its priority or
// above and on all of its processors, and some did run on a worker; the reserve's thread
// runs so too once the main thread gave memory back to it. Before, the first thread's
// scheduling was that of the threads the library started, for every thread they served
// (the main thread's reads took 3.5 to 26 s instead of half a second beside a busy
// thread on the starter's processor, and minutes beside busy threads where the starter
// ran at the lowest priority).
TEST_F(LibraryThreadsTest, WorkRunsAtTheCallersPriorityOnItsProcessorsWhoeverStartedTheThreads) {
    for (const Lowering& lowering : kLowerings) {
        const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
                keepThreads();
                const pid_t main = gettid();
                std::mutex lock;
                int served = 0;
                std::string below;
                vt::setWorkerTaskHook([&](pid_t caller) {
                    if (caller != main) return;
                    const Scheduling worker = Scheduling::of(gettid());
                    std::lock_guard<std::mutex> guard(lock);
                    ++served;
                    if (worker.below(Scheduling::of(main))) below = worker.text();
                });
                bool lowered = false, read = false;
                std::thread([&] {
                    lowered = lowering.apply();
                    read = readLarge();
                }).join();
                if (!lowered) return 9;
                if (!read) return 10;
                for (int i = 0; i < 2; ++i)
                    if (!readLarge()) return 11;
                if (served == 0) return 12;
                if (!below.empty()) {
                    ADD_FAILURE() << lowering.name << ": a worker ran at " << below;
                    return 13;
                }
                for (const auto& thread : vt::threads())
                    if (thread.second == "vistrel-reserve" &&
                        Scheduling::of(thread.first).below(Scheduling::of(main))) {
                        ADD_FAILURE() << lowering.name << ": the reserve's thread runs at "
                                      << Scheduling::of(thread.first).text();
                        return 14;
                    }
                return 0;
        });
        EXPECT_EQ(outcome, "exit 0")
            << lowering.name << " (12: the main thread's work ran on no worker; 13: on a worker scheduled below it; "
                                "14: the reserve's thread is scheduled below it)";
    }
}

// The number of workers follows the processors the process may run on, not those of the
// thread that first needed one: with a first read from a thread pinned to one
// processor, as many workers take holds as the process has processors (at least 2, at
// most 8). Before, that first thread's affinity fixed the number at 2 for good.
TEST_F(LibraryThreadsTest, TheWorkersAreAsManyAsTheProcessorsOfTheProcess) {
    const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
            keepThreads();
            bool read = false;
            std::thread([&] { read = pinToOne() && readLarge(); }).join();
            if (!read) return 10;
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            sched_getaffinity(0, sizeof cpus, &cpus);
            const size_t expected =
                std::clamp<size_t>(CPU_COUNT(&cpus), 2, XmpWorker::kMostWorkers);
            std::vector<XmpWorker*> held;
            for (int i = 0; i < XmpWorker::kMostWorkers + 1; ++i)
                if (XmpWorker* worker = XmpWorker::hold()) held.push_back(worker);
            const std::set<XmpWorker*> distinct(held.begin(), held.end());
            for (XmpWorker* worker : held) worker->release();
            return distinct.size() == expected ? 0 : 20 + static_cast<int>(distinct.size());
    });
    EXPECT_EQ(outcome, "exit 0")
        << "20 + the number of workers that took holds";
}

// ---- Signals ----

// The library's threads block the signals that an app waits for on threads of its own,
// and leave the fault signals to the app: a fault on a worker runs the app's handler.
// Before, they blocked every signal, and a fault there ended the process with the
// signal's default action, without the app's crash handler.
TEST_F(LibraryThreadsTest, FaultsOnTheLibrarysThreadsReachTheAppsHandler) {
    const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
            keepThreads();
            if (!readLarge()) return 10;  // a worker and the reserve's thread run
            // Each waits for work, past its start (a thread is made with every signal
            // blocked, and takes the mask it was given as it starts).
            const auto asleep = [] {
                for (const auto& thread : vt::threads())
                    if (thread.second.rfind("vistrel-", 0) == 0 && vt::threadState(thread.first) != 'S') return false;
                return true;
            };
            if (!vt::within(std::chrono::seconds(60), asleep)) return 9;
            int library = 0;
            for (const auto& thread : vt::threads()) {
                if (thread.second.rfind("vistrel-", 0) != 0) continue;
                ++library;
                const uint64_t blocked = blockedSignals(thread.first);
                const auto isBlocked = [blocked](int signal) {
                    return (blocked >> (signal - 1) & 1) != 0;
                };
                for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
                    if (isBlocked(fault)) return 20 + fault;
                for (int waited : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2,
                                   SIGALRM, SIGPIPE, SIGRTMIN, SIGRTMAX})
                    if (!isBlocked(waited)) return 60 + waited - (waited >= SIGRTMIN ? 20 : 0);
            }
            if (library < 2) return 11;
            // A fault in the toolkit's work on a worker: a write to a page
            // that may not be written.
            static void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            struct sigaction crash {};
            crash.sa_handler = [](int) { _exit(42); };
            sigaction(SIGSEGV, &crash, nullptr);
            vt::setWorkerTaskHook([](pid_t) { *static_cast<volatile int*>(page) = 1; });
            readLarge();
            return 12;
    });
    EXPECT_EQ(outcome, "exit 42")
        << "20 + a fault signal the library's thread blocks; 60 + a signal it leaves to itself; "
           "signal 11: the fault bypassed the app's handler";
}

// ---- fork() ----

// A fork() while a worker runs the toolkit's work for another thread returns without
// waiting for that work. Before, the fork's handler joined the worker, so the fork
// waited for the parse under way (seconds for a large photo; here it would have waited
// until the work was let go after a minute).
TEST_F(LibraryThreadsTest, ForkDoesNotWaitForWorkUnderWay) {
    const std::string outcome = vt::inChildAlone(kChildSeconds, [&] {
            keepThreads();
            std::atomic<pid_t> reader{0};
            std::atomic<bool> first{true}, waited{false};
            Signal working, forked;
            vt::setWorkerTaskHook([&](pid_t caller) {
                if (caller != reader || !first.exchange(false)) return;
                working.set();
                waited = !forked.await();
            });
            bool read = false;
            std::thread thread([&] {
                reader = gettid();
                read = readLarge();
            });
            if (!working.await()) return 10;
            const pid_t child = fork();
            if (child == 0) _exit(0);
            forked.set();
            thread.join();
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 11;
            if (waited) return 12;
            return read ? 0 : 13;
    });
    EXPECT_EQ(outcome, "exit 0")
        << "12: the fork waited for the worker's work; 13: the read was wrong";
}

// ---- A child of a process of id 1 ----

// Ends the process with `status` when it still runs `seconds` from now (the first process
// of a PID namespace ignores the signals whose action is the default).
void endWithin(unsigned seconds, int status) {
    static int sStatus;
    sStatus = status;
    struct sigaction late {};
    late.sa_handler = [](int) { _exit(sStatus); };
    sigaction(SIGALRM, &late, nullptr);
    alarm(seconds);
}

// The grandchild's part: ends with exit(), or with status 14 when that still runs after
// 30 s.
int exitAtOnce(void*) {
    vt::noLeakCheckAtExit();
    endWithin(30, 14);
    exit(0);
}

// The first process of a PID namespace (a container's init) runs the library's threads
// and makes a child in a PID namespace of its own, whose id is 1 as well, without fork
// handlers: the child's exit() ends it at once. Before, the child took its parent's
// threads for its own (the same process id) and waited for ever to join them.
TEST_F(LibraryThreadsTest, AChildOfAProcessOfIdOneExitsAtOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime has a thread of its own, whose locks a child made without fork "
                    "handlers may find held for ever";
#endif
    const std::string outcome = vt::inOwnPidNamespace([&](bool own) {
        // This process may make PID namespaces: its next child is the first of a new one.
        if (!own || unshare(CLONE_NEWPID) != 0) return 99;
        const pid_t init = fork();
        if (init == 0) {
            endWithin(kChildSeconds, 15);
            if (getpid() != 1) _exit(98);
            keepThreads();
            if (!readLarge()) _exit(10);
            static char stack[256 * 1024];
            const pid_t child = clone(exitAtOnce, stack + sizeof stack, CLONE_NEWPID | SIGCHLD, nullptr);
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child) _exit(11);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 12);
        }
        int status = 0;
        if (init < 0 || waitpid(init, &status, 0) != init) return 97;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 96;
    });
    if (outcome == "exit 99") GTEST_SKIP() << "no PID namespace of this process's own here";
    EXPECT_EQ(outcome, "exit 0") << "14: the child still ran its exit() after 30 s";
}

}  // namespace
