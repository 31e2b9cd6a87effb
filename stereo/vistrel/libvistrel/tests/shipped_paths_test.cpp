// The shipped library looks for its markers at the device paths and nowhere else.
#include <cstdio>
#include <string>

#include "util/Utils.h"

int main() {
    int failures = 0;
    auto expect = [&](const std::string& got, const char* want) {
        if (got != want) {
            fprintf(stderr, "got \"%s\", expected \"%s\"\n", got.c_str(), want);
            ++failures;
        }
    };
    expect(stereo::Utils::dumpRootPath(), "/sdcard/dumpJps");
    expect(stereo::Utils::gdepthMarkerPath(), "sdcard/ENABLE_GDEPTH");
    expect(stereo::Utils::dumpFolder("IMG_1.jpg"), "/sdcard/dumpJps/IMG_1.jpg/");
    return failures == 0 ? 0 : 1;
}
