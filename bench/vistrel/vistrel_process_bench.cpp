// The whole-process cost of a one-property edit of a photo: vistrel_set_title against
// exiv2 and exiftool setting the same property, and against cp as the floor of reading
// and writing the file, on a 6-8 MB and a 25-30 MB photo with extended XMP and APP15
// payloads. Each round runs every tool once per photo, in an order that turns from
// round to round, on a fresh copy of the photo; the medians of wall time, CPU time
// (user + system), peak RSS and minor page faults are reported. One more run of
// vistrel_set_title under a copy counter reports the bytes it copied in user space.
//
//   build/bin/vistrel_process_bench [--benchmark_format=console|json|csv] [ROUNDS]
//                                   (ROUNDS a positive number, default 5; --help prints the usage)
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "PhotoFixture.h"
#include "meta/XmpMeta.h"
#include "pack/PackerManager.h"
#include "report.h"

using namespace benchfixture;

namespace {

struct Tool {
    const char* name;
    const char* program;  // empty: not installed
    std::vector<std::string> (*argv)(const char* program, const std::string& photo, const std::string& title);
};

const Tool kTools[] = {
    {"libvistrel", VISTREL_SET_TITLE,
     [](const char* p, const std::string& photo, const std::string& title) {
         return std::vector<std::string>{p, photo, title};
     }},
    {"exiv2", VISTREL_BENCH_EXIV2,
     [](const char* p, const std::string& photo, const std::string& title) {
         return std::vector<std::string>{p, "-M", "set Xmp.dc.title " + title, "modify", photo};
     }},
    {"exiftool", VISTREL_BENCH_EXIFTOOL,
     [](const char* p, const std::string& photo, const std::string& title) {
         return std::vector<std::string>{p, "-overwrite_original", "-XMP-dc:Title=" + title, photo};
     }},
    {"cp", VISTREL_BENCH_CP,
     [](const char* p, const std::string& photo, const std::string&) {
         return std::vector<std::string>{p, photo, photo + ".copy"};
     }},
};
constexpr size_t kToolCount = sizeof kTools / sizeof kTools[0];

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    double rssMiB = 0;
    double minorFaults = 0;
};

// Runs the program through the launcher, which measures it; false when it fails.
bool measure(const std::vector<std::string>& argv, Sample* sample) {
    // Creates a pipe, forks, and in the child points standard output at the pipe and execs the
    // launcher with the tool's command line after it. The parent reads the launcher's report of
    // five numbers: wall ms, CPU ms, peak RSS in KiB, minor faults and the measured program's exit
    // status. A sample counts only when the launcher exits 0 and the reported status is 0.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // The launcher's report goes to standard output, so it arrives on the pipe.
        dup2(pipeFds[1], 1);
        std::vector<char*> args = {const_cast<char*>(VISTREL_MEASURE_LAUNCH)};
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; the parent then sees a nonzero exit and returns false.
        _exit(127);
    }
    // The parent closes its write end so that read() returns 0 once the child has exited, instead
    // of blocking for ever.
    close(pipeFds[1]);
    char text[256] = {};
    size_t length = 0;
    ssize_t n;
    // Stops one byte short of the buffer, so the zero-filled array stays NUL-terminated for
    // sscanf; a longer report is cut off.
    while (length + 1 < sizeof text && (n = read(pipeFds[0], text + length, sizeof text - 1 - length)) > 0)
        length += static_cast<size_t>(n);
    close(pipeFds[0]);
    int status = 0;
    // A failed fork is checked only here; the read above then returns 0 at once, since the only
    // write end is already closed.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    long rssKiB = 0, faults = 0;
    int exitStatus = -1;
    if (sscanf(text, "%lf %lf %ld %ld %d", &sample->wallMs, &sample->cpuMs, &rssKiB, &faults, &exitStatus) != 5)
        return false;
    // KiB to MiB, for example 51200 KiB gives 50.0.
    sample->rssMiB = rssKiB / 1024.0;
    sample->minorFaults = static_cast<double>(faults);
    return exitStatus == 0;
}

// Takes the vector by value, so sorting leaves the caller's samples alone. An even count averages
// the middle two: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 2.5. An empty vector gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The segments of a JPEG up to SOS, as (marker, payload) pairs, and the image data.
struct Layout {
    std::vector<std::pair<int, std::vector<uint8_t>>> segments;
    std::vector<uint8_t> image;
};
// Starts at offset 2, past SOI. Each segment is 0xFF, a marker byte and a big-endian length that
// counts its own two bytes: a length of 16 gives a 14-byte payload and moves on by 18. The marker
// is kept as 0xFF00 | byte, so APP1 becomes 0xFFE1. The walk stops at SOS, at a byte other than
// 0xFF, or at a length below 2 or running past the end. Everything from there on is the image
// data.
Layout layoutOf(const std::vector<uint8_t>& jpeg) {
    Layout layout;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        layout.segments.emplace_back(0xFF00 | jpeg[at + 1],
                                     std::vector<uint8_t>(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length));
        at += 2 + length;
    }
    layout.image.assign(jpeg.begin() + std::min(at, jpeg.size()), jpeg.end());
    return layout;
}

bool isStandardXmp(const std::pair<int, std::vector<uint8_t>>& segment) {
    // The explicit length of 29 keeps the trailing NUL in the signature, which the constructor
    // from a C string would drop.
    static const std::string kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
    return segment.first == 0xFFE1 && segment.second.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), segment.second.begin());
}

// The rewritten photo holds the title in its standard packet and every other byte of
// the original: the other segments, in order, and the image data.
std::string checkRewrite(const std::string& original, const std::string& rewritten, const std::string& title) {
    // Sorts each file's segments into standard XMP packets and all others. The others must match
    // exactly and in order, and so must the image data. The title is then read back from the
    // rewritten packet.
    const Layout before = layoutOf(readAll(original)), after = layoutOf(readAll(rewritten));
    std::vector<std::pair<int, std::vector<uint8_t>>> kept[2];
    std::string packet;
    for (int i = 0; i < 2; ++i)
        for (const auto& segment : (i == 0 ? before : after).segments) {
            if (!isStandardXmp(segment)) kept[i].push_back(segment);
            else if (i == 1) packet.assign(segment.second.begin() + 29, segment.second.end());
        }
    // Compares markers and payloads pair by pair, so a reordered, dropped or added segment also
    // counts as a change.
    if (kept[0] != kept[1]) return "other segments changed";
    if (before.image != after.image) return "image data changed";
    stereo::XmpMeta meta(packet.data(), static_cast<int>(packet.size()));
    std::string value;
    // The toolkit stores dc:title as the language alternative it is in the schema.
    if (!meta.getArrayItem("http://purl.org/dc/elements/1.1/", "title", 1, &value) || value != title)
        return "title not set";
    // An empty string means the rewrite passed every check.
    return "";
}

const char kUsage[] =
    "usage: vistrel_process_bench [--benchmark_format=console|json|csv] [ROUNDS]\n"
    "Runs vistrel_set_title, exiv2, exiftool and cp on a fresh copy of each of two photos made at\n"
    "start, ROUNDS times (a positive number, default 5) in interleaved order, and prints the medians\n"
    "of wall and CPU time, peak RSS and minor faults, and the bytes the library copies in user\n"
    "space: as text, as one JSON document, or the medians as CSV (the rest as text on standard\n"
    "error).\n";

struct Options {
    int rounds = 5;
    benchreport::Format format = benchreport::Format::console;
};

// The options of the command line; false, after saying why, when it holds anything else.
bool parseOptions(int argc, char** argv, Options* options) {
    // Any argument that formatFlag does not take is read as ROUNDS; a second such argument is an
    // error.
    bool roundsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        long rounds = 0;
        if (!benchreport::formatFlag(argv[i], &options->format, &error)) {
            if (roundsGiven) error = std::string("one count of rounds at most, not also '") + argv[i] + "'";
            else if (benchreport::readCount("ROUNDS", argv[i], 1, INT_MAX, &rounds, &error))
                options->rounds = static_cast<int>(rounds);
            roundsGiven = true;
        }
        if (!error.empty()) {
            fprintf(stderr, "vistrel_process_bench: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is looked for before parsing, so it wins even when other arguments are invalid.
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        fputs(kUsage, stderr);
        // Exit code 2 means a usage error; 1 means the measurement itself failed.
        return 2;
    }
    const int rounds = options.rounds;
    PhotoFixture fixture;
    if (!fixture.init(VISTREL_BENCH_CJPEG)) {
        fprintf(stderr, "cannot make the fixture\n");
        return 1;
    }
    std::vector<Photo> photos;
    for (const PhotoSpec& spec : standardSpecs()) {
        photos.push_back(fixture.make(spec));
        if (photos.back().path.empty()) {
            fprintf(stderr, "cannot make %s\n", spec.name);
            return 1;
        }
    }
    const std::string work = fixture.dir() + "/work.jpg";
    // Indexed by photo (room for eight) and by the tool's position in kTools.
    std::vector<Sample> samples[8][kToolCount];
    for (int round = 0; round < rounds; ++round)
        for (size_t p = 0; p < photos.size(); ++p) {
            // Each tool edits the file in place, so the photo is written afresh to the work path
            // before every run.
            const std::vector<uint8_t> bytes = readAll(photos[p].path);
            for (size_t k = 0; k < kToolCount; ++k) {
                // Rotates the start of the order each round: round 0 runs tools 0,1,2,3, round 1
                // runs 1,2,3,0. This way no tool always comes first after the fresh copy.
                const Tool& tool = kTools[(k + round) % kToolCount];
                // A tool that is not installed is skipped, which leaves its sample list empty; the
                // report later shows it as not installed.
                if (tool.program[0] == '\0') continue;
                writeAll(work, bytes.data(), bytes.size());
                Sample sample;
                const std::string title = "Round " + std::to_string(round);
                if (!measure(tool.argv(tool.program, work, title), &sample)) {
                    fprintf(stderr, "%s failed on %s\n", tool.name, photos[p].path.c_str());
                    return 1;
                }
                // The pointer difference recovers the tool's position in kTools whatever the
                // rotation, so samples always land under the right tool.
                samples[p][&tool - kTools].push_back(sample);
                // Only libvistrel's round-0 rewrite is checked, right after it wrote the work file
                // and before another tool overwrites it.
                if (&tool == kTools && round == 0) {
                    const std::string problem = checkRewrite(photos[p].path, work, title);
                    if (!problem.empty()) {
                        fprintf(stderr, "libvistrel's rewrite of %s: %s\n", photos[p].path.c_str(), problem.c_str());
                        return 1;
                    }
                }
            }
        }

    using benchreport::Table;
    Table photoTable("Photos (bytes)", {Table::key("photo"), Table::figure("size", "%.0f"),
                                        Table::figure("JPEG", "%.0f"), Table::figure("extended XMP", "%.0f")});
    Table medians("Medians of " + std::to_string(rounds) + " interleaved runs",
                  {Table::key("photo"), Table::key("tool"), Table::figure("wall ms", "%.1f"),
                   Table::figure("CPU ms", "%.1f"), Table::figure("peak RSS MiB", "%.1f"),
                   Table::figure("minor faults", "%.0f")});
    Table againstExiv2("libvistrel against exiv2 (targets: wall and CPU at most 1, peak RSS at most 2)",
                       {Table::key("photo"), Table::figure("wall / exiv2", "%.2f"),
                        Table::figure("CPU / exiv2", "%.2f"), Table::figure("peak RSS / exiv2", "%.2f")});
    Table copies("One rewrite by libvistrel, bytes in user space (target: copied below 1.5 x the file)",
                 {Table::key("photo"), Table::figure("bytes copied", "%.0f"), Table::figure("copied / file", "%.2f"),
                  Table::figure("bytes read", "%.0f")});
    for (size_t p = 0; p < photos.size(); ++p) {
        const char* photo = standardSpecs()[p].name;
        photoTable.row({photo, double(photos[p].size), double(fixture.jpeg().size()),
                        double(photos[p].extendedXmpSize)});
        // Zero-initialised, so tools without samples keep zeros here.
        double med[kToolCount][4] = {};
        for (size_t k = 0; k < kToolCount; ++k) {
            if (samples[p][k].empty()) {
                medians.row({photo, kTools[k].name}, "not installed");
                continue;
            }
            std::vector<double> v[4];
            for (const Sample& s : samples[p][k]) {
                v[0].push_back(s.wallMs);
                v[1].push_back(s.cpuMs);
                v[2].push_back(s.rssMiB);
                v[3].push_back(s.minorFaults);
            }
            for (int i = 0; i < 4; ++i) med[k][i] = median(v[i]);
            medians.row({photo, kTools[k].name, med[k][0], med[k][1], med[k][2], med[k][3]});
        }
        // The ratio needs exiv2's medians (index 1); libvistrel's are index 0. For example, 120 ms
        // against 100 ms gives 1.20, which is flagged as above a target.
        if (!samples[p][1].empty()) {
            const double wall = med[0][0] / med[1][0], cpu = med[0][1] / med[1][1], rss = med[0][2] / med[1][2];
            againstExiv2.row({photo, wall, cpu, rss}, wall > 1 || cpu > 1 || rss > 2 ? "above a target" : "");
        }

        // Bytes copied in user space by one rewrite.
        const std::vector<uint8_t> bytes = readAll(photos[p].path);
        // The last tool of the round left its own edit in the work file, so the copy count starts
        // again from the original photo.
        writeAll(work, bytes.data(), bytes.size());
        const std::string report = fixture.dir() + "/copies.txt";
        unsigned long long copied = 0, read = 0;
        // The copy counter is preloaded into the process and writes "copied=N read=M" to the
        // report file. A row is added only when both numbers parse. For example, 9,000,000 bytes
        // copied for a 6,000,000-byte file gives 1.50, which is flagged because the target is
        // below 1.5.
        if (run(kTools[0].argv(kTools[0].program, work, "Counted"), true,
                {{"LD_PRELOAD", VISTREL_COPY_COUNTER}, {"VISTREL_COPY_REPORT", report}})) {
            const std::vector<uint8_t> text = readAll(report);
            if (sscanf(std::string(text.begin(), text.end()).c_str(), "copied=%llu read=%llu", &copied, &read) == 2)
                copies.row({photo, double(copied), double(copied) / double(photos[p].size), double(read)},
                           double(copied) >= 1.5 * double(photos[p].size) ? "above the target" : "");
        }
    }

    // Console: every table as text. JSON: one document. CSV: the medians, the rest as text
    // on standard error.
    const std::vector<Table> ratios = {againstExiv2, copies};
    // The JSON document holds the context (executable and rounds), the photo sizes, the medians
    // under "benchmarks", and both ratio tables under "ratios".
    if (options.format == benchreport::Format::json) {
        printf("{\n  \"context\": %s,\n  \"photos\": ",
               benchreport::jsonObject({{"executable", argv[0]}, {"rounds", rounds}}).c_str());
        std::ostringstream out;
        photoTable.printJsonRows(out, "  ");
        out << ",\n  \"benchmarks\": ";
        medians.printJsonRows(out, "  ");
        out << ",\n  \"ratios\": ";
        benchreport::printJsonArray(out, ratios, "  ");
        out << "\n}\n";
        fputs(out.str().c_str(), stdout);
    } else if (options.format == benchreport::Format::csv) {
        std::ostringstream out, err;
        medians.printCsv(out);
        benchreport::printText(err, {photoTable});
        benchreport::printText(err, ratios);
        fputs(out.str().c_str(), stdout);
        fputs(err.str().c_str(), stderr);
    } else {
        std::ostringstream out;
        benchreport::printText(out, {photoTable, medians});
        benchreport::printText(out, ratios);
        fputs(out.str().c_str() + 1, stdout);  // without the empty line before the first table
    }
    return 0;
}
