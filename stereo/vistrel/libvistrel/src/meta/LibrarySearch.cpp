#include "meta/LibrarySearch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "meta/SharedLibraryImage.h"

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

// The folders the loader searches for a library this library loads, in order (those of
// the program, when this code is part of it).
std::vector<std::string> searchFolders() {
    std::vector<std::string> folders;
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
            for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    dlclose(handle);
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

// The loader's cache: a header, then entries of flags, the library's name, its path
// (both as offsets of texts within the file), an OS version and the hardware
// capabilities it needs. Only entries that need none count here.
constexpr char kCacheFile[] = "/etc/ld.so.cache";
constexpr char kCacheMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kCacheHeader = 48, kCacheEntry = 24;

std::vector<std::string> cachedPaths(const char* name) {
    std::vector<std::string> paths;
    const int fd = open(kCacheFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return paths;
    struct stat st {};
    std::vector<char> cache;
    if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= (64 << 20)) {
        cache.resize(static_cast<size_t>(st.st_size));
        if (pread(fd, cache.data(), cache.size(), 0) != static_cast<ssize_t>(cache.size())) cache.clear();
    }
    close(fd);
    const size_t magic = sizeof kCacheMagic - 1;
    if (cache.size() < kCacheHeader || memcmp(cache.data(), kCacheMagic, magic) != 0) return paths;
    uint32_t entries = 0;
    memcpy(&entries, cache.data() + magic, sizeof entries);
    if (entries > (cache.size() - kCacheHeader) / kCacheEntry) return paths;
    // A text at `offset`, ending with a NUL within the file; null otherwise.
    const auto text = [&cache](uint32_t offset) -> const char* {
        if (offset >= cache.size() || memchr(cache.data() + offset, 0, cache.size() - offset) == nullptr) return nullptr;
        return cache.data() + offset;
    };
    for (uint32_t i = 0; i < entries; ++i) {
        const char* entry = cache.data() + kCacheHeader + size_t(i) * kCacheEntry;
        uint32_t key = 0, value = 0;
        uint64_t capabilities = 0;
        memcpy(&key, entry + 4, sizeof key);
        memcpy(&value, entry + 8, sizeof value);
        memcpy(&capabilities, entry + 16, sizeof capabilities);
        const char* library = text(key);
        const char* path = text(value);
        if (capabilities == 0 && library != nullptr && path != nullptr && strcmp(library, name) == 0)
            paths.emplace_back(path);
    }
    return paths;
}

}  // namespace

std::string LibrarySearch::find(const char* name, std::string* why) {
    const std::string loaded = loadedPath(name);
    if (!loaded.empty()) return loaded;
    std::vector<std::string> paths;
    for (const std::string& folder : searchFolders()) paths.push_back(folder + "/" + name);
    for (std::string& path : cachedPaths(name)) paths.push_back(std::move(path));
    for (const std::string& path : paths)
        if (ends(path)) return path;
    *why = std::string(name) + " not found in the loader's search path or cache";
    return std::string();
}

}  // namespace stereo
