/*
 * Reads this process's memory figures from /proc and finds which loaded library matches a given
 * file name.
 */
#include "WorkerProcess.h"

#include <link.h>
#include <unistd.h>

#include <cstdio>

namespace benchfixture {

double residentMb() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    // statm's second field counts resident pages; for example, 25600 pages of 4096 bytes give 100
    // MB.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double highWaterMb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    fclose(f);
    return kb / 1024.0;
}

void resetHighWater() {
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return;
    // Writing 5 to clear_refs makes the kernel reset VmHWM to the present resident size.
    fputs("5", f);
    fclose(f);
}

std::string loadedLibrary(const std::string& name) {
    struct Search {
        const std::string& name;
        std::string file;
    } search{name, {}};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const std::string file = info->dlpi_name != nullptr ? info->dlpi_name : "";
            // With no slash, rfind gives npos, and npos + 1 is 0, so the whole name is compared;
            // returning 1 ends the search at the first match.
            if (file.substr(file.rfind('/') + 1) != s->name) return 0;
            s->file = file;
            return 1;
        },
        &search);
    return search.file;
}

}  // namespace benchfixture
