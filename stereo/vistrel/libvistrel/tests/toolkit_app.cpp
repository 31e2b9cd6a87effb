// An app run with a toolkit file of the test's first on LD_LIBRARY_PATH (see
// xmp_toolkit_file_test.cpp). It links the library, not the XMP toolkit, so that the
// library's look-up of the toolkit comes first. Prints name=value pairs.
//
//   vistrel_toolkit_app apart PHOTO PLUGIN
//     Starts the library's toolkit (a read of no photo), then loads the toolkit as the
//     app (dlopen "libexempi.so.8", closed again) and the plugin PLUGIN, linked with it,
//     which starts it and registers a namespace of PHOTO's under the prefix "plugin";
//     then rewrites PHOTO's depth record.
//     Prints app= and plugin=, the files they reached (spaces as '_'), plugin_saw_gdepth=
//     (whether the plugin found the library's namespace registered), and mine= and
//     plugin_prefix=, whether the rewritten photo declares the namespace under PHOTO's
//     prefix "mine" or the plugin's.
//   vistrel_toolkit_app reads N PHOTO [--no-memory-files] [--retry-at-once] [--cache FILE]
//     Reads PHOTO's refocus and Google records N times (first refusing memory files, as
//     a sandbox may; with --retry-at-once, a toolkit that failed to start is tried again
//     before each read, not at the library's pace; with --cache, the library reads FILE
//     as the loader's cache). Prints null= (the records that were null), loads= (the log
//     lines of failed loads of the toolkit), ms= (the milliseconds the reads took), and
//     fds= and maps= (the process's descriptors and mappings before the first read and
//     after the last, as BEFORE,AFTER).
//   vistrel_toolkit_app found [--cache FILE]
//     Prints library=, the toolkit file the library finds (with --cache, reading FILE as
//     the loader's cache), then loader=, the file the loader gives the app's dlopen of
//     the toolkit (which reads the system's cache).
#include <dlfcn.h>
#include <link.h>
#include <liblog/capture.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>

#include "BufferManager.h"
#include "Namespaces.h"
#include "NoMemoryFiles.h"
#include "TestingHooks.h"
#include "Vistrel.h"
#include "meta/LibrarySearch.h"
#include "meta/XmpToolkitCopy.h"

using namespace stereo;

namespace {

constexpr char kMine[] = "urn:vistrel-test:mine/";

// The file a path names, links resolved (a memory file's name as the kernel gives it),
// with spaces as '_'.
std::string fileOf(const char* path) {
    char* real = path != nullptr ? realpath(path, nullptr) : nullptr;
    std::string text = real != nullptr ? real : path != nullptr ? path : "";
    free(real);
    for (char& c : text)
        if (c == ' ') c = '_';
    return text;
}

bool holds(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
}

int apart(const char* photo, const char* plugin) {
    delete Vistrel().readStereoConfigInfo(std::string(photo) + ".absent");
    void* app = dlopen("libexempi.so.8", RTLD_NOW | RTLD_LOCAL);
    struct link_map* map = nullptr;
    if (app == nullptr || dlinfo(app, RTLD_DI_LINKMAP, &map) != 0) return 1;
    printf("app=%s\n", fileOf(map->l_name).c_str());
    dlclose(app);
    void* loaded = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    auto toolkit = loaded ? reinterpret_cast<const char* (*)()>(dlsym(loaded, "vistrel_plugin_toolkit")) : nullptr;
    auto start = loaded ? reinterpret_cast<int (*)(const char*, const char*, const char*)>(
                              dlsym(loaded, "vistrel_plugin_start"))
                        : nullptr;
    if (toolkit == nullptr || start == nullptr) return 1;
    printf("plugin=%s\n", fileOf(toolkit()).c_str());
    printf("plugin_saw_gdepth=%d\n", start(kMine, "plugin", ns::GDEPTH));
    std::unique_ptr<StereoDepthInfo> depth(Vistrel().readStereoDepthInfo(photo));
    if (!depth) return 1;
    depth->touchCoordXLast = 7;
    Vistrel().writeStereoDepthInfo(photo, *depth);
    depth.reset();
    BufferManager::releaseAll();
    printf("mine=%d plugin_prefix=%d\n", holds(photo, "xmlns:mine=\"") ? 1 : 0,
           holds(photo, "xmlns:plugin=\"") ? 1 : 0);
    return 0;
}

int countEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return -1;
    int n = 0;
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    return n;
}

// The mappings a load of the toolkit makes: of its file, of a memory file, and of the C
// library (a namespace of its own has one).
int countMappings() {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.find("libexempi") != std::string::npos || line.find("memfd:") != std::string::npos ||
             line.find("libc.so") != std::string::npos;
    return n;
}

int reads(int count, const char* photo, bool retryAtOnce) {
    liblog_capture_begin();
    const int fds = countEntries("/proc/self/fd"), maps = countMappings();
    const auto start = std::chrono::steady_clock::now();
    int nulls = 0, loads = 0;
    for (int i = 0; i < count; ++i) {
        if (retryAtOnce) testing::retryToolkitNow();
        std::unique_ptr<StereoConfigInfo> config(Vistrel().readStereoConfigInfo(photo));
        std::unique_ptr<GoogleStereoInfo> google(Vistrel().readGoogleStereoInfo(photo));
        nulls += (config == nullptr) + (google == nullptr);
        config.reset();
        google.reset();
        BufferManager::releaseAll();
        for (const liblog::LogEntry& line : liblog_capture_take())
            loads += line.text.find("cannot be loaded") != std::string::npos;
    }
    liblog_capture_end();
    const long ms = static_cast<long>(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    printf("null=%d loads=%d ms=%ld fds=%d,%d maps=%d,%d\n", nulls, loads, ms, fds, countEntries("/proc/self/fd"),
           maps, countMappings());
    return 0;
}

int found() {
    std::string why;
    const std::string library = LibrarySearch::find(XmpToolkitCopy::libraryFile(), &why);
    printf("library=%s\n", fileOf(library.empty() ? nullptr : library.c_str()).c_str());
    fflush(stdout);
    void* app = dlopen(XmpToolkitCopy::libraryFile(), RTLD_NOW | RTLD_LOCAL);
    struct link_map* map = nullptr;
    if (app == nullptr || dlinfo(app, RTLD_DI_LINKMAP, &map) != 0) return 1;
    printf("loader=%s\n", fileOf(map->l_name).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "apart" && argc == 4) return apart(argv[2], argv[3]);
    const int first = command == "reads" ? 4 : 2;
    bool memoryFiles = true, retryAtOnce = false, usage = argc < first;
    for (int i = first; i < argc && !usage; ++i) {
        const std::string option = argv[i];
        if (option == "--no-memory-files" && command == "reads")
            memoryFiles = false;
        else if (option == "--retry-at-once" && command == "reads")
            retryAtOnce = true;
        else if (option == "--cache" && i + 1 < argc)
            testing::setLoaderCache(argv[++i]);
        else
            usage = true;
    }
    if (!usage && command == "found") return found();
    if (!usage && command == "reads") {
        if (!memoryFiles && !testing::refuseMemoryFiles()) return 1;
        return reads(atoi(argv[2]), argv[3], retryAtOnce);
    }
    fprintf(stderr,
            "usage: %s apart PHOTO PLUGIN | reads N PHOTO [--no-memory-files] [--retry-at-once] [--cache FILE]"
            " | found [--cache FILE]\n",
            argv[0]);
    return 2;
}
