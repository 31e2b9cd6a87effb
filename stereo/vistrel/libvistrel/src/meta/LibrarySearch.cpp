#include "meta/LibrarySearch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "meta/LoaderCache.h"
#include "meta/SharedLibraryImage.h"
#include "util/NeverDestroyed.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VISTREL_X86_64_LEVELS 1
#endif

namespace stereo {

namespace {

// The library that a dlopen() of `name` would give at once: one of that name the
// process has loaded (a load that is told not to load looks only at those).
std::string loadedPath(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) return std::string();
    struct link_map* map = nullptr;
    std::string path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) path = map->l_name;
    dlclose(handle);
    return path;
}

struct Folder {
    std::string path;
    bool system;  // one of the system's folders, which the loader searches after its cache
};

// The folder of the C library this process runs with.
std::string cLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : file.substr(0, slash);
}

// The folders the loader searches for a library this library loads, in order (those of
// the program, when this code is part of it). dlinfo lists them without telling which
// are the system's (the last ones): they begin at the last folder that holds the C
// library, which the loader finds there as a system library (through its cache, which
// ldconfig makes of the system's folders in their order). Where no folder does, none is
// taken for one of the system's.
std::vector<Folder> searchFolders() {
    std::vector<Folder> folders;
    Dl_info self{};
    void* handle = nullptr;
    if (dladdr(reinterpret_cast<void*>(&LibrarySearch::find), &self) != 0 && self.dli_fname != nullptr)
        handle = dlopen(self.dli_fname, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) handle = dlopen(nullptr, RTLD_LAZY);
    if (handle == nullptr) return folders;
    Dl_serinfo size{};
    if (dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> block(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(block.data());
        *info = size;
        if (dlinfo(handle, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i) folders.push_back({info->dls_serpath[i].dls_name, false});
    }
    dlclose(handle);
    const std::string c = cLibraryFolder();
    for (size_t i = folders.size(); i-- > 0;) {
        if (folders[i].path != c) continue;
        for (size_t j = i; j < folders.size(); ++j) folders[j].system = true;
        break;
    }
    return folders;
}

// Whether the search ends at the file `path`: it can be opened, and it is not one that
// the loader passes over.
bool ends(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[64] = {};
    const ssize_t n = pread(fd, head, sizeof head, 0);
    close(fd);
    return n <= 0 || !SharedLibraryImage::builtForAnotherMachine(head, static_cast<size_t>(n));
}

#ifdef VISTREL_X86_64_LEVELS
// Whether the C library reports every feature of the x86-64 level `level` (2, 3 or 4)
// as usable in this process, as its loader requires of the level's subfolder.
bool levelUsable(int level) {
    switch (level) {
        case 2:
            return CPU_FEATURE_ACTIVE(CMPXCHG16B) && CPU_FEATURE_ACTIVE(LAHF64_SAHF64) && CPU_FEATURE_ACTIVE(POPCNT) &&
                   CPU_FEATURE_ACTIVE(SSE3) && CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSE4_2) &&
                   CPU_FEATURE_ACTIVE(SSSE3);
        case 3:
            return CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) &&
                   CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(F16C) && CPU_FEATURE_ACTIVE(FMA) &&
                   CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(MOVBE) && CPU_FEATURE_ACTIVE(OSXSAVE);
        case 4:
            return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512CD) &&
                   CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512VL);
        default: return false;
    }
}
#endif

}  // namespace

const std::vector<std::string>& LibrarySearch::hwcapsSubfolders() {
    static const std::vector<std::string>& subfolders = neverDestroyed<const std::vector<std::string>>([] {
        std::vector<std::string> usable;
#ifdef VISTREL_X86_64_LEVELS
        // Each level holds the one below it: the highest usable level and those below.
        int highest = 1;
        while (highest < 4 && levelUsable(highest + 1)) ++highest;
        for (int level = highest; level >= 2; --level) usable.push_back("x86-64-v" + std::to_string(level));
#endif
        return usable;
    }());
    return subfolders;
}

std::string LibrarySearch::find(const char* name, std::string* why) {
    if (strchr(name, '/') != nullptr) return name;
    const std::string loaded = loadedPath(name);
    if (!loaded.empty()) return loaded;
    std::vector<std::string> paths;
    bool cacheRead = false;
    const auto readCache = [&] {
        if (cacheRead) return;
        cacheRead = true;
        const std::string cached = LoaderCache::lookup(cacheFile(), name, hwcapsSubfolders());
        if (!cached.empty()) paths.push_back(cached);
    };
    for (const Folder& folder : searchFolders()) {
        if (folder.system) readCache();
        for (const std::string& subfolder : hwcapsSubfolders())
            paths.push_back(folder.path + "/glibc-hwcaps/" + subfolder + "/" + name);
        paths.push_back(folder.path + "/" + name);
    }
    readCache();
    for (const std::string& path : paths)
        if (ends(path)) return path;
    *why = std::string(name) + " not found in the loader's search path or cache";
    return std::string();
}

}  // namespace stereo
