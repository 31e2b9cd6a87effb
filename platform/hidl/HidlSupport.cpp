// hidl_string, hidl_handle, the instrumentor and the runtime's fatal check.
#include <hidl/HidlSupport.h>

#define LOG_TAG "HidlSupport"
#include <log/log.h>

#include <cstdlib>

namespace android {
namespace hardware {

namespace details {
// Logs the message through the Android log assert, which aborts the process, so a caller such as
// copyFrom never goes on with an oversized string.
void hidlFatal(const char* what) { __android_log_assert(nullptr, "HidlSupport", "%s", what); }
}  // namespace details

namespace {
// Every empty hidl_string points at this shared string, so c_str() never returns null and release
// never frees it.
const char kEmpty[] = "";
}

// Starts empty and non-owning. Every other constructor delegates here first, so copyFrom and
// moveFrom always find a valid state to release.
hidl_string::hidl_string() : mSize(0), mOwnsBuffer(false), mPad{} { mBuffer.ptr = kEmpty; }
hidl_string::~hidl_string() { release(); }
hidl_string::hidl_string(const char* s) : hidl_string() {
    // A null pointer leaves the string empty instead of passing null to strlen.
    if (s) copyFrom(s, strlen(s));
}
hidl_string::hidl_string(const char* s, size_t length) : hidl_string() { copyFrom(s, length); }
hidl_string::hidl_string(const std::string& s) : hidl_string() { copyFrom(s.data(), s.size()); }
hidl_string::hidl_string(const hidl_string& other) : hidl_string() { copyFrom(other.c_str(), other.size()); }
hidl_string::hidl_string(hidl_string&& other) noexcept : hidl_string() { moveFrom(other); }

hidl_string& hidl_string::operator=(const hidl_string& other) {
    if (this != &other) {
        // The copy is built before release, so this string stays unchanged if the allocation
        // throws.
        hidl_string tmp(other);
        release();
        moveFrom(tmp);
    }
    return *this;
}

hidl_string& hidl_string::operator=(hidl_string&& other) noexcept {
    if (this != &other) {
        release();
        moveFrom(other);
    }
    return *this;
}

hidl_string& hidl_string::operator=(const char* s) { return *this = hidl_string(s); }
hidl_string& hidl_string::operator=(const std::string& s) { return *this = hidl_string(s); }

// Allocates size + 1 bytes and adds a terminator, so "abc" with size 3 becomes a 4-byte owned
// buffer. Size 0 allocates nothing and leaves the string pointing at kEmpty.
void hidl_string::copyFrom(const char* data, size_t size) {
    if (size > UINT32_MAX) details::hidlFatal("hidl_string: size does not fit 32 bits");
    release();
    if (size == 0) return;
    char* buf = new char[size + 1];
    memcpy(buf, data, size);
    buf[size] = '\0';
    mBuffer.ptr = buf;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
}

// Takes the pointer and the ownership flag as they are and resets the source to empty, so only one
// object ever frees the buffer. Callers release this object first.
void hidl_string::moveFrom(hidl_string& other) {
    mBuffer.ptr = other.mBuffer.ptr;
    mSize = other.mSize;
    mOwnsBuffer = other.mOwnsBuffer;
    other.mBuffer.ptr = kEmpty;
    other.mSize = 0;
    other.mOwnsBuffer = false;
}

// Frees only a buffer this object allocated; external and moved-from buffers are left alone.
void hidl_string::release() {
    if (mOwnsBuffer) delete[] mBuffer.ptr;
    mBuffer.ptr = kEmpty;
    mSize = 0;
    mOwnsBuffer = false;
}

void hidl_string::clear() { release(); }

// Points at the caller's memory without taking ownership, so that memory must outlive this string.
// A null pointer gives an empty string whatever size says.
void hidl_string::setToExternal(const char* data, size_t size) {
    if (size > UINT32_MAX) details::hidlFatal("hidl_string: size does not fit 32 bits");
    release();
    mBuffer.ptr = data ? data : kEmpty;
    mSize = data ? static_cast<uint32_t>(size) : 0;
}

bool operator==(const hidl_string& a, const hidl_string& b) {
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
bool operator!=(const hidl_string& a, const hidl_string& b) { return !(a == b); }
// Converts both sides to std::string and compares them lexicographically, which copies both
// strings.
bool operator<(const hidl_string& a, const hidl_string& b) {
    return std::string(a) < std::string(b);
}
// A null C string never equals a hidl_string, not even an empty one. Otherwise the lengths must
// match before the bytes are compared.
bool operator==(const hidl_string& a, const char* b) { return b && strlen(b) == a.size() && memcmp(a.c_str(), b, a.size()) == 0; }
bool operator!=(const hidl_string& a, const char* b) { return !(a == b); }
bool operator==(const char* a, const hidl_string& b) { return b == a; }
bool operator!=(const char* a, const hidl_string& b) { return !(b == a); }
bool operator==(const hidl_string& a, const std::string& b) { return a.size() == b.size() && memcmp(a.c_str(), b.data(), a.size()) == 0; }
bool operator==(const std::string& a, const hidl_string& b) { return b == a; }

struct HidlStringAccess {
    static void layout() {
        // These asserts pin the byte offsets that clearReceivedOwnership depends on when it writes
        // byte 12 directly.
        static_assert(offsetof(hidl_string, mBuffer) == 0, "characters pointer first");
        static_assert(offsetof(hidl_string, mSize) == 8, "size at byte 8");
        static_assert(offsetof(hidl_string, mOwnsBuffer) == 12, "owns flag at byte 12");
    }
    // Clears only the owns flag: the buffer stays in use, but the destructor no longer frees it.
    static void disown(const hidl_string& s) { const_cast<hidl_string&>(s).mOwnsBuffer = false; }
};

namespace details {
void clearReceivedOwnership(const hidl_string& s) { HidlStringAccess::disown(s); }
void clearReceivedOwnership(const void* vecObject) {
    // The owns flag of a vector object is its byte 12, as for strings.
    static_cast<uint8_t*>(const_cast<void*>(vecObject))[12] = 0;
}
}  // namespace details

// --- hidl_handle

hidl_handle::hidl_handle() : mOwnsHandle(false), mPad{} { mHandle.ptr = nullptr; }
// Stores the pointer without owning it, so destruction neither closes nor deletes the handle.
hidl_handle::hidl_handle(const native_handle_t* handle) : hidl_handle() { mHandle.ptr = handle; }
// Delegating first leaves this object null and non-owning, so the assignment's freeHandle has
// nothing to close.
hidl_handle::hidl_handle(const hidl_handle& other) : hidl_handle() { *this = other; }
hidl_handle::hidl_handle(hidl_handle&& other) noexcept : hidl_handle() { *this = std::move(other); }
hidl_handle::~hidl_handle() { freeHandle(); }

hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
    if (this == &other) return *this;
    freeHandle();
    // An owning source is cloned, so each object closes its own copy. If the clone returns null,
    // this object ends null and non-owning. A non-owning source is shared as a plain pointer.
    if (other.mOwnsHandle && other.mHandle.ptr) {
        mHandle.ptr = native_handle_clone(other.mHandle.ptr);
        mOwnsHandle = mHandle.ptr != nullptr;
    } else {
        mHandle.ptr = other.mHandle.ptr;
    }
    return *this;
}

hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
    if (this == &other) return *this;
    freeHandle();
    mHandle.ptr = other.mHandle.ptr;
    mOwnsHandle = other.mOwnsHandle;
    other.mHandle.ptr = nullptr;
    other.mOwnsHandle = false;
    return *this;
}

hidl_handle& hidl_handle::operator=(const native_handle_t* handle) {
    freeHandle();
    mHandle.ptr = handle;
    return *this;
}

void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
    freeHandle();
    mHandle.ptr = handle;
    // Ownership is taken only for a non-null handle, so setTo(nullptr, true) leaves nothing to
    // free.
    mOwnsHandle = shouldOwn && handle != nullptr;
}

// An owned handle has its descriptors closed before the struct is deleted. In every case the
// object ends null and non-owning.
void hidl_handle::freeHandle() {
    if (mOwnsHandle && mHandle.ptr) {
        native_handle_t* h = const_cast<native_handle_t*>(mHandle.ptr);
        native_handle_close(h);
        native_handle_delete(h);
    }
    mHandle.ptr = nullptr;
    mOwnsHandle = false;
}

// --- instrumentor

namespace details {
HidlInstrumentor::HidlInstrumentor(const std::string& package, const std::string& insterface)
    : mInstrumentationLibPackage(package), mInterfaceName(insterface) {}
HidlInstrumentor::~HidlInstrumentor() = default;
// Only counts calls in mConfigured; the flag argument is ignored.
void HidlInstrumentor::configureInstrumentation(bool) { mConfigured.fetch_add(1); }
}  // namespace details

}  // namespace hardware
}  // namespace android
