// The dynamic loader's cache (/etc/ld.so.cache, which ldconfig writes), read as the
// loader reads it when it looks a library up by name.
#pragma once

#include <string>
#include <vector>

namespace stereo {

class LoaderCache {
public:
    // The file the cache `file` gives for the library `name`, as the loader takes it:
    // among the entries of that name for this machine's libraries, the one of the
    // glibc-hwcaps subfolder that comes first in `hwcaps` (those this process may use, in
    // the loader's order); else the first entry that needs no hardware capability.
    // Entries for the loader's older hardware-capability folders are passed over. Empty
    // when the cache cannot be read or names no such file.
    static std::string lookup(const std::string& file, const char* name, const std::vector<std::string>& hwcaps);
};

}  // namespace stereo
