// A shared library's file, read whole into memory and checked before the dynamic loader
// is given it. The loader maps a library's segments from its file as the program headers
// describe them, and touching a page of a segment that lies past the end of a file cut
// short kills the process with SIGBUS; it checks nothing of the kind itself. An image
// that read() accepts is an ELF shared object for this machine whose every segment lies
// within the file, with a dynamic section that names its string and symbol tables; its
// exported functions can be looked up, its soname dropped, and its own definitions made
// to come first for its own references.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace stereo {

class SharedLibraryImage {
public:
    // Files larger than this are not taken for a library.
    static constexpr size_t MAX_SIZE = 256u << 20;

    // Reads the file open at `fd` from its start, whole, and checks it; false, with
    // `why`, when it cannot be read or is no shared library that this machine can load
    // whole.
    bool read(int fd, std::string* why);

    // Whether the library defines a function of that name in its dynamic symbol table.
    bool exports(const char* name) const;
    // Removes the soname from the dynamic section, so that the loader knows the loaded
    // image by the name it is opened under alone.
    void dropSoname();
    // Marks the library symbolic (DF_SYMBOLIC in its flags, or a DT_SYMBOLIC entry in a
    // free slot of the dynamic section, such as the one dropSoname() leaves): the loader
    // then binds each of its references to a definition of its own before it looks in the
    // process's global scope, so that a library of the same symbols loaded there (linked,
    // opened RTLD_GLOBAL, preloaded) takes none of them over. Unlike RTLD_DEEPBIND, this
    // changes nothing for the libraries it depends on: they still reach what the process
    // put first (its allocator, a sanitizer's interceptors). False when the section has
    // no room for the entry.
    bool bindToItselfFirst();

    const std::vector<unsigned char>& bytes() const { return mBytes; }

    // Whether the first `size` bytes of a file are the header of an ELF file built for
    // another word size or another machine: the loader passes over such a file in its
    // search path, as if it were not there.
    static bool builtForAnotherMachine(const unsigned char* head, size_t size);

private:
    // Where the `size` bytes at the address `address` lie in the file; false when they
    // do not all lie within one segment's bytes in the file.
    bool fileOffset(size_t address, size_t size, size_t* offset) const;
    bool check(std::string* why);

    std::vector<unsigned char> mBytes;
    size_t mDynamic = 0, mDynamicCount = 0;  // the dynamic section: its offset and entries
    size_t mStrings = 0, mStringsSize = 0;   // the dynamic string table
    size_t mSymbols = 0, mSymbolCount = 0;   // the dynamic symbol table
};

}  // namespace stereo
