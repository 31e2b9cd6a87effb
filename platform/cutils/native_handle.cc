// Native handles: allocation, cloning and closing.
#include <cutils/native_handle.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Both counts must lie in 0..1024, which bounds the allocation size and every loop over data.
bool validCounts(int numFds, int numInts) {
    return numFds >= 0 && numInts >= 0 && numFds <= NATIVE_HANDLE_MAX_FDS &&
           numInts <= NATIVE_HANDLE_MAX_INTS;
}
// The version must equal the struct size, as create writes it, and the counts must still be in
// range; a null handle fails.
bool validHandle(const native_handle_t* h) {
    return h && h->version == static_cast<int>(sizeof(native_handle_t)) &&
           validCounts(h->numFds, h->numInts);
}
}  // namespace

extern "C" native_handle_t* native_handle_create(int numFds, int numInts) {
    if (!validCounts(numFds, numInts)) return nullptr;
    // Computed in size_t: 2 descriptors and 3 integers give the header plus 5 ints, and calloc
    // leaves every slot zero.
    size_t size = sizeof(native_handle_t) + sizeof(int) * (size_t(numFds) + size_t(numInts));
    auto* h = static_cast<native_handle_t*>(calloc(1, size));
    if (!h) return nullptr;
    h->version = sizeof(native_handle_t);
    h->numFds = numFds;
    h->numInts = numInts;
    return h;
}

extern "C" int native_handle_delete(native_handle_t* h) {
    // A null handle is a no-op with result 0, while a non-null one that fails validation gives
    // -EINVAL.
    if (!h) return 0;
    if (!validHandle(h)) return -EINVAL;
    free(h);
    return 0;
}

extern "C" int native_handle_close(const native_handle_t* h) {
    if (!h) return 0;
    if (!validHandle(h)) return -EINVAL;
    for (int i = 0; i < h->numFds; ++i) close(h->data[i]);
    return 0;
}

extern "C" native_handle_t* native_handle_clone(const native_handle_t* h) {
    if (!validHandle(h)) return nullptr;
    native_handle_t* c = native_handle_create(h->numFds, h->numInts);
    if (!c) return nullptr;
    for (int i = 0; i < h->numFds; ++i) {
        // Each copy is a new descriptor with close-on-exec set, at the lowest free number.
        c->data[i] = fcntl(h->data[i], F_DUPFD_CLOEXEC, 0);
        if (c->data[i] < 0) {
            // On failure the duplicates made so far are closed and the copy freed before null is
            // returned; the source handle is not touched.
            for (int j = 0; j < i; ++j) close(c->data[j]);
            free(c);
            return nullptr;
        }
    }
    for (int i = 0; i < h->numInts; ++i) c->data[h->numFds + i] = h->data[h->numFds + i];
    return c;
}
