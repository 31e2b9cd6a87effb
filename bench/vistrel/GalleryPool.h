// A gallery's pool of threads over a mixed gallery (see MixedGallery.h), in cycles: a
// burst in which the pool grows from its core threads to `most` threads (one more every
// 5 ms while photos wait) that read every name of the gallery once, in a shuffled order,
// each with one of the five readers (its record deleted and the arena released, as a
// client does), while one more thread rewrites the depth record of the photos kept for
// it in turn; then the pool shrinks back to its core threads (the others end), which
// wait for work without calling the library for `idleSeconds`. Every read is checked
// against a reference that one thread made in a process of its own (for a photo being
// rewritten, either of its two records); a read that differs counts as wrong.
//
// Resident memory (from the kernel) before the first cycle, at the peak of each burst
// (the process's high-water mark, reset at the burst's start) and at the end of each
// idle; photos read a second during each burst. Calls only the library's public
// interface, so that it also runs with another build's library (LD_LIBRARY_PATH).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gallerypool {

// A name of the gallery: the photo it names (links share it), whether that photo is one
// of those rewritten, and its path. A list holds one name a line: "PHOTO EDITED PATH".
struct Name {
    int photo;
    bool edited;
    std::string path;
};
bool readList(const std::string& path, std::vector<Name>* names);

struct Settings {
    int cycles = 5;
    int idleSeconds = 25;
    int most = 64;  // threads at the peak of a burst
    int core = 4;   // threads that stay
    FILE* progress = stderr;  // a line per cycle, and the first wrong reads
};

// The worker's runs (the exit status of the worker process):
//  - reference LIST: one thread reads every photo of the list with each reader and
//    prints the reference ("PHOTO STATE DIGEST..." a line, STATE "-", or "A" and "B" for
//    the two records of a photo that is rewritten, which it writes in turn first);
//  - pool LIST REFERENCE: the cycles; prints one line of figures: "before reads wrong
//    rewrites cycles" then, for each cycle, "peak idle photos/s threads" (MB, MB, reads a
//    second, the most threads at once), and a line per cycle on `settings.progress`.
int runReference(const std::string& list);
int runPool(const std::string& list, const std::string& reference, const Settings& settings);

}  // namespace gallerypool
