// Value types of the HIDL runtime: strings, vectors, arrays and handles with the 16-byte
// layouts that travel in parcels, death recipients, and the instrumentor base.
#pragma once

#include <cutils/native_handle.h>
#include <utils/RefBase.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

namespace details {
// Ends the process with a message (the runtime's fatal check).
[[noreturn]] void hidlFatal(const char* what);
}  // namespace details

// A string: a pointer in a 64-bit slot, the length, and whether the object owns the
// characters. Copies are deep. The characters always end with a NUL.
class hidl_string {
public:
    hidl_string();
    ~hidl_string();
    hidl_string(const char* s);  // null gives the empty string
    hidl_string(const char* s, size_t length);
    hidl_string(const std::string& s);
    hidl_string(const hidl_string& other);
    hidl_string(hidl_string&& other) noexcept;

    hidl_string& operator=(const hidl_string& other);
    hidl_string& operator=(hidl_string&& other) noexcept;
    hidl_string& operator=(const char* s);
    hidl_string& operator=(const std::string& s);

    const char* c_str() const { return mBuffer.ptr; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    operator std::string() const { return std::string(mBuffer.ptr, mSize); }

    void clear();
    // Refers to characters owned elsewhere (which must end with a NUL at data[size]).
    void setToExternal(const char* data, size_t size);

    // Offset of the pointer slot, the parent offset of the characters in a parcel.
    static constexpr size_t kOffsetOfBuffer = 0;

private:
    friend struct HidlStringAccess;
    void copyFrom(const char* data, size_t size);
    void moveFrom(hidl_string& other);
    void release();

    union Pointer {
        const char* ptr;
        uint64_t pad;
    } mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
    [[maybe_unused]] uint8_t mPad[3];
};

bool operator==(const hidl_string& a, const hidl_string& b);
bool operator!=(const hidl_string& a, const hidl_string& b);
bool operator<(const hidl_string& a, const hidl_string& b);
bool operator==(const hidl_string& a, const char* b);
bool operator!=(const hidl_string& a, const char* b);
bool operator==(const char* a, const hidl_string& b);
bool operator!=(const char* a, const hidl_string& b);
bool operator==(const hidl_string& a, const std::string& b);
bool operator==(const std::string& a, const hidl_string& b);

// A vector: a pointer in a 64-bit slot, the element count, and whether the object owns
// the elements. Copies are deep; an empty vector owns no storage.
template <typename T>
class hidl_vec {
public:
    hidl_vec() : mSize(0), mOwnsBuffer(false), mPad{} { mBuffer.ptr = nullptr; }
    explicit hidl_vec(size_t size) : hidl_vec() { resize(size); }
    hidl_vec(std::initializer_list<T> list) : hidl_vec() { assign(list.begin(), list.size()); }
    hidl_vec(const std::vector<T>& v) : hidl_vec() { assign(v.data(), v.size()); }
    template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
    hidl_vec(It first, It last) : hidl_vec() {
        std::vector<T> tmp(first, last);
        assign(tmp.data(), tmp.size());
    }
    hidl_vec(const hidl_vec& other) : hidl_vec() { assign(other.data(), other.size()); }
    hidl_vec(hidl_vec&& other) noexcept : hidl_vec() { moveFrom(other); }
    ~hidl_vec() { release(); }

    hidl_vec& operator=(const hidl_vec& other) {
        if (this != &other) {
            hidl_vec tmp(other);
            release();
            moveFrom(tmp);
        }
        return *this;
    }
    hidl_vec& operator=(hidl_vec&& other) noexcept {
        if (this != &other) {
            release();
            moveFrom(other);
        }
        return *this;
    }
    hidl_vec& operator=(const std::vector<T>& v) { return *this = hidl_vec(v); }

    // Refers to elements owned elsewhere, or takes them over when shouldOwn (they must
    // then come from new T[]).
    void setToExternal(T* data, size_t size, bool shouldOwn = false) {
        if (size > UINT32_MAX) details::hidlFatal("hidl_vec: size does not fit 32 bits");
        release();
        mBuffer.ptr = data;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = shouldOwn;
    }

    T* data() { return mBuffer.ptr; }
    const T* data() const { return mBuffer.ptr; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& operator[](size_t i) { return mBuffer.ptr[i]; }
    const T& operator[](size_t i) const { return mBuffer.ptr[i]; }
    T* begin() { return mBuffer.ptr; }
    T* end() { return mBuffer.ptr + mSize; }
    const T* begin() const { return mBuffer.ptr; }
    const T* end() const { return mBuffer.ptr + mSize; }

    void resize(size_t size) {
        if (size > UINT32_MAX) details::hidlFatal("hidl_vec: size does not fit 32 bits");
        if (size == 0) {
            release();
            return;
        }
        T* fresh = new T[size]();
        for (size_t i = 0; i < std::min<size_t>(size, mSize); ++i) fresh[i] = std::move(mBuffer.ptr[i]);
        release();
        mBuffer.ptr = fresh;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    static constexpr size_t kOffsetOfBuffer = 0;

private:
    template <typename U> friend struct HidlVecAccess;

    void assign(const T* data, size_t size) {
        if (size == 0) return;
        resize(size);
        for (size_t i = 0; i < size; ++i) mBuffer.ptr[i] = data[i];
    }
    void moveFrom(hidl_vec& other) {
        mBuffer.ptr = other.mBuffer.ptr;
        mSize = other.mSize;
        mOwnsBuffer = other.mOwnsBuffer;
        other.mBuffer.ptr = nullptr;
        other.mSize = 0;
        other.mOwnsBuffer = false;
    }
    void release() {
        if (mOwnsBuffer) delete[] mBuffer.ptr;
        mBuffer.ptr = nullptr;
        mSize = 0;
        mOwnsBuffer = false;
    }

    union Pointer {
        T* ptr;
        uint64_t pad;
    } mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
    [[maybe_unused]] uint8_t mPad[3];
};

template <typename T>
bool operator==(const hidl_vec<T>& a, const hidl_vec<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <typename T>
bool operator!=(const hidl_vec<T>& a, const hidl_vec<T>& b) { return !(a == b); }

// A fixed-size array, laid out as a plain array.
template <typename T, size_t SIZE>
struct hidl_array {
    hidl_array() : mBuffer{} {}
    hidl_array(const T (&source)[SIZE]) { std::copy(source, source + SIZE, mBuffer); }

    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    T& operator[](size_t i) { return mBuffer[i]; }
    const T& operator[](size_t i) const { return mBuffer[i]; }
    static constexpr size_t size() { return SIZE; }
    bool operator==(const hidl_array& o) const { return std::equal(mBuffer, mBuffer + SIZE, o.mBuffer); }
    bool operator!=(const hidl_array& o) const { return !(*this == o); }

    T mBuffer[SIZE];
};

// A native handle, referred to and by default not owned. A copy of an owning handle
// owns a clone.
class hidl_handle {
public:
    hidl_handle();
    hidl_handle(const native_handle_t* handle);  // not owned
    hidl_handle(const hidl_handle& other);
    hidl_handle(hidl_handle&& other) noexcept;
    ~hidl_handle();
    hidl_handle& operator=(const hidl_handle& other);
    hidl_handle& operator=(hidl_handle&& other) noexcept;
    hidl_handle& operator=(const native_handle_t* handle);

    void setTo(native_handle_t* handle, bool shouldOwn = false);
    const native_handle_t* getNativeHandle() const { return mHandle.ptr; }
    const native_handle_t* operator->() const { return mHandle.ptr; }
    operator const native_handle_t*() const { return mHandle.ptr; }

private:
    void freeHandle();

    union Pointer {
        const native_handle_t* ptr;
        uint64_t pad;
    } mHandle;
    bool mOwnsHandle;
    [[maybe_unused]] uint8_t mPad[7];
};

static_assert(sizeof(hidl_string) == 16, "hidl_string travels as 16 bytes");
static_assert(sizeof(hidl_vec<int32_t>) == 16, "hidl_vec travels as 16 bytes");
static_assert(alignof(hidl_vec<int32_t>) == 8, "");
static_assert(sizeof(hidl_handle) == 16, "hidl_handle travels as 16 bytes");

// Told when the process of a service it was linked to dies.
struct hidl_death_recipient : public virtual RefBase {
    virtual void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

namespace details {

// Base of proxies, stubs and passthrough wrappers; on the host it counts how often the
// instrumentation is reconfigured.
class HidlInstrumentor {
public:
    HidlInstrumentor(const std::string& package, const std::string& insterface);
    virtual ~HidlInstrumentor();

    void configureInstrumentation(bool log = true);
    uint32_t instrumentationConfigureCount() const { return mConfigured.load(); }
    const std::string& instrumentationPackage() const { return mInstrumentationLibPackage; }
    const std::string& instrumentationInterface() const { return mInterfaceName; }

protected:
    std::string mInstrumentationLibPackage;
    std::string mInterfaceName;

private:
    std::atomic<uint32_t> mConfigured{0};
};

}  // namespace details
}  // namespace hardware
}  // namespace android
