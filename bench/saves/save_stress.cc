// Saves under load: many writers replace one file at once, through either library, while
// readers check every version they find. Not a benchmark and not a test (it runs for a
// minute by default); run by hand to see what a file-saving change holds up to:
//
//   build/bin/save_stress --library vistrel          # libvistrel: photos of 8-64 KiB
//   build/bin/save_stress --library velmor           # libvelmormag: calibration lines
//
// Every writer is the first process of a PID namespace of its own (so all have pid 1),
// saves versions that say who wrote them and check themselves, and waits a random time
// before each rename (this program's rename() stands in for the C library's). A random
// writer is killed with SIGKILL every few milliseconds and started again. Readers count
// every read that is not a whole version. At the end one more save must leave the folder
// with the file alone. An earlier build runs the same way with LD_LIBRARY_PATH at its
// libraries (libvistrel) or --velmor-lib at its libvelmormag_test.so. The report comes as
// text, or with --benchmark_format=json|csv as one JSON document or one CSV row.
#include <android/log.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <hostplatform/testing/ChildProcess.h>
#include <liblog/capture.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "StereoBuffer.h"
#include "report.h"
#include "util/Utils.h"

namespace {

// ---- the delay before every rename --------------------------------------------------

std::atomic<unsigned> gRenameDelayUs{0};

}  // namespace

namespace {

// Draws the wait before a rename from 0 up to gRenameDelayUs microseconds; a limit of 0 means no
// wait at all.
void waitBeforeRename() {
    const unsigned most = gRenameDelayUs.load();
    if (most > 0) {
        // Seeded once per thread from the process id, so each process's delays come from its own
        // generator state.
        thread_local std::minstd_rand random(static_cast<unsigned>(getpid()) * 2654435761u);
        // With the default limit of 2000 the wait is 0 to 1999 us.
        usleep(random() % most);
    }
}

}  // namespace

// The libraries rename their temporary file over the file with renameat() (relative to the
// folder they opened; builds before with rename()); these wait first, so that savers
// overlap far more often than they would.
extern "C" int rename(const char* from, const char* to) {
    waitBeforeRename();
    // renameat2 with flags 0 and AT_FDCWD for both names renames exactly as rename() does; calling
    // the syscall directly avoids re-entering these overriding definitions.
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

// Catches renames made relative to an opened folder, so both library forms get the same delay
// before the syscall.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    waitBeforeRename();
    return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
}

namespace {

// ---- options --------------------------------------------------------------------------

struct Options {
    std::string library;
    // Run length in seconds; parse accepts only a positive value.
    double seconds = 60;
    int writers = 16;
    int readers = 4;
    // Upper bound of the random wait before each rename; 0 turns the wait off.
    unsigned delayUs = 2000;
    // Mean interval between kills; 0 means writers are never killed.
    unsigned killEveryMs = 50;
    bool pidNamespaces = true;
    // Empty means main makes a fresh folder under /tmp and removes it at the end.
    std::string folder;
    std::string velmorLib = SAVE_STRESS_VELMOR_LIB;
    benchreport::Format format = benchreport::Format::console;
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: save_stress --library vistrel|velmor [--seconds S] [--writers N] [--readers N]\n"
                 "                   [--delay-us U] [--kill-every-ms M] [--no-pid-namespaces] [--folder DIR]\n"
                 "                   [--velmor-lib PATH] [--benchmark_format=console|json|csv]\n"
                 "  --seconds S          how long the writers run, above 0 (60)\n"
                 "  --writers N          writers, each in a PID namespace of its own, 1 to 64 (16)\n"
                 "  --readers N          readers checking every version they read, 0 to 64 (4)\n"
                 "  --delay-us U         the most a writer waits before a rename (2000)\n"
                 "  --kill-every-ms M    a random writer is killed every M ms on average; 0: never (50)\n"
                 "  --no-pid-namespaces  writers share this program's PID namespace\n"
                 "  --folder DIR         where the file is saved (a fresh folder under /tmp); other\n"
                 "                       files there are left alone and not counted\n"
                 "  --velmor-lib PATH    the libvelmormag_test.so to load (this build's)\n"
                 "  --benchmark_format   the report as text, as one JSON document, or as one CSV row\n"
                 "                       (the failures as text on standard error) (console)\n");
}

// The options of the command line; false, after saying why, when it holds anything else.
bool parse(int argc, char** argv, Options* o) {
    // Options that take the next argument as their value; any other argument must be a flag or a
    // format option.
    static const char* const kValued[] = {"--library",  "--seconds",       "--writers", "--readers",
                                          "--delay-us", "--kill-every-ms", "--folder",  "--velmor-lib"};
    std::string error;
    // The loop stops at the first error, so only that error is reported.
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string a = argv[i];
        // --help prints the usage to standard output and exits 0 at once, even after other
        // arguments.
        if (a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--no-pid-namespaces") {
            o->pidNamespaces = false;
        } else if (benchreport::formatFlag(a, &o->format, &error)) {
            // Set, or refused in `error`.
        } else if (std::find(std::begin(kValued), std::end(kValued), a) == std::end(kValued)) {
            error = "unknown argument '" + a + "'";
        } else if (i + 1 >= argc) {
            // A valued option given as the last argument has nothing to consume.
            error = a + " needs a value";
        } else {
            // Consumes the value, so the loop skips it next time round.
            const char* v = argv[++i];
            long n = 0;
            if (a == "--library") {
                o->library = v;
                if (o->library != "vistrel" && o->library != "velmor")
                    error = "--library must be vistrel or velmor, not '" + o->library + "'";
            } else if (a == "--seconds") {
                benchreport::readPositive(a, v, &o->seconds, &error);
            } else if (a == "--writers") {
                // The upper bound of 64 matches the 64 slots in Shared.
                if (benchreport::readCount(a, v, 1, 64, &n, &error)) o->writers = static_cast<int>(n);
            } else if (a == "--readers") {
                if (benchreport::readCount(a, v, 0, 64, &n, &error)) o->readers = static_cast<int>(n);
            } else if (a == "--delay-us") {
                if (benchreport::readCount(a, v, 0, UINT_MAX, &n, &error)) o->delayUs = static_cast<unsigned>(n);
            } else if (a == "--kill-every-ms") {
                // A writer is killed within 2000 x M us, which must fit an unsigned.
                if (benchreport::readCount(a, v, 0, UINT_MAX / 2000, &n, &error))
                    o->killEveryMs = static_cast<unsigned>(n);
            } else if (a == "--folder") {
                o->folder = v;
            } else {
                // Only --velmor-lib is left among the valued options.
                o->velmorLib = v;
            }
        }
    }
    // --library has no default: a run without it fails here.
    if (error.empty() && o->library.empty()) error = "--library vistrel|velmor is needed";
    if (error.empty()) return true;
    std::fprintf(stderr, "save_stress: %s\n", error.c_str());
    return false;
}

// ---- versions -------------------------------------------------------------------------

uint64_t mix(uint64_t x) {
    // Folds the high bits into the low ones around one multiply, so nearby inputs give unlike
    // words.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

// A photo version: "SAVE", writer, sequence number, size, then bytes that follow from the
// sequence number.
std::vector<uint8_t> photoVersion(uint32_t writer, uint64_t seq, size_t size) {
    // Layout in native byte order: bytes 0-3 "SAVE", 4-7 writer, 8-15 sequence, 16-23 size, then
    // body words; the header writes need size >= 24.
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), "SAVE", 4);
    std::memcpy(out.data() + 4, &writer, 4);
    std::memcpy(out.data() + 8, &seq, 8);
    const uint64_t n = size;
    std::memcpy(out.data() + 16, &n, 8);
    for (size_t i = 24; i < size; i += 8) {
        // The body depends only on the sequence number and the offset, not on the writer.
        const uint64_t word = mix(seq * 0x9E3779B97F4A7C15ull + i);
        // The last word is cut short when the body is not a multiple of 8, e.g. size 8195 copies 3
        // bytes at offset 8192.
        std::memcpy(out.data() + i, &word, std::min<size_t>(8, size - i));
    }
    return out;
}

bool wholePhoto(const std::vector<uint8_t>& bytes) {
    // Anything shorter than the header, or without the magic, cannot be a version.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), "SAVE", 4) != 0) return false;
    uint32_t writer;
    uint64_t seq, size;
    std::memcpy(&writer, bytes.data() + 4, 4);
    std::memcpy(&seq, bytes.data() + 8, 8);
    std::memcpy(&size, bytes.data() + 16, 8);
    // Rebuilds the version its own header names and compares every byte, so a read mixing two
    // versions fails unless header, length and body all agree.
    return size == bytes.size() && photoVersion(writer, seq, bytes.size()) == bytes;
}

// A calibration version: the offset is writer, sequence number and a check of both.
void calibVersion(uint32_t writer, uint64_t seq, float offset[3]) {
    offset[0] = static_cast<float>(writer);
    // Keeping the sequence below 1000000 keeps it an exact float, so it survives the text round
    // trip.
    offset[1] = static_cast<float>(seq % 1000000);
    // The third value can be recomputed from the first two, so a line whose fields come from
    // different versions fails the check.
    offset[2] = static_cast<float>((writer * 7919 + seq % 1000000) % 100003);
}

std::string calibLine(const float offset[3], float radius) {
    char line[256];
    // Six decimals each and a CRLF ending, e.g. writer 3, sequence 42 gives "3.000000 42.000000
    // ..." ending in " 0.500000\r\n".
    std::snprintf(line, sizeof line, "%f %f %f %f\r\n", offset[0], offset[1], offset[2], radius);
    return line;
}

bool wholeCalib(const std::vector<uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    float values[4];
    // Fewer than four parsable numbers means a torn or empty file.
    if (std::sscanf(text.c_str(), "%f %f %f %f", &values[0], &values[1], &values[2], &values[3]) != 4) return false;
    float expected[3];
    calibVersion(static_cast<uint32_t>(values[0]), static_cast<uint64_t>(values[1]), expected);
    // Comparing the whole text also rejects trailing bytes or a radius other than the 0.5 every
    // save writes.
    return text == calibLine(expected, 0.5f);
}

// ---- the libraries ----------------------------------------------------------------------

using VelmorSave = int (*)(const float offset[3], const float* radius);

struct Library {
    // Chooses between the two save paths and the two checks used by save and whole.
    bool vistrel = true;
    std::string path;
    VelmorSave velmorSave = nullptr;

    // For vistrel only the path is kept; for velmor the library is loaded and told the path, and
    // false comes back with the reason in error.
    bool load(const Options& o, const std::string& file, std::string* error) {
        vistrel = o.library == "vistrel";
        path = file;
        if (vistrel) return true;
        // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than in
        // the middle of a run.
        void* h = dlopen(o.velmorLib.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto setPath = h ? reinterpret_cast<void (*)(const char*)>(dlsym(h, "velmor_test_set_calib_path")) : nullptr;
        velmorSave = h ? reinterpret_cast<VelmorSave>(dlsym(h, "SaveDataInFile")) : nullptr;
        // Both symbols are needed; dlerror is consulted only when dlopen itself failed.
        if (setPath == nullptr || velmorSave == nullptr) {
            *error = "cannot load " + o.velmorLib + ": " + (h ? "symbols missing" : dlerror());
            return false;
        }
        // Must run before any save, so the library writes to this run's file.
        setPath(file.c_str());
        return true;
    }

    bool save(uint32_t writer, uint64_t seq, std::minstd_rand& random) const {
        if (vistrel) {
            // Sizes run from 8192 to 8192 + 57343 = 65535 bytes.
            std::vector<uint8_t> bytes = photoVersion(writer, seq, 8192 + random() % (57344));
            return stereo::Utils::writeBufferToFile(path, stereo::StereoBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
        }
        float offset[3];
        calibVersion(writer, seq, offset);
        const float radius = 0.5f;
        // The velmor save counts as succeeded when its result is 0 or more.
        return velmorSave(offset, &radius) >= 0;
    }

    // Readers and the final check both use this, so it always checks against the library in use.
    bool whole(const std::vector<uint8_t>& bytes) const { return vistrel ? wholePhoto(bytes) : wholeCalib(bytes); }
};

// ---- shared counters ------------------------------------------------------------------

constexpr int kReasons = 8;
// Stored texts keep at most 119 characters plus the terminating NUL.
constexpr size_t kReasonText = 120;

// What a writer slot counts; each slot is written by its own writer only.
struct Slot {
    // The current writer's pid as returned by fork in the supervisor, or 0 between writers; main
    // reads it to choose whom to kill.
    std::atomic<pid_t> pid;
    std::atomic<uint64_t> saved, failed, inPlace;
    // Up to kReasons distinct error texts, each with how many failed saves logged it last.
    std::atomic<uint64_t> reasonCount[kReasons];
    char reason[kReasons][kReasonText];
};

struct Shared {
    // Lives in a MAP_SHARED mapping made before any fork, so every process updates the same
    // counters.
    std::atomic<bool> stop;
    // Handed out with fetch_add, so no two saves in the run share a sequence number.
    std::atomic<uint64_t> sequence;
    // Written by readers: every read, reads that were not a whole version, and reads that found no
    // file.
    std::atomic<uint64_t> reads, torn, missing;
    Slot slot[64];
};

// Entries fill in order, so the first empty one ends the search; the comparison covers only the
// characters a stored text can hold; a ninth distinct text is dropped.
void countReason(Slot& slot, const std::string& text) {
    for (int i = 0; i < kReasons; ++i) {
        if (slot.reasonCount[i] == 0) {
            std::snprintf(slot.reason[i], kReasonText, "%s", text.c_str());
            ++slot.reasonCount[i];
            return;
        }
        if (std::strncmp(slot.reason[i], text.c_str(), kReasonText - 1) == 0) {
            ++slot.reasonCount[i];
            return;
        }
    }
}

// ---- roles ----------------------------------------------------------------------------

[[noreturn]] void writer(const Library& lib, Shared& shared, int index) {
    Slot& slot = shared.slot[index];
    // Seeds differ by slot and by start time, so a restarted writer picks new photo sizes.
    std::minstd_rand random(static_cast<unsigned>(index * 104729 + time(nullptr)));
    // Log lines the library writes from here on are collected, so each save's lines can be read
    // after it returns.
    liblog_capture_begin();
    while (!shared.stop) {
        // Taken before the save, so a writer killed mid-save still used up its number.
        const uint64_t seq = shared.sequence.fetch_add(1);
        const bool ok = lib.save(static_cast<uint32_t>(index), seq, random);
        std::string error;
        // Taking the captured entries after every save means they belong to this save only.
        for (const liblog::LogEntry& e : liblog_capture_take()) {
            if (e.text.find("in place") != std::string::npos) ++slot.inPlace;
            // Of the error-or-worse lines, the last one is kept as the reason.
            if (e.prio >= ANDROID_LOG_ERROR) error = e.text;
        }
        if (ok) {
            ++slot.saved;
        } else {
            ++slot.failed;
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            countReason(slot, error.empty() ? "(nothing logged)" : error);
        }
    }
    // _exit skips the atexit handlers and does not flush stdio buffers copied from the parent.
    _exit(0);
}

// Starts writers in slot `index` again and again, each in a PID namespace of its own,
// until the run stops.
[[noreturn]] void supervisor(const Library& lib, Shared& shared, int index, bool pidNamespaces) {
    while (!shared.stop) {
        // Either way the writer is started again each time the previous one ends, until stop.
        const pid_t pid = pidNamespaces ? hostplatform::testing::forkInNewPidNamespace() : fork();
        // The child runs writer, which never returns.
        if (pid == 0) writer(lib, shared, index);
        if (pid < 0) {
            std::perror("save_stress: a writer");
            _exit(2);
        }
        // Published only after fork returns, so main can find the writer to kill.
        shared.slot[index].pid = pid;
        // Retries a wait cut short by a signal until the writer has really ended.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        // Reset so main's kill loop skips the slot until the next writer starts.
        shared.slot[index].pid = 0;
    }
    _exit(0);
}

// False only when the file cannot be opened; a read error ends the loop with what was read so far,
// which the check then judges.
bool readWhole(const std::string& path, std::vector<uint8_t>* out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the file.
        if (n <= 0) break;
        out->insert(out->end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}

[[noreturn]] void reader(const Library& lib, Shared& shared) {
    std::vector<uint8_t> bytes;
    while (!shared.stop) {
        ++shared.reads;
        // A missing file counts apart from a torn one.
        if (!readWhole(lib.path, &bytes)) {
            ++shared.missing;
        } else if (!lib.whole(bytes)) {
            ++shared.torn;
        }
    }
    _exit(0);
}

// Lists every name but "." and ".."; a folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// The temporaries that saves of the file left in the folder: the names the library gives
// them (".photo.jpg.tmp-..." or "magpara.tmp...."); any other file the folder holds is
// none of this run's.
size_t temporariesIn(const std::string& folder, const Library& lib) {
    const std::string prefix = lib.vistrel ? ".photo.jpg.tmp-" : "magpara.tmp.";
    size_t count = 0;
    // compare on the first prefix.size() characters is 0 only when the name starts with the
    // prefix.
    for (const std::string& name : namesIn(folder)) count += name.compare(0, prefix.size(), prefix) == 0;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        usage(stderr);
        return 2;
    }
    // Proves a writer can get a PID namespace before anything else is set up.
    if (o.pidNamespaces) {
        const pid_t probe = hostplatform::testing::forkInNewPidNamespace();
        if (probe == 0) _exit(0);
        int status = 1;
        // status starts at 1, so a child that did not exit cleanly with 0 counts as failure.
        if (probe < 0 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "save_stress: no PID namespace for a writer (needs CAP_SYS_ADMIN); "
                                 "try --no-pid-namespaces\n");
            return 1;
        }
    }
    // Remembered so that only a folder this run made is emptied and removed.
    const bool freshFolder = o.folder.empty();
    if (freshFolder) {
        // mkdtemp fills in the XXXXXX in place, so the name must be a writable array.
        char name[] = "/tmp/save_stress-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        o.folder = name;
    }
    const std::string file = o.folder + (o.library == "vistrel" ? "/photo.jpg" : "/magpara");
    Library lib;
    std::string error;
    if (!lib.load(o, file, &error)) {
        std::fprintf(stderr, "save_stress: %s\n", error.c_str());
        return 1;
    }
    // Anonymous and shared, made before the forks, so writers, supervisors and readers all see one
    // Shared.
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    // The mapping starts zero-filled and the () value-initializes, so all counters are 0 and stop
    // is false.
    Shared& shared = *new (memory) Shared();

    // A first version, so that readers find a file from the start.
    std::minstd_rand random(static_cast<unsigned>(time(nullptr)));
    // Captured so the first save's log lines can be thrown away below.
    liblog_capture_begin();
    // Writer number 99 lies outside the slots 0 to 63, marking this save as main's.
    if (!lib.save(99, shared.sequence.fetch_add(1), random)) {
        std::fprintf(stderr, "save_stress: the first save failed\n");
        return 1;
    }
    liblog_capture_take();
    // Set after the first save so that save is not delayed, and before the forks because each
    // child gets its own copy of this variable.
    gRenameDelayUs = o.delayUs;

    std::vector<pid_t> children;
    for (int i = 0; i < o.writers; ++i) {
        const pid_t pid = fork();
        // The child supervises slot i and never returns.
        if (pid == 0) supervisor(lib, shared, i, o.pidNamespaces);
        children.push_back(pid);
    }
    for (int i = 0; i < o.readers; ++i) {
        const pid_t pid = fork();
        if (pid == 0) reader(lib, shared);
        children.push_back(pid);
    }

    uint64_t kills = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
    while (std::chrono::steady_clock::now() < end) {
        // With kills off, main only sleeps in 100 ms steps until the time is up.
        if (o.killEveryMs == 0) {
            usleep(100000);
            continue;
        }
        // Uniform over 0 to 2000 x M us, a mean of M ms; for M = 50 that is up to 99999 us.
        usleep(static_cast<useconds_t>(random() % (2000 * o.killEveryMs)));
        // The chosen slot may be between writers, with pid 0, and is then skipped.
        const pid_t victim = shared.slot[random() % o.writers].pid;
        // Only kills that the system accepted are counted.
        if (victim > 0 && kill(victim, SIGKILL) == 0) ++kills;
    }
    shared.stop = true;
    // Supervisors exit only after their writer has ended, so after this wait no save is running.
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    // Only main's copy changes, so the closing save is not delayed.
    gRenameDelayUs = 0;

    uint64_t saved = 0, failed = 0, inPlace = 0;
    std::vector<std::pair<std::string, uint64_t>> reasons;
    for (int i = 0; i < o.writers; ++i) {
        const Slot& s = shared.slot[i];
        saved += s.saved;
        failed += s.failed;
        inPlace += s.inPlace;
        // Entries fill in order, so the first empty one ends a slot's list.
        for (int r = 0; r < kReasons && s.reasonCount[r] > 0; ++r) {
            auto it = std::find_if(reasons.begin(), reasons.end(), [&](const auto& p) { return p.first == s.reason[r]; });
            // Reasons with the same text from different slots are merged into one count.
            if (it == reasons.end()) reasons.emplace_back(s.reason[r], 0), it = reasons.end() - 1;
            it->second += s.reasonCount[r];
        }
    }
    std::vector<uint8_t> last;
    const bool finalWhole = readWhole(file, &last) && lib.whole(last);
    // Temporaries that writers killed mid-save left behind.
    const size_t leftBefore = temporariesIn(o.folder, lib);
    // Writer number 98 marks the closing save; the exit code requires it to succeed and leave no
    // temporaries.
    const bool oneMore = lib.save(98, shared.sequence.fetch_add(1), random);
    const size_t leftAfter = temporariesIn(o.folder, lib);

    if (o.format == benchreport::Format::console) {
        std::printf("library: %s\n", o.library.c_str());
        std::printf("run: %.0f s, %d writers%s, %d readers, up to %u us before each rename, %" PRIu64
                    " writers killed\n",
                    o.seconds, o.writers, o.pidNamespaces ? " (each pid 1 of a PID namespace of its own)" : "",
                    o.readers, o.delayUs, kills);
        // "Ended" counts only saves that returned; saves cut off by a kill are in neither count.
        std::printf("saves: %" PRIu64 " ended, %" PRIu64 " succeeded, %" PRIu64 " failed (lost); %" PRIu64
                    " written in place\n",
                    saved + failed, saved, failed, inPlace);
        for (const auto& r : reasons)
            std::printf("  failed %" PRIu64 "x, the last error line logged: %s\n", r.second, r.first.c_str());
        std::printf("reads: %" PRIu64 ", torn: %" PRIu64 ", missing: %" PRIu64 "\n", shared.reads.load(),
                    shared.torn.load(), shared.missing.load());
        std::printf("final file: %s\n", finalWhole ? "a whole version" : "NOT a whole version");
        std::printf("leftover temporaries: %zu before one more save, %zu after it (%s)\n", leftBefore, leftAfter,
                    oneMore ? "saved" : "that save failed");
    } else {
        // The run as one row (its settings, then what it counted) and the failed saves by
        // the error they logged: JSON holds both, CSV the row, with the failures as text
        // on standard error.
        using benchreport::Table;
        auto count = [](const char* name) { return Table::figure(name, "%.0f"); };
        Table run("Run", {Table::key("library"), Table::figure("seconds", "%g"), count("writers"),
                          Table::key("PID namespaces"), count("readers"), count("delay us"), count("kill every ms"),
                          count("writers killed"), count("saves ended"), count("saves succeeded"),
                          count("saves failed"), count("written in place"), count("reads"), count("torn"),
                          count("missing"), Table::key("final file"), count("temporaries before"),
                          count("temporaries after"), Table::key("one more save")});
        // Values must follow the column order given just above.
        run.row({o.library, o.seconds, o.writers, o.pidNamespaces ? "each writer's own" : "shared", o.readers,
                 double(o.delayUs), double(o.killEveryMs), double(kills), double(saved + failed), double(saved),
                 double(failed), double(inPlace), double(shared.reads.load()), double(shared.torn.load()),
                 double(shared.missing.load()), finalWhole ? "a whole version" : "not a whole version",
                 double(leftBefore), double(leftAfter), oneMore ? "saved" : "failed"});
        Table failures("Saves that failed, by the last error line logged",
                       {Table::key("last error line logged"), Table::figure("failed", "%.0f")});
        for (const auto& r : reasons) failures.row({r.first, double(r.second)});
        std::ostringstream out, err;
        if (o.format == benchreport::Format::json) {
            out << "{\n  \"context\": " << benchreport::jsonObject({{"executable", argv[0]}})
                << ",\n  \"benchmarks\": ";
            run.printJsonRows(out, "  ");
            out << ",\n  \"failures\": ";
            failures.printJsonRows(out, "  ");
            out << "\n}\n";
        } else {
            // CSV holds only the run row; the failures go to standard error as text.
            run.printCsv(out);
            benchreport::printText(err, {failures});
        }
        std::fputs(out.str().c_str(), stdout);
        std::fputs(err.str().c_str(), stderr);
    }
    if (freshFolder) {
        // Removes every file in the folder this run made, then the folder itself.
        for (const std::string& name : namesIn(o.folder)) unlink((o.folder + "/" + name).c_str());
        rmdir(o.folder.c_str());
    }
    // Exit 0 needs no failed save, no torn or missing read, a whole final file, and a closing save
    // that succeeded and left no temporary.
    return failed == 0 && shared.torn == 0 && shared.missing == 0 && finalWhole && oneMore && leftAfter == 0 ? 0 : 1;
}
