// Reference counts of RefBase.
//
// The weak block carries both counts. A strong reference also holds one weak count, so
// the block lives at least as long as the object. The object is deleted when the strong
// count falls to zero; the block when the weak count does. An object that never had a
// strong reference is deleted with its last weak reference.
#include <utils/RefBase.h>

#include <cstdlib>

namespace android {

namespace {
constexpr int32_t kInitialStrong = 1 << 28;
}

class weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase* base) : mStrong(kInitialStrong), mWeak(0), mBase(base) {}

    std::atomic<int32_t> mStrong;
    std::atomic<int32_t> mWeak;
    RefBase* const mBase;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    // An object destroyed without ever holding a strong reference (for example one that
    // lived on the stack) frees its block here, unless weak references still need it.
    int32_t strong = mRefs->mStrong.load(std::memory_order_relaxed);
    if (strong == kInitialStrong) {
        if (mRefs->mWeak.load(std::memory_order_relaxed) == 0) delete mRefs;
    }
}

void RefBase::incStrong(const void* id) const {
    mRefs->incWeak(id);
    int32_t c = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c != kInitialStrong) return;
    mRefs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::forceIncStrong(const void* id) const {
    mRefs->incWeak(id);
    int32_t c = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c == kInitialStrong) mRefs->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
}

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    // acq_rel rather than a release and a fence: race detectors do not follow fences.
    int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    if (c <= 0 || c == kInitialStrong) abort();  // more releases than references
    if (c == 1) {
        const_cast<RefBase*>(this)->onLastStrongRef(id);
        delete this;
    }
    // The weak count held by the strong reference; may free the block.
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const {
    int32_t c = mRefs->mStrong.load(std::memory_order_relaxed);
    return c >= kInitialStrong ? c - kInitialStrong : c;
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void*) {}
bool RefBase::onIncStrongAttempted(uint32_t flags, const void*) { return (flags & FIRST_INC_STRONG) != 0; }
void RefBase::onLastWeakRef(const void*) {}

RefBase* RefBase::weakref_type::refBase() const { return static_cast<const weakref_impl*>(this)->mBase; }

void RefBase::weakref_type::incWeak(const void*) {
    static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void* id) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
    if (c <= 0) abort();
    if (c != 1) return;
    if (impl->mStrong.load(std::memory_order_relaxed) == kInitialStrong) {
        // Never strongly referenced: the last weak reference owns the object.
        impl->mBase->onLastWeakRef(id);
        delete impl->mBase;  // its destructor frees the block (weak count is zero)
    } else {
        delete impl;
    }
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    incWeak(id);
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t cur = impl->mStrong.load(std::memory_order_relaxed);
    while (cur > 0 && cur != kInitialStrong) {
        if (impl->mStrong.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) return true;
    }
    if (cur != kInitialStrong || !impl->mBase->onIncStrongAttempted(RefBase::FIRST_INC_STRONG, id)) {
        decWeak(id);
        return false;
    }
    // First strong reference, taken through a weak one.
    cur = impl->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (cur == kInitialStrong) {
        impl->mStrong.fetch_sub(kInitialStrong, std::memory_order_relaxed);
        impl->mBase->onFirstRef();
    } else if (cur <= 0) {
        // Lost a race with the release of the object's only strong reference.
        impl->mStrong.fetch_sub(1, std::memory_order_relaxed);
        decWeak(id);
        return false;
    }
    return true;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

}  // namespace android
