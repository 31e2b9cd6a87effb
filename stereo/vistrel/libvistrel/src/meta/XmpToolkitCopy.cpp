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

#include "meta/LibrarySearch.h"
#include "meta/SharedLibraryImage.h"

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

// Writes all of `bytes` to `fd`.
bool writeAll(int fd, const std::vector<unsigned char>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Loads the library image `image` from a copy of it in memory: the loader takes a file
// of another identity for another library, with state of its own. The memory file is
// sealed first, so that what the loader maps is what was checked. It stays open
// (`*copy`) for the life of the copy, so that its descriptor's number, which names it,
// is not given to another file while this process runs (see freeName).
void* loadImageCopy(const SharedLibraryImage& image, int* copy, std::string* why) {
    // A kernel that makes memory files without execute rights by default gives them
    // when asked; an older one does not know the flag.
    const unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    *copy = memfd_create("vistrel-xmp-toolkit", flags | MFD_EXEC);
    if (*copy < 0 && errno == EINVAL) *copy = memfd_create("vistrel-xmp-toolkit", flags);
    if (*copy < 0) {
        *why = std::string("memfd_create: ") + strerror(errno);
        return nullptr;
    }
    if (!writeAll(*copy, image.bytes()) ||
        fcntl(*copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        *why = std::string("copy of the file: ") + strerror(errno);
        close(*copy);
        *copy = -1;
        return nullptr;
    }
    const std::string name = freeName(copy);
    if (name.empty()) {
        *why = "no free name for the copy";
        return nullptr;
    }
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *why = loaderError();
        close(*copy);
        *copy = -1;
    }
    return handle;
}

// Loads the library file open at `fd` (the file that was checked) into a link-map
// namespace of its own, with its own copies of the C and C++ libraries. A failed load
// leaves no namespace behind. That C library's allocator cannot grow its heap the usual way
// there and by default maps and unmaps every block of 128 KiB or more, which the
// toolkit's values of photos often are: it keeps such blocks in its heap instead, as
// the process's allocator learns to.
void* loadInNamespace(int fd, std::string* why) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlmopen(LM_ID_NEWLM, name.c_str(), RTLD_NOW | RTLD_LOCAL);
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

bool XmpToolkitCopy::load(const char* file, std::string* fallback, std::string* why, Places places) {
    const std::string path = LibrarySearch::find(file, why);
    if (path.empty()) return false;
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        *why = path + ": " + strerror(errno);
        return false;
    }
    // The file is checked whole, and for every function, before the loader maps it.
    SharedLibraryImage image;
    std::string problem;
    bool usable = image.read(source, &problem);
#define VISTREL_XMP_CHECK(name)                   \
    if (usable && !image.exports(#name)) {        \
        usable = false;                           \
        problem = "lacks " #name;                 \
    }
    VISTREL_XMP_FUNCTIONS(VISTREL_XMP_CHECK)
#undef VISTREL_XMP_CHECK
    if (!usable) {
        *why = path + ": " + problem;
        close(source);
        return false;
    }
    image.dropSoname();
    int copy = -1;
    std::string copyError = "no room in the dynamic section to mark the copy symbolic";
    void* handle = image.bindToItselfFirst() ? loadImageCopy(image, &copy, &copyError) : nullptr;
    if (handle == nullptr && places == Places::MemoryFileOnly) {
        *why = "private copy: " + copyError;
        close(source);
        return false;
    }
    if (handle == nullptr) {
        std::string namespaceError;
        handle = loadInNamespace(source, &namespaceError);
        if (handle == nullptr) {
            *why = "private copy: " + copyError + "; namespace of its own: " + namespaceError;
            close(source);
            return false;
        }
        *fallback = copyError;
    }
    close(source);
    bool complete = true;
#define VISTREL_XMP_RESOLVE(name)                                  \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name)); \
    if (name == nullptr && complete) {                             \
        complete = false;                                          \
        *why = path + " lacks " #name;                             \
    }
    VISTREL_XMP_FUNCTIONS(VISTREL_XMP_RESOLVE)
#undef VISTREL_XMP_RESOLVE
    if (complete) return true;
    // The loader found less than the file declares: the copy goes again, with its
    // memory file.
    *this = XmpToolkitCopy();
    dlclose(handle);
    if (copy >= 0) close(copy);
    return false;
}

const char* XmpToolkitCopy::libraryFile() { return VISTREL_XMP_TOOLKIT_FILE; }

}  // namespace stereo
