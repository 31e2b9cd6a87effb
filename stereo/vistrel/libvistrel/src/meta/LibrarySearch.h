// Where the dynamic loader finds a library that this library asks for by name, found
// without loading it: loading a file is what may crash a process (see
// SharedLibraryImage), so a file is checked before the loader is given it.
//
// The file is the one the loader would give this process, in the loader's order:
// - a name with a slash is the file's path;
// - else the file of that name the process has loaded already;
// - else the first file of that name in the folders the loader searches for this library,
//   as dlinfo reports them: run paths, LD_LIBRARY_PATH (which the loader ignores in a
//   secure-mode process, and so leaves out), run paths of the newer kind, then the
//   system's folders. In each folder, the glibc-hwcaps subfolders that this CPU supports
//   come first, the best first (on x86-64: x86-64-v4, x86-64-v3, x86-64-v2), then the
//   folder itself. Before the system's folders comes the file the loader's cache
//   (/etc/ld.so.cache) names (see LoaderCache).
// Like the loader, the search passes over files built for another word size or machine;
// any other file that can be opened ends it. The loader's older hardware-capability
// subfolders (tls, x86_64, haswell, ..., which later versions of the loader no longer
// search) are not looked in.
#pragma once

#include <string>
#include <vector>

namespace stereo {

class LibrarySearch {
public:
    // The path of the library `name`; empty, with `why`, when none is found.
    static std::string find(const char* name, std::string* why);

    // The glibc-hwcaps subfolders the loader searches in this process, the best first:
    // the levels of the x86-64 architecture whose every feature the C library reports as
    // usable here; none on other machines.
    static const std::vector<std::string>& hwcapsSubfolders();

    // The loader's cache: /etc/ld.so.cache in the shipped library; the test variant's can
    // be set (see TestingHooks.h).
    static std::string cacheFile();
};

}  // namespace stereo
