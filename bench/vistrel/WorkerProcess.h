// What a benchmark's worker process tells of itself, from the kernel and the loader.
#pragma once

#include <string>

namespace benchfixture {

// The process's resident memory (MB).
double residentMb();
// The most resident memory the process had (MB) since it started or since
// resetHighWater(), which sets it to the present.
double highWaterMb();
void resetHighWater();
// The file of the loaded library whose file name is `name` (as "libvistrel.so"); empty
// when none is loaded.
std::string loadedLibrary(const std::string& name);

}  // namespace benchfixture
