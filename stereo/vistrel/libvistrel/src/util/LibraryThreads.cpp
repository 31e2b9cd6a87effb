#include "util/LibraryThreads.h"

#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

#include "util/LibraryThread.h"

namespace stereo {

namespace {

// Keeps the library loaded for the life of the process: a thread of its own may run its
// code at any time.
void keepLibraryLoaded() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

LibraryThreads& LibraryThreads::instance() {
    static LibraryThreads* threads = new LibraryThreads();
    return *threads;
}

LibraryThreads::LibraryThreads() {
    // Made at the first LibraryThread, with no lock of an owner held.
    keepLibraryLoaded();
    // Each thread that the handler before a fork took knows it (and only those are let
    // go after it: another thread may add one meanwhile), in the reverse order.
    pthread_atfork([] { instance().each(&LibraryThread::beforeFork, false); },
                   [] { instance().each(&LibraryThread::afterForkInParent, true); },
                   [] { instance().each(&LibraryThread::afterForkInChild, true); });
    atexit([] {
        instance().mExiting.store(true, std::memory_order_release);
        instance().each(&LibraryThread::atExit, false);
    });
}

bool LibraryThreads::add(LibraryThread* thread) {
    for (std::atomic<LibraryThread*>& place : mThreads) {
        LibraryThread* none = nullptr;
        if (place.compare_exchange_strong(none, thread)) return true;
    }
    return false;
}

void LibraryThreads::each(void (LibraryThread::*step)(), bool reverse) {
    int count = 0;
    while (count < kMost && mThreads[count].load() != nullptr) ++count;
    for (int i = 0; i < count; ++i) (mThreads[reverse ? count - 1 - i : i].load()->*step)();
}

}  // namespace stereo
