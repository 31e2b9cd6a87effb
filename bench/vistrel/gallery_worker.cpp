// The mixed gallery's worker (see GalleryPool.h), a process of its own for each run. It
// calls only the library's public interface, so that the same program runs against
// another build of the library (vistrel_bench runs it with that build's lib directory
// first in LD_LIBRARY_PATH), and it wraps nothing of the C library's, so that the process
// allocates as an app does.
//
//   vistrel_gallery_worker reference LIST
//   vistrel_gallery_worker pool LIST REFERENCE CYCLES IDLE_SECONDS
//
// The first line of output is library=PATH, the file of the library the worker runs; the
// XMP toolkit's own complaints about the gallery's damaged photos are kept off standard
// error, where the pool's lines go.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "GalleryPool.h"
#include "WorkerProcess.h"

int main(int argc, char** argv) {
    const std::string op = argc > 1 ? argv[1] : "";
    if ((op != "reference" || argc != 3) && (op != "pool" || argc != 6)) {
        fprintf(stderr,
                "usage: %s reference LIST\n"
                "       %s pool LIST REFERENCE CYCLES IDLE_SECONDS\n",
                argv[0], argv[0]);
        return 2;
    }
    printf("library=%s\n", benchfixture::loadedLibrary("libvistrel.so").c_str());
    fflush(stdout);
    FILE* progress = fdopen(dup(STDERR_FILENO), "w");
    if (progress == nullptr) return 1;
    setvbuf(progress, nullptr, _IOLBF, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    if (op == "reference") return gallerypool::runReference(argv[2]);
    gallerypool::Settings settings;
    settings.cycles = atoi(argv[4]);
    settings.idleSeconds = atoi(argv[5]);
    settings.progress = progress;
    return settings.cycles >= 1 && settings.idleSeconds >= 0 ? gallerypool::runPool(argv[2], argv[3], settings) : 2;
}
