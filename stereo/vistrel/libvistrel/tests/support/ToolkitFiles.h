// Files of the XMP toolkit library made at test time from the one installed, each put
// under the toolkit's file name in a folder of its own, for a process that finds it
// first (LD_LIBRARY_PATH), and helpers to run such a process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace stereo {
namespace testing {

enum class ToolkitFile {
    AsInstalled,     // the installed file as it is: its one STB_GNU_UNIQUE symbol keeps the
                     // loader from ever unloading it
    Unloadable,      // the same with that symbol made global, as a toolkit built without
                     // unique symbols is: the loader unloads it with its last handle
    CutShort,        // the first half of the file
    NotALibrary,     // a text
    LacksAFunction,  // the name of one function the library calls (xmp_iterator_next) changed
};

// Writes the file `kind` as `folder`/`name` (the toolkit's file name), `folder` made when
// it is not there; false when the installed file cannot be read or changed so.
bool writeToolkitFile(ToolkitFile kind, const std::string& folder, const std::string& name);

// Writes a loader's cache as `cache` with ldconfig (as an install plus ldconfig makes
// one), of the libraries in `folders` and in the system's folders, in that order; false
// when ldconfig cannot be run or fails.
bool writeLoaderCache(const std::string& cache, const std::vector<std::string>& folders);

// How a program ran: "exit N", "signal N", or "still running after S s" (it was killed
// then), and the name=value pairs it printed on standard output (separated by spaces or
// lines).
struct ProgramRun {
    std::string how;
    std::map<std::string, std::string> values;
    long number(const std::string& name) const;  // -1 when it printed none
};
// Runs `argv` with `libraryPath` as LD_LIBRARY_PATH, its standard error discarded.
ProgramRun runWithLibraryPath(const std::vector<std::string>& argv, const std::string& libraryPath,
                              unsigned seconds);

}  // namespace testing
}  // namespace stereo
