// Where the dynamic loader finds a library that this library asks for by name, found
// without loading it: loading a file is what may crash a process (see
// SharedLibraryImage), so a file is checked before the loader is given it.
//
// The file is the one of that name the process has loaded already; else the first file
// of that name in the loader's search path for this library, as dlinfo reports it
// (LD_LIBRARY_PATH, run paths, the system's folders); else the one the loader's cache
// (/etc/ld.so.cache) names. Like the loader, the search passes over files built for
// another word size or machine; any other file of that name ends it.
#pragma once

#include <string>

namespace stereo {

class LibrarySearch {
public:
    // The path of the library `name`; empty, with `why`, when none is found.
    static std::string find(const char* name, std::string* why);
};

}  // namespace stereo
