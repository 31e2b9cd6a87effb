/*
 * Builds altered copies of the installed XMP toolkit library and runs child programs against them.
 * writeToolkitFile finds the installed file through LibrarySearch, reads it whole, patches its
 * bytes in place according to the ToolkitFile kind, and writes the result into the given folder.
 * writeLoaderCache runs ldconfig over a list of folders to make a loader cache. runWithLibraryPath
 * forks a program with LD_LIBRARY_PATH set, waits for it up to a time limit, and parses the
 * name=value pairs it prints into a ProgramRun.
 */
#include "ToolkitFiles.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TempDir.h"
#include "meta/LibrarySearch.h"

namespace stereo {
namespace testing {

namespace {

// Replaces the binding STB_GNU_UNIQUE by STB_GLOBAL in the dynamic symbol table (found
// through the section headers); false when there is none to replace.
bool uniqueMadeGlobal(Bytes& file) {
    using Header = ElfW(Ehdr);
    using Section = ElfW(Shdr);
    using Symbol = ElfW(Sym);
    // The header is copied out with memcpy, so the byte buffer needs no alignment; a file shorter
    // than one header is refused.
    if (file.size() < sizeof(Header)) return false;
    Header header;
    memcpy(&header, file.data(), sizeof header);
    int replaced = 0;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Section section;
        // Section header i sits at e_shoff + i * sizeof(Section); with 64-byte headers, for
        // example, header 2 is at e_shoff + 128. A header that runs past the end makes the whole
        // call return false.
        const size_t at = header.e_shoff + i * sizeof(Section);
        if (at + sizeof section > file.size()) return false;
        memcpy(&section, file.data() + at, sizeof section);
        // Only dynamic symbol tables are patched, and a table whose contents run past the file is
        // skipped rather than failing the call.
        if (section.sh_type != SHT_DYNSYM || section.sh_offset + section.sh_size > file.size()) continue;
        for (size_t s = section.sh_offset; s + sizeof(Symbol) <= section.sh_offset + section.sh_size;
             s += sizeof(Symbol)) {
            Symbol symbol;
            memcpy(&symbol, file.data() + s, sizeof symbol);
            // The binding is the high nibble of st_info and the type is the low one; only the
            // binding is replaced, so the symbol keeps its type.
            if ((symbol.st_info >> 4) != STB_GNU_UNIQUE) continue;
            symbol.st_info = static_cast<unsigned char>((STB_GLOBAL << 4) | (symbol.st_info & 0xf));
            memcpy(file.data() + s, &symbol, sizeof symbol);
            ++replaced;
        }
    }
    // Returns true only if at least one symbol changed, so a file with no unique symbol counts as
    // one that cannot be changed.
    return replaced > 0;
}

// Replaces every NUL-terminated `from` by `to` (as long); false when there is none.
bool renamed(Bytes& file, const std::string& from, const std::string& to) {
    // The trailing NUL means a name that merely starts with `from` is not matched.
    const std::string needle = from + '\0';
    int replaced = 0;
    for (auto it = file.begin();; ++replaced) {
        it = std::search(it, file.end(), needle.begin(), needle.end());
        if (it == file.end()) break;
        // `to` is written over the start of the match; the search resumes after the match's NUL,
        // so replacements never overlap.
        std::copy(to.begin(), to.end(), it);
        it += static_cast<long>(needle.size());
    }
    return replaced > 0;
}

}  // namespace

bool writeToolkitFile(ToolkitFile kind, const std::string& folder, const std::string& name) {
    std::string why;
    // An empty path from LibrarySearch, or an empty read, returns false before anything is
    // written.
    const std::string installed = LibrarySearch::find(name.c_str(), &why);
    Bytes file = installed.empty() ? Bytes() : readFile(installed);
    if (file.empty()) return false;
    switch (kind) {
        case ToolkitFile::AsInstalled: break;
        case ToolkitFile::Unloadable:
            if (!uniqueMadeGlobal(file)) return false;
            break;
        // Keeps half the bytes, rounded down: a 1,000,001-byte file keeps 500,000.
        case ToolkitFile::CutShort: file.resize(file.size() / 2); break;
        case ToolkitFile::NotALibrary: file = bytesOf("not a library\n"); break;
        case ToolkitFile::LacksAFunction:
            if (!renamed(file, "xmp_iterator_next", "xmp_iterator_nexx")) return false;
            break;
    }
    // The error_code overload keeps create_directories from throwing, and a folder that already
    // exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    writeFile(folder + "/" + name, file);
    return true;
}

bool writeLoaderCache(const std::string& cache, const std::vector<std::string>& folders) {
    // The folder list goes into a file beside the cache, one folder per line, for ldconfig's -f to
    // read in place of the system's list.
    const std::string conf = cache + ".conf";
    {
        // The stream closes at the end of this block, so the list is complete on disk before
        // ldconfig reads it.
        std::ofstream out(conf);
        for (const std::string& folder : folders) out << folder << "\n";
    }
    // -X: no links made in the folders.
    for (const char* ldconfig : {"/sbin/ldconfig", "/usr/sbin/ldconfig"}) {
        // The first ldconfig that is executable is run and its result returned; the second path is
        // tried only when the first is missing.
        if (access(ldconfig, X_OK) != 0) continue;
        // -X makes no links, -C names the cache to write and -f the list to read; both paths are
        // single-quoted for the shell that std::system starts.
        const std::string command =
            std::string(ldconfig) + " -X -C '" + cache + "' -f '" + conf + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    return false;
}

// Text that is not a number parses as 0 through strtol, so -1 means only that the name was never
// printed.
long ProgramRun::number(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? -1 : strtol(it->second.c_str(), nullptr, 10);
}

ProgramRun runWithLibraryPath(const std::vector<std::string>& argv, const std::string& libraryPath,
                              unsigned seconds) {
    ProgramRun run;
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program except the copy dup2 makes on
    // stdout, which does not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    // In the child, stdout goes to the pipe and stderr to /dev/null, and LD_LIBRARY_PATH is set in
    // the child only, leaving the test process's environment unchanged.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // A failed execv exits with 127, so a missing program is reported as "exit 127".
        _exit(127);
    }
    // The parent closes its write end at once, whether or not fork succeeded; while it stayed
    // open, the reader would never see end of file.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return run;
    }
    // The output is read on a thread of its own, so that the wait can give up.
    std::string text;
    // Reads until end of file, which comes once every holder of the child's stdout has closed it.
    std::thread reader([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // Polls every 10 ms. Past the deadline the child is killed and reaped, and `how` is set so the
    // exit description below is skipped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.how = "still running after " + std::to_string(seconds) + " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joining waits for end of file, so all output is in `text` before it is parsed.
    reader.join();
    close(out[0]);
    if (run.how.empty())
        run.how = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status));
    // Splits the output on spaces and newlines and drops fields without '='. A later duplicate
    // name overwrites an earlier one, and a value may itself hold '='; for example, "a=1 b=x=y\n"
    // gives a = "1" and b = "x=y".
    for (size_t at = 0; at < text.size();) {
        const size_t stop = std::min(text.find_first_of(" \n", at), text.size());
        const std::string field = text.substr(at, stop - at);
        const size_t eq = field.find('=');
        if (eq != std::string::npos) run.values[field.substr(0, eq)] = field.substr(eq + 1);
        at = stop + 1;
    }
    return run;
}

}  // namespace testing
}  // namespace stereo
