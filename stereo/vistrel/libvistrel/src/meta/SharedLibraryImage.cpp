/*
 * Reads a shared library file into memory and checks that its segments and the dynamic tables it
 * later reads all lie within the file, then answers lookups and patches the dynamic section in
 * place. read() fills mBytes and calls check(), which walks the ELF header, the program headers
 * and the dynamic section in that order, recording the file offsets of the dynamic section and of
 * the dynamic string and symbol tables. The other methods use those offsets without checking them
 * again, so they rely on a read() that returned true.
 */
#include "meta/SharedLibraryImage.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace stereo {

namespace {

using Header = ElfW(Ehdr);
using Segment = ElfW(Phdr);
using Dynamic = ElfW(Dyn);
using Symbol = ElfW(Sym);

// A symbol's type, binding and visibility (the same bits in either word size).
int typeOf(const Symbol& s) { return s.st_info & 0xf; }
int bindingOf(const Symbol& s) { return s.st_info >> 4; }
int visibilityOf(const Symbol& s) { return s.st_other & 0x3; }

// The ELF machine of the code this library runs as; 0 where it is not told apart here
// (the loader then refuses a foreign file itself, before it maps anything).
#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#else
constexpr int kMachine = 0;
#endif

#if __ELF_NATIVE_CLASS == 64
// The ElfW types take this word size, so a file of the other class would be read with every field
// misplaced; builtForAnotherMachine turns such a file away first.
constexpr int kClass = ELFCLASS64;
#else
constexpr int kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kByteOrder = ELFDATA2LSB;
#else
constexpr int kByteOrder = ELFDATA2MSB;
#endif

// Whether [offset, offset + size) lies within `total` bytes, without overflow.
bool within(uint64_t offset, uint64_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Copies rather than casts, since offsets in the file need not be aligned for T; each caller first
// makes sure the sizeof(T) bytes lie within the vector.
template <typename T>
T at(const std::vector<unsigned char>& bytes, size_t offset) {
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool isElf(const unsigned char* head, size_t size) { return size >= SELFMAG && memcmp(head, ELFMAG, SELFMAG) == 0; }

}  // namespace

// False for anything short of a whole ELF identification, which is refused elsewhere as not ELF. A
// class or byte-order mismatch is judged from the identification alone, since the header fields
// after it would be read at the wrong offsets or in the wrong byte order.
bool SharedLibraryImage::builtForAnotherMachine(const unsigned char* head, size_t size) {
    if (!isElf(head, size) || size < EI_NIDENT) return false;
    if (head[EI_CLASS] != kClass || head[EI_DATA] != kByteOrder) return true;
    if (size < sizeof(Header)) return false;
    const uint16_t machine = reinterpret_cast<const Header*>(head)->e_machine;
    return kMachine != 0 && machine != kMachine;
}

// pread reads from offset 0 whatever the descriptor's position is and leaves that position
// unmoved. Any failure leaves mBytes empty and the reason in why, which must not be null.
bool SharedLibraryImage::read(int fd, std::string* why) {
    mBytes.clear();
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *why = std::string("fstat: ") + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > MAX_SIZE) {
        *why = "not a regular file of at most " + std::to_string(MAX_SIZE >> 20) + " MiB";
        return false;
    }
    mBytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < mBytes.size()) {
        const ssize_t n = pread(fd, mBytes.data() + done, mBytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = n < 0 ? std::string("read: ") + strerror(errno) : "the file shrank while it was read";
            mBytes.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (check(why)) return true;
    mBytes.clear();
    return false;
}

bool SharedLibraryImage::check(std::string* why) {
    const auto fail = [why](std::string text) {
        *why = std::move(text);
        return false;
    };
    const size_t size = mBytes.size();
    if (!isElf(mBytes.data(), size) || size < sizeof(Header)) return fail("not an ELF file");
    if (builtForAnotherMachine(mBytes.data(), size)) return fail("an ELF file for another machine");
    const Header header = at<Header>(mBytes, 0);
    if (header.e_type != ET_DYN) return fail("not a shared library");
    // Entries are read as Segment, so any other entry size would misplace their fields. The
    // product is taken in 64 bits: on a 64-bit build, 65535 entries of 56 bytes give 3669960,
    // which is compared against the file size and never wraps.
    if (header.e_phentsize != sizeof(Segment) ||
        !within(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Segment), size))
        return fail("program headers past the end of the file");
    bool loads = false, dynamic = false;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const Segment s = at<Segment>(mBytes, header.e_phoff + i * sizeof(Segment));
        // Every segment, not only those the loader maps: it reads notes and the TLS
        // image from their place too.
        if (!within(s.p_offset, s.p_filesz, size))
            return fail("cut short: a segment ends at byte " + std::to_string(s.p_offset + s.p_filesz) + " of " +
                        std::to_string(size));
        if (s.p_type == PT_LOAD) loads = true;
        if (s.p_type == PT_DYNAMIC) {
            dynamic = true;
            mDynamic = s.p_offset;
            mDynamicCount = s.p_filesz / sizeof(Dynamic);
        }
    }
    if (!loads || !dynamic) return fail("no loadable segment or no dynamic section");
    size_t stringsAddress = 0, symbolsAddress = 0, gnuHash = 0, sysvHash = 0;
    bool strings = false, symbols = false, ended = false;
    // Scanning stops at the first DT_NULL; a section with none among its whole entries leaves
    // ended false and is refused.
    for (size_t i = 0; i < mDynamicCount && !ended; ++i) {
        const Dynamic d = at<Dynamic>(mBytes, mDynamic + i * sizeof(Dynamic));
        switch (d.d_tag) {
            case DT_NULL: ended = true; break;
            case DT_STRTAB: stringsAddress = d.d_un.d_ptr, strings = true; break;
            case DT_STRSZ: mStringsSize = d.d_un.d_val; break;
            case DT_SYMTAB: symbolsAddress = d.d_un.d_ptr, symbols = true; break;
            case DT_SYMENT:
                if (d.d_un.d_val != sizeof(Symbol)) symbols = false;
                break;
            case DT_GNU_HASH: gnuHash = d.d_un.d_ptr; break;
            case DT_HASH: sysvHash = d.d_un.d_ptr; break;
            default: break;
        }
    }
    const char* const noSymbols = "no readable dynamic symbol table";
    if (!ended || !strings || !symbols || (gnuHash == 0 && sysvHash == 0) ||
        !fileOffset(stringsAddress, mStringsSize, &mStrings))
        return fail(noSymbols);
    // The number of dynamic symbols: a hash table tells it.
    size_t offset = 0;
    // The four-word header is followed by address-sized bloom words and then the buckets. A bucket
    // holds the first symbol index of its chain, so the largest bucket starts the last chain;
    // symbols below head[1] are in no chain.
    if (gnuHash != 0) {
        uint32_t head[4];  // buckets, first hashed symbol, bloom words, bloom shift
        if (!fileOffset(gnuHash, sizeof head, &offset)) return fail(noSymbols);
        memcpy(head, mBytes.data() + offset, sizeof head);
        const uint64_t buckets = gnuHash + sizeof head + uint64_t(head[2]) * sizeof(ElfW(Addr));
        uint32_t last = 0;
        for (uint32_t b = 0; b < head[0]; ++b) {
            if (!fileOffset(buckets + uint64_t(b) * 4, 4, &offset)) return fail(noSymbols);
            last = std::max(last, at<uint32_t>(mBytes, offset));
        }
        mSymbolCount = head[1];
        if (last >= head[1]) {
            // The last bucket's chain ends with the last symbol: its entry has bit 0 set.
            const uint64_t chain = buckets + uint64_t(head[0]) * 4;
            // Example: head[1] is 3 and the largest bucket is 10; chain word 7 (symbol 10) has bit
            // 0 clear and word 8 (symbol 11) has it set, so the count is 12. Leaving a loaded
            // segment, or taking more steps than the file has bytes, fails the check.
            for (uint64_t i = last;; ++i) {
                if (i - head[1] > mBytes.size() || !fileOffset(chain + (i - head[1]) * 4, 4, &offset))
                    return fail(noSymbols);
                if (at<uint32_t>(mBytes, offset) & 1) {
                    mSymbolCount = i + 1;
                    break;
                }
            }
        }
    } else {
        if (!fileOffset(sysvHash, 8, &offset)) return fail(noSymbols);
        mSymbolCount = at<uint32_t>(mBytes, offset + 4);
    }
    // Bounding the count by the file size first keeps the product from overflowing; the whole
    // table must then lie in one loaded segment.
    if (mSymbolCount > size / sizeof(Symbol) || !fileOffset(symbolsAddress, mSymbolCount * sizeof(Symbol), &mSymbols))
        return fail(noSymbols);
    return true;
}

// Only the file bytes of PT_LOAD segments count, not p_memsz, which has no bytes in the file.
// Example: vaddr 0x1000, offset 0x800 and p_filesz 0x400 map address 0x1100 of size 0x10 to offset
// 0x900; the first segment to hold the range wins.
bool SharedLibraryImage::fileOffset(size_t address, size_t size, size_t* offset) const {
    const Header header = at<Header>(mBytes, 0);
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const Segment s = at<Segment>(mBytes, header.e_phoff + i * sizeof(Segment));
        if (s.p_type != PT_LOAD || address < s.p_vaddr || !within(address - s.p_vaddr, size, s.p_filesz)) continue;
        *offset = s.p_offset + (address - s.p_vaddr);
        return true;
    }
    return false;
}

// A linear scan that ignores the hash tables. It counts only defined functions and indirect
// functions that have global or weak binding and default or protected visibility, the symbols
// another object can bind to.
bool SharedLibraryImage::exports(const char* name) const {
    const size_t length = strlen(name);
    for (size_t i = 0; i < mSymbolCount; ++i) {
        const Symbol s = at<Symbol>(mBytes, mSymbols + i * sizeof(Symbol));
        const int type = typeOf(s), bind = bindingOf(s), visibility = visibilityOf(s);
        if (s.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
            (bind != STB_GLOBAL && bind != STB_WEAK) || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
            continue;
        // Comparing length + 1 bytes takes in the terminator, so 'foo' never matches 'foobar';
        // both bounds keep those bytes inside the string table.
        if (s.st_name < mStringsSize && length < mStringsSize - s.st_name &&
            memcmp(mBytes.data() + mStrings + s.st_name, name, length + 1) == 0)
            return true;
    }
    return false;
}

void SharedLibraryImage::dropSoname() {
    for (size_t i = 0; i < mDynamicCount; ++i) {
        const size_t entry = mDynamic + i * sizeof(Dynamic);
        const Dynamic d = at<Dynamic>(mBytes, entry);
        if (d.d_tag == DT_NULL) return;
        if (d.d_tag != DT_SONAME) continue;
        // The entries after it move up by one, the closing DT_NULL with them; the last
        // entry of the section then repeats DT_NULL.
        const size_t end = mDynamic + mDynamicCount * sizeof(Dynamic);
        // Example: 20 entries, DT_SONAME at 5 and the first DT_NULL at 15: entries 6 to 19 move to
        // 5 to 18, the DT_NULL lands at 14, and entry 19 is zeroed, an all-zero entry being
        // DT_NULL.
        memmove(mBytes.data() + entry, mBytes.data() + entry + sizeof(Dynamic), end - entry - sizeof(Dynamic));
        memset(mBytes.data() + end - sizeof(Dynamic), 0, sizeof(Dynamic));
        return;
    }
}

bool SharedLibraryImage::bindToItselfFirst() {
    size_t free = mDynamicCount;  // the first DT_NULL, when another entry follows it
    for (size_t i = 0; i < mDynamicCount; ++i) {
        const size_t entry = mDynamic + i * sizeof(Dynamic);
        Dynamic d = at<Dynamic>(mBytes, entry);
        if (d.d_tag == DT_FLAGS) {
            d.d_un.d_val |= DF_SYMBOLIC;
            memcpy(mBytes.data() + entry, &d, sizeof d);
            return true;
        }
        if (d.d_tag == DT_NULL) {
            free = i;
            break;
        }
    }
    // A new entry needs two slots: the first DT_NULL becomes DT_SYMBOLIC and the slot after it the
    // new DT_NULL. With no DT_NULL at all, free stays mDynamicCount and the call fails. Example:
    // with 20 entries and DT_NULL at 14, DT_SYMBOLIC goes to 14 and DT_NULL to 15.
    if (free + 1 >= mDynamicCount) return false;
    Dynamic symbolic{};
    symbolic.d_tag = DT_SYMBOLIC;
    const Dynamic end{};
    memcpy(mBytes.data() + mDynamic + free * sizeof(Dynamic), &symbolic, sizeof symbolic);
    memcpy(mBytes.data() + mDynamic + (free + 1) * sizeof(Dynamic), &end, sizeof end);
    return true;
}

}  // namespace stereo
