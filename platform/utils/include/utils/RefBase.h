// Reference counting of the platform: RefBase keeps a strong and a weak count.
//
// An object dies when its last strong reference goes (sp). Its weak block outlives it
// until the last weak reference goes (wp), so a wp can always ask whether the object is
// still alive and promote() to a strong reference when it is.
#pragma once

#include <utils/StrongPointer.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace android {

class RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    // Raises the strong count without the first-reference hook.
    void forceIncStrong(const void* id) const;
    int32_t getStrongCount() const;

    class weakref_type {
    public:
        RefBase* refBase() const;
        void incWeak(const void* id);
        void decWeak(const void* id);
        // Takes a strong reference when the object is still alive.
        bool attemptIncStrong(const void* id);
        int32_t getWeakCount() const;

    protected:
        weakref_type() = default;
        ~weakref_type() = default;
    };

    weakref_type* createWeak(const void* id) const;
    weakref_type* getWeakRefs() const;

protected:
    RefBase();
    virtual ~RefBase();

    enum { FIRST_INC_STRONG = 0x0001 };

    virtual void onFirstRef();
    virtual void onLastStrongRef(const void* id);
    virtual bool onIncStrongAttempted(uint32_t flags, const void* id);
    virtual void onLastWeakRef(const void* id);

private:
    friend class weakref_impl;
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

    class weakref_impl* const mRefs;
};

// wp<T>: a weak reference. Two wp are equal when they name the same object through the
// same weak block; they order by object address, then by weak block.
template <typename T>
class wp {
public:
    typedef typename RefBase::weakref_type weakref_type;

    wp() : m_ptr(nullptr), m_refs(nullptr) {}
    wp(std::nullptr_t) : wp() {}
    wp(T* other) : m_ptr(other), m_refs(other ? other->createWeak(this) : nullptr) {}
    wp(const wp<T>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
        if (m_refs) m_refs->incWeak(this);
    }
    wp(wp<T>&& other) noexcept : m_ptr(other.m_ptr), m_refs(other.m_refs) {
        other.m_ptr = nullptr;
        other.m_refs = nullptr;
    }
    wp(const sp<T>& other) : wp(other.get()) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    wp(U* other) : wp(static_cast<T*>(other)) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    wp(const sp<U>& other) : wp(static_cast<T*>(other.get())) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    wp(const wp<U>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) {
        if (m_refs) m_refs->incWeak(this);
    }
    ~wp() {
        if (m_refs) m_refs->decWeak(this);
    }

    wp& operator=(const wp<T>& other) {
        if (other.m_refs) other.m_refs->incWeak(this);
        if (m_refs) m_refs->decWeak(this);
        m_ptr = other.m_ptr;
        m_refs = other.m_refs;
        return *this;
    }
    wp& operator=(wp<T>&& other) noexcept {
        if (this != &other) {
            if (m_refs) m_refs->decWeak(this);
            m_ptr = other.m_ptr;
            m_refs = other.m_refs;
            other.m_ptr = nullptr;
            other.m_refs = nullptr;
        }
        return *this;
    }
    wp& operator=(T* other) { return *this = wp<T>(other); }
    wp& operator=(const sp<T>& other) { return *this = wp<T>(other); }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    wp& operator=(const sp<U>& other) {
        return *this = wp<T>(other);
    }
    wp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }

    // A strong reference to the object, or null when it has died.
    sp<T> promote() const {
        sp<T> result;
        if (m_ptr && m_refs->attemptIncStrong(&result)) result.force_set(m_ptr);
        return result;
    }

    void clear() {
        if (m_refs) m_refs->decWeak(this);
        m_ptr = nullptr;
        m_refs = nullptr;
    }

    // The address named, alive or not; never dereference it without promote().
    T* unsafe_get() const { return m_ptr; }
    weakref_type* get_refs() const { return m_refs; }

    template <typename U> bool operator==(const wp<U>& o) const { return m_ptr == o.m_ptr && m_refs == o.m_refs; }
    template <typename U> bool operator!=(const wp<U>& o) const { return !(*this == o); }
    template <typename U> bool operator<(const wp<U>& o) const {
        if (m_ptr != o.m_ptr) return std::less<const void*>()(m_ptr, o.m_ptr);
        return std::less<const void*>()(m_refs, o.m_refs);
    }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }

private:
    template <typename Y> friend class wp;
    T* m_ptr;
    weakref_type* m_refs;
};

// Base of the reference-counted objects of the light kind (no weak references).
template <typename T>
class LightRefBase {
public:
    LightRefBase() : mCount(0) {}
    void incStrong(const void*) const { mCount.fetch_add(1, std::memory_order_relaxed); }
    void decStrong(const void*) const {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete static_cast<const T*>(this);
        }
    }
    int32_t getStrongCount() const { return mCount.load(std::memory_order_relaxed); }

protected:
    ~LightRefBase() = default;

private:
    mutable std::atomic<int32_t> mCount;
};

}  // namespace android
