#include "util/ProcessIdentity.h"

#include <atomic>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace stereo {

namespace {

// The identity lies in a page that the kernel gives every child as zeros
// (MADV_WIPEONFORK), so a child finds none and takes a new one. Numbers are handed out
// from a counter in ordinary memory, which a child inherits: a child's number is higher
// than any its memory holds already. Where the kernel keeps no such page (before Linux
// 4.14), the process id stands in for it.
struct IdentityPage {
    std::atomic<uint64_t>* identity = nullptr;  // null: process ids stand in

    IdentityPage() {
        const long size = sysconf(_SC_PAGESIZE);
        void* page = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        if (madvise(page, static_cast<size_t>(size), MADV_WIPEONFORK) != 0) {
            munmap(page, static_cast<size_t>(size));
            return;
        }
        identity = new (page) std::atomic<uint64_t>(0);
    }
};

std::atomic<uint64_t> gLastIdentity{0};

}  // namespace

uint64_t ProcessIdentity::current() noexcept {
    static const IdentityPage page;  // never unmapped: threads may ask while the process exits
    if (page.identity == nullptr) return (uint64_t(1) << 32) | static_cast<uint32_t>(getpid());
    uint64_t identity = page.identity->load(std::memory_order_acquire);
    if (identity != 0) return identity;
    const uint64_t fresh = gLastIdentity.fetch_add(1) + 1;
    // Another thread of a new process may have taken one first.
    return page.identity->compare_exchange_strong(identity, fresh, std::memory_order_acq_rel) ? fresh : identity;
}

}  // namespace stereo
