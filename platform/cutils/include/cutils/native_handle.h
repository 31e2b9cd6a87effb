// A native handle: a small record of file descriptors followed by integers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define NATIVE_HANDLE_MAX_FDS 1024
#define NATIVE_HANDLE_MAX_INTS 1024

typedef struct native_handle {
    int version;  // sizeof(native_handle_t)
    int numFds;
    int numInts;
    int data[0];  // numFds descriptors, then numInts integers
} native_handle_t;

// A new handle with room for the given counts (each 0..1024), or null.
native_handle_t* native_handle_create(int numFds, int numInts);
// Frees the handle without closing its descriptors; 0, or -EINVAL for a bad handle.
int native_handle_delete(native_handle_t* h);
// Closes the handle's descriptors; 0, or -EINVAL for a bad handle.
int native_handle_close(const native_handle_t* h);
// A new handle with duplicated descriptors and the same integers, or null.
native_handle_t* native_handle_clone(const native_handle_t* h);

#ifdef __cplusplus
}
#endif
