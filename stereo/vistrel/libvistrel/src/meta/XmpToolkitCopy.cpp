#include "meta/XmpToolkitCopy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace stereo {

namespace {

// The loader's last error; it has none to tell when the call was refused before the
// loader tried.
std::string loaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "refused";
}

// Where the dynamic loader finds `file`; empty, with `why`, when it does not.
std::string pathOf(const char* file, std::string* why) {
    // A library the process has loaded already stays as it is; otherwise it is loaded
    // for the look-up only (into the process's namespace, where nothing uses it) and
    // let go again.
    void* handle = dlopen(file, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) handle = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        *why = loaderError();
        return std::string();
    }
    struct link_map* map = nullptr;
    std::string path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) path = map->l_name;
    dlclose(handle);
    if (path.empty()) *why = "no path for " + std::string(file);
    return path;
}

bool copyAll(int from, int to) {
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = read(from, chunk.data(), chunk.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// The name under which the loader opens the memory file `*copy`: one that names no
// library loaded before. The loader knows a library by the name it was loaded under
// first, and takes a later load under that name for the same library: a copy loaded
// before stays open for this reason, but the app may have closed its descriptor, whose
// number may now be the new file's. The new file then gets another number. Empty (and
// `*copy` closed) when no number is free.
std::string freeName(int* copy) {
    for (int tries = 0; tries < 16; ++tries) {
        const std::string name = "/proc/self/fd/" + std::to_string(*copy);
        void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (loaded == nullptr) return name;
        dlclose(loaded);
        const int other = fcntl(*copy, F_DUPFD_CLOEXEC, *copy + 1);
        close(*copy);
        *copy = other;
        if (other < 0) break;
    }
    if (*copy >= 0) close(*copy);
    *copy = -1;
    return std::string();
}

// Loads the library `file` from a copy of its file in memory: the loader takes a file
// of another identity for another library, with state of its own. The copy stays open
// for the life of the process, so that its descriptor's number, which names it, is not
// given to another file while this process runs (see freeName).
void* loadFileCopy(const char* file, std::string* why) {
    const std::string path = pathOf(file, why);
    if (path.empty()) return nullptr;
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        *why = path + ": " + strerror(errno);
        return nullptr;
    }
    // A kernel that makes memory files without execute rights by default gives them
    // when asked; an older one does not know the flag.
    int copy = memfd_create("vistrel-xmp-toolkit", MFD_CLOEXEC | MFD_EXEC);
    if (copy < 0 && errno == EINVAL) copy = memfd_create("vistrel-xmp-toolkit", MFD_CLOEXEC);
    if (copy < 0) {
        *why = std::string("memfd_create: ") + strerror(errno);
        close(source);
        return nullptr;
    }
    const bool copied = copyAll(source, copy);
    close(source);
    if (!copied) {
        *why = "copy of " + path + ": " + strerror(errno);
        close(copy);
        return nullptr;
    }
    const std::string name = freeName(&copy);
    if (name.empty()) {
        *why = "no free name for the copy";
        return nullptr;
    }
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *why = loaderError();
        close(copy);
    }
    return handle;
}

// Loads the library `file` into a link-map namespace of its own, with its own copies of
// the C and C++ libraries. That C library's allocator cannot grow its heap the usual way
// there and by default maps and unmaps every block of 128 KiB or more, which the
// toolkit's values of photos often are: it keeps such blocks in its heap instead, as
// the process's allocator learns to.
void* loadInNamespace(const char* file, std::string* why) {
    void* handle = dlmopen(LM_ID_NEWLM, file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *why = loaderError();
        return nullptr;
    }
    if (auto tune = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "mallopt"))) {
        tune(M_MMAP_THRESHOLD, 32 << 20);
        tune(M_TRIM_THRESHOLD, 64 << 20);
    }
    return handle;
}

}  // namespace

bool XmpToolkitCopy::load(const char* file, std::string* fallback, std::string* why) {
    std::string copyError;
    void* handle = loadFileCopy(file, &copyError);
    if (handle == nullptr) {
        std::string namespaceError;
        handle = loadInNamespace(file, &namespaceError);
        if (handle == nullptr) {
            *why = "private copy: " + copyError + "; namespace of its own: " + namespaceError;
            return false;
        }
        *fallback = copyError;
    }
    // A copy without every function is left loaded, unused: unloading a namespace is
    // not safe everywhere.
    bool complete = true;
#define VISTREL_XMP_RESOLVE(name)                                  \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name)); \
    if (name == nullptr && complete) {                             \
        complete = false;                                          \
        *why = std::string(file) + " lacks " #name;                \
    }
    VISTREL_XMP_FUNCTIONS(VISTREL_XMP_RESOLVE)
#undef VISTREL_XMP_RESOLVE
    return complete;
}

const char* XmpToolkitCopy::libraryFile() { return VISTREL_XMP_TOOLKIT_FILE; }

}  // namespace stereo
