// Checks the two switches as the library set them at load, in a working directory that
// the test prepared (see prepare_markers.cmake). Argument: none, gdepth, dump, both, or
// unset (no storage root at all).
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "util/Utils.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string which = argv[1];
    const bool wantDump = which == "dump" || which == "both";
    const bool wantGdepth = which == "gdepth" || which == "both";
    int failures = 0;
    if (stereo::Utils::ENABLE_BUFFER_DUMP != wantDump) {
        fprintf(stderr, "ENABLE_BUFFER_DUMP is %d, expected %d\n", stereo::Utils::ENABLE_BUFFER_DUMP, wantDump);
        ++failures;
    }
    if (stereo::Utils::ENABLE_GDEPTH != wantGdepth) {
        fprintf(stderr, "ENABLE_GDEPTH is %d, expected %d\n", stereo::Utils::ENABLE_GDEPTH, wantGdepth);
        ++failures;
    }
    // The switch keeps its value for the life of the process, even when the folder goes.
    if (wantDump) {
        rename("sdcard/dumpJps", "sdcard/dumpJps.moved");
        if (!stereo::Utils::ENABLE_BUFFER_DUMP) ++failures;
        rename("sdcard/dumpJps.moved", "sdcard/dumpJps");
    }
    return failures == 0 ? 0 : 1;
}
