#include "meta/LoaderCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace stereo {

namespace {

// The cache's layout: a header of 48 bytes (the magic text, the number of entries, the
// string table's size, flags, the offset of the extension directory), then the entries:
// flags, the library's name and its file (both offsets of texts in the file), an OS
// version, and the hardware capabilities the file needs. Bit 62 of those marks a file of
// a glibc-hwcaps subfolder; its low 32 bits then index the subfolder names listed in the
// extension directory's glibc-hwcaps section (offsets of texts, 32 bits each).
constexpr char kMagic[] = "glibc-ld.so.cache1.1";
constexpr size_t kHeader = 48, kEntry = 24;
constexpr size_t kEntries = 20, kExtensions = 32;
constexpr uint32_t kExtensionMagic = 0xeaa42174;
constexpr uint32_t kHwcapsSection = 1;
constexpr uint64_t kHwcapsSubfolder = uint64_t(1) << 62;
constexpr size_t kMaxSize = 64u << 20;

// The flags of an entry for a library this process can load: ELF, of the GNU C library
// (3), for x86-64 (0x0300) or AArch64 (0x0a00); elsewhere the kind alone is checked.
#if defined(__x86_64__) && defined(__LP64__)
constexpr int32_t kFlags = 0x0303, kFlagsMask = -1;
#elif defined(__aarch64__) && defined(__LP64__)
constexpr int32_t kFlags = 0x0a03, kFlagsMask = -1;
#else
constexpr int32_t kFlags = 0x0003, kFlagsMask = 0xff;
#endif

template <typename T>
bool readAt(const std::vector<char>& bytes, uint64_t offset, T* value) {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) return false;
    memcpy(value, bytes.data() + offset, sizeof(T));
    return true;
}

// The text at `offset`, ending with a NUL within the file; null otherwise.
const char* textAt(const std::vector<char>& bytes, uint32_t offset) {
    if (offset >= bytes.size() || memchr(bytes.data() + offset, 0, bytes.size() - offset) == nullptr) return nullptr;
    return bytes.data() + offset;
}

std::vector<char> readWhole(const std::string& file) {
    std::vector<char> bytes;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= kMaxSize) {
        bytes.resize(static_cast<size_t>(st.st_size));
        if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    }
    close(fd);
    return bytes;
}

// The glibc-hwcaps subfolder names the cache lists, in its order.
std::vector<const char*> hwcapsNames(const std::vector<char>& cache) {
    std::vector<const char*> names;
    uint32_t directory = 0, magic = 0, count = 0;
    if (!readAt(cache, kExtensions, &directory) || directory == 0 || directory % 4 != 0 ||
        !readAt(cache, directory, &magic) || magic != kExtensionMagic || !readAt(cache, directory + 4, &count))
        return names;
    for (uint64_t s = 0; s < count; ++s) {
        uint32_t section[4];  // tag, flags, offset, size
        if (!readAt(cache, directory + 8 + s * sizeof section, &section)) break;
        if (section[0] != kHwcapsSection) continue;
        for (uint64_t i = 0; i + 4 <= section[3]; i += 4) {
            uint32_t text = 0;
            if (!readAt(cache, uint64_t(section[2]) + i, &text)) break;
            names.push_back(textAt(cache, text));
        }
        break;
    }
    return names;
}

}  // namespace

std::string LoaderCache::lookup(const std::string& file, const char* name, const std::vector<std::string>& hwcaps) {
    const std::vector<char> cache = readWhole(file);
    uint32_t entries = 0;
    if (cache.size() < kHeader || memcmp(cache.data(), kMagic, sizeof kMagic - 1) != 0 ||
        !readAt(cache, kEntries, &entries) || entries > (cache.size() - kHeader) / kEntry)
        return std::string();
    const std::vector<const char*> subfolders = hwcapsNames(cache);
    const char* best = nullptr;
    size_t bestRank = hwcaps.size();
    // As the loader does, in the cache's order (ldconfig puts the entries of glibc-hwcaps
    // subfolders first): the best of those this process may use; else the first of the
    // others.
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = kHeader + size_t(i) * kEntry;
        int32_t flags = 0;
        uint32_t key = 0, value = 0;
        uint64_t needs = 0;
        readAt(cache, at, &flags);
        readAt(cache, at + 4, &key);
        readAt(cache, at + 8, &value);
        readAt(cache, at + 16, &needs);
        const char* library = textAt(cache, key);
        const char* path = textAt(cache, value);
        if (library == nullptr || path == nullptr || strcmp(library, name) != 0 || (flags & kFlagsMask) != kFlags)
            continue;
        if ((needs & kHwcapsSubfolder) != 0) {
            const uint32_t index = static_cast<uint32_t>(needs);
            const char* subfolder = index < subfolders.size() ? subfolders[index] : nullptr;
            const size_t rank = subfolder == nullptr ? hwcaps.size()
                                                     : std::find(hwcaps.begin(), hwcaps.end(), subfolder) -
                                                           hwcaps.begin();
            if (rank < bestRank) {
                best = path;
                bestRank = rank;
            }
            continue;
        }
        if (best != nullptr) break;
        if (needs == 0) return path;
    }
    return best != nullptr ? best : std::string();
}

}  // namespace stereo
