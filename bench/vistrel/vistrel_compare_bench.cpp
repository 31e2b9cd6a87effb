// The library of this build measured in whole processes of vistrel_compare_worker,
// optionally against another build of the library side by side.
//
//   build/bin/vistrel_compare_bench [--baseline LIBDIR] [--seconds S] [--rounds N]
//                                   [--table threads|latency|namespaces|all] [--keep]
//                                   [--benchmark_format=console|json|csv]
//
// Three tables:
//  - threads: 1 and 8 threads each reading the five records of their own copy of an
//    ordinary photo (about 390 KB, with extended XMP and APP15 payloads), or rewriting
//    its depth record, over and over; the median time of one operation.
//  - latency: 4 such readers, with one thread alongside reading ordinary photos, one
//    reading hostile photos (64 standard packets, in turn of 1,000 namespaces new to the
//    process, of 4,000 sibling properties, of 60,000 bytes the toolkit mends, nested 250
//    deep), one reading only those of new namespaces, or 16 reading hostile photos; the
//    median and 99th percentile of the ordinary reads, how many there were, and how many
//    did not return the photo's record.
//  - namespaces: 40 photos, each of 1,000 namespaces new to the process under one
//    prefix, read one after another in one process, without and with the app's own
//    start of the process's XMP toolkit first; the time of the 1st, 10th, 20th, 30th and
//    40th read, and the reads that did not give the photo's record (a run stops after
//    60 s: "-" marks a read it did not reach).
//
// With --baseline, every measurement runs once with the library of this build and once
// with the one in LIBDIR (another build's lib directory, for example of the main branch
// before a change), in alternating order, for N rounds (default 3) of S seconds
// (default 1); the figures are medians over the rounds, and "ratio" is this build's
// figure over the baseline's. A LIBDIR without libvistrel.so is refused before any work,
// and a run whose worker did not load the library of LIBDIR counts as failed.
// --keep keeps the photos (their folder is printed).
//
// Every table goes through the shared reporter (report.h). The console shows each table
// once it is measured, then the ratios. JSON gives one document at the end: the settings
// as "context", a row per case and library as "benchmarks" and the ratios as "ratios";
// CSV gives those rows as one table, the rest as text on standard error. A figure that
// was not measured (no run made an operation, or reached that read) is shown as "-" and
// left out of JSON and CSV. A run of the worker that fails is named on standard error,
// and the program then ends with status 1.
#include <liblog/capture.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BufferManager.h"
#include "Namespaces.h"
#include "PhotoFixture.h"
#include "pack/PackerManager.h"
#include "report.h"

using namespace benchfixture;

namespace {

struct Options {
    std::string baseline;
    double seconds = 1;
    int rounds = 3;
    std::string table = "all";
    bool keep = false;  // keep the photos (their folder is printed)
    benchreport::Format format = benchreport::Format::console;
};

const char kUsage[] =
    "usage: vistrel_compare_bench [--baseline LIBDIR] [--seconds S] [--rounds N]\n"
    "                             [--table threads|latency|namespaces|all] [--keep]\n"
    "                             [--benchmark_format=console|json|csv]\n"
    "S is a number of seconds above 0 (default 1), N a number of rounds from 1 (default 3). The\n"
    "tables come as text, as one JSON document, or as one CSV table (the rest as text on standard\n"
    "error).\n";

// The options of the command line; false, after saying why, when it holds anything else.
bool parseOptions(int argc, char** argv, Options* options) {
    std::string error;
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string arg = argv[i];
        long rounds = 0;
        if (arg == "--help" || arg == "-h") {
            printf("%s", kUsage);
            exit(0);
        } else if (arg == "--keep") {
            options->keep = true;
        } else if (benchreport::formatFlag(arg, &options->format, &error)) {
            // Set, or refused in `error`.
        } else if (arg != "--baseline" && arg != "--seconds" && arg != "--rounds" && arg != "--table") {
            error = "unknown argument '" + arg + "'";
        } else if (i + 1 >= argc) {
            error = arg + " needs a value";
        } else if (arg == "--baseline") {
            options->baseline = argv[++i];
        } else if (arg == "--seconds") {
            benchreport::readPositive(arg, argv[++i], &options->seconds, &error);
        } else if (arg == "--rounds") {
            if (benchreport::readCount(arg, argv[++i], 1, INT_MAX, &rounds, &error))
                options->rounds = static_cast<int>(rounds);
        } else {
            options->table = argv[++i];
        }
    }
    const std::string& table = options->table;
    if (error.empty() && table != "threads" && table != "latency" && table != "namespaces" && table != "all")
        error = "--table must be threads, latency, namespaces or all, not '" + table + "'";
    // Without the library there, every baseline run would measure this build's library
    // (the loader finds it through the worker's run path).
    struct stat st {};
    const std::string library = options->baseline + "/libvistrel.so";
    if (error.empty() && !options->baseline.empty() && (stat(library.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        error = "--baseline " + options->baseline + " holds no libvistrel.so";
    if (error.empty()) return true;
    fprintf(stderr, "vistrel_compare_bench: %s\n", error.c_str());
    return false;
}

// One run's figures, as the worker prints them.
using Figures = std::map<std::string, double>;

// The folder of a file or folder `path`, with every link resolved; empty when it is not
// there.
std::string realFolder(const std::string& path, bool isFile) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string text = real;
    free(real);
    if (isFile) text.erase(text.rfind('/'));
    return text;
}

// The runs of the worker that failed: their figures are missing, and the program fails.
int gFailedRuns = 0;

// Runs the worker with the library of `libDir` (empty: this build's) and returns its
// figures; empty when it failed.
Figures runWorker(const std::string& libDir, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        perror("vistrel_compare_bench: pipe");
        ++gFailedRuns;
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);  // the library's log
        if (!libDir.empty()) setenv("LD_LIBRARY_PATH", libDir.c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(VISTREL_COMPARE_WORKER)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char chunk[256];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    std::string command;
    for (const std::string& a : args) command += " " + a;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "worker failed (%s %d):%s\n", WIFSIGNALED(status) ? "signal" : "status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), command.c_str());
        ++gFailedRuns;
        return {};
    }
    // The worker's first line names the library it runs.
    const size_t lineEnd = std::min(out.find('\n'), out.size());
    const std::string library = out.compare(0, 8, "library=") == 0 ? out.substr(8, lineEnd - 8) : std::string();
    out.erase(0, lineEnd);
    if (!libDir.empty() && (library.empty() || realFolder(library, true) != realFolder(libDir, false))) {
        fprintf(stderr, "worker ran %s, not the library of %s:%s\n", library.empty() ? "no library" : library.c_str(),
                libDir.c_str(), command.c_str());
        ++gFailedRuns;
        return {};
    }
    Figures figures;
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find_first_of(" \n", at), out.size());
        const std::string field = out.substr(at, end - at);
        const size_t eq = field.find('=');
        if (eq != std::string::npos) figures[field.substr(0, eq)] = atof(field.c_str() + eq + 1);
        at = end + 1;
    }
    return figures;
}

// The median of the values; not measured without any.
double median(std::vector<double> values) {
    if (values.empty()) return benchreport::kNotMeasured;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes the photo list of one run: `copies` copies of the ordinary photo (each
// thread's own), then `others`.
std::string photoList(const std::string& dir, const std::string& name, const Photo& ordinary, int copies,
                      const std::vector<std::string>& others) {
    const std::vector<uint8_t> bytes = readAll(ordinary.path);
    std::string text;
    for (int i = 0; i < copies; ++i) {
        const std::string path = dir + "/" + name + "-" + std::to_string(i) + ".jpg";
        writeAll(path, bytes.data(), bytes.size());
        text += path + "\n";
    }
    for (const std::string& other : others) text += other + "\n";
    const std::string list = dir + "/" + name + ".list";
    writeAll(list, text.data(), text.size());
    return list;
}

// A small JPEG carrying `packet` as its standard XMP packet.
bool writeWithPacket(const std::vector<uint8_t>& jpeg, const std::string& packet, const std::string& path) {
    std::vector<uint8_t> copy = jpeg;
    stereo::StereoBuffer file(copy.data(), static_cast<uint32_t>(copy.size()));
    std::unique_ptr<stereo::PackInfo> info(stereo::PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    info->unpackedStandardXmpBuf = stereo::StereoBuffer(reinterpret_cast<uint8_t*>(const_cast<char*>(packet.data())),
                                                        static_cast<uint32_t>(packet.size()));
    const stereo::StereoBuffer photo = stereo::PackerManager::pack(info.get());
    const bool written = !photo.isEmpty() && writeAll(path, photo.data, photo.size);
    info.reset();
    stereo::BufferManager::releaseAll();
    liblog_capture_take();
    return written;
}

const std::string kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:CRefocus=\"" +
    std::string(stereo::ns::REFOCUS) + "\" CRefocus:JpsWidth=\"7\"";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta>";

// A standard packet of 1,000 namespaces new to the process under the prefix p, whose
// refocus JpsWidth is `width`; `tag` keeps the names of different streams apart.
std::string namespacesPacket(const std::string& tag, int width) {
    std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:CRefocus=\"" +
                       std::string(stereo::ns::REFOCUS) + "\" CRefocus:JpsWidth=\"" + std::to_string(width) +
                       "\"><xmp:Identifier><rdf:Bag>";
    for (int i = 0; i < 1000; ++i)
        text += "<rdf:li xmlns:p=\"urn:vistrel-bench:" + tag + "/" + std::to_string(width) + "/" + std::to_string(i) +
                "/\" p:V=\"v\"/>";
    return text + "</rdf:Bag></xmp:Identifier>" + kTail;
}

// Hostile packets of four kinds, each fitting one segment; `n` makes the namespaces of
// the first kind new.
std::string hostilePacket(int kind, int n) {
    std::string text = kHead;
    switch (kind) {
        case 0:  // 1,000 namespaces under one prefix
            return namespacesPacket("hostile", n);
        case 1:  // 4,000 sibling properties (as many as fit one segment)
            for (int i = 0; i < 4000; ++i) text += " xmp:P" + std::to_string(i) + "=\"v\"";
            return text + ">" + kTail;
        case 2: {  // 60,000 bytes the toolkit mends
            text += " xmp:Label=\"";
            for (int i = 0; i < 60000; ++i) text += (i % 3 == 0) ? '\x01' : (i % 3 == 1) ? '\x93' : 'a';
            return text + "\">" + kTail;
        }
        default:  // nested 250 deep
            text += ">";
            for (int i = 0; i < 250; ++i) text += "<xmp:S rdf:parseType=\"Resource\">";
            for (int i = 0; i < 250; ++i) text += "</xmp:S>";
            return text + kTail;
    }
}

struct Column {
    std::string name;
    std::string libDir;
};

// What the tables measured. Each table of the console has a row per case and library;
// JSON and CSV take the same rows as one table, "runs", with the table's name first, and
// the ratios: this build's time of one operation over the baseline's.
struct Report {
    using Table = benchreport::Table;
    using Cell = Table::Cell;

    explicit Report(benchreport::Format format) : console(format == benchreport::Format::console) {}

    // A row of `table` (a table of the console, whose first columns are case and
    // library), and the same row of the runs, its figures under the columns of the
    // same names.
    void row(Table& table, const char* tableName, const std::vector<Table::Column>& columns, std::vector<Cell> cells) {
        std::vector<Cell> run = {tableName};
        for (const Table::Column& column : runColumns) {
            if (column.format == nullptr && column.name == "table") continue;
            size_t c = 0;
            while (c < columns.size() && columns[c].name != column.name) ++c;
            run.push_back(c < cells.size() ? cells[c] : Cell(benchreport::kNotMeasured));
        }
        runs.row(std::move(run));
        table.row(std::move(cells));
    }

    // Shows a table of the console once it is measured.
    void show(const Table& table) const {
        if (!console) return;
        benchreport::printText(std::cout, {table});
        std::cout.flush();
    }

    const bool console;
    const std::vector<Table::Column> runColumns = {
        Table::key("table"),
        Table::key("case"),
        Table::key("library"),
        Table::figure("median ms", "%.2f"),
        Table::figure("p99 ms", "%.2f"),
        Table::figure("reads", "%.0f"),
        Table::figure("wrong", "%.0f"),
        Table::figure("1st ms", "%.1f"),
        Table::figure("10th ms", "%.1f"),
        Table::figure("20th ms", "%.1f"),
        Table::figure("30th ms", "%.1f"),
        Table::figure("40th ms", "%.1f")};
    Table runs{"Medians over the rounds", runColumns};
    Table ratios{"This build against the baseline: median time of one operation",
                 {Table::key("case"), Table::figure("this build / baseline", "%.2fx")}};
};

// The median over runs of one figure of each: a time only of the runs that made an
// operation; not measured without such a run.
double measuredMedian(const std::vector<Figures>& runs, const char* key, bool time) {
    std::vector<double> values;
    for (const Figures& f : runs)
        if (!time || f.at("ops") > 0) values.push_back(f.at(key));
    return median(values);
}

void threadsTable(const Options& options, const std::vector<Column>& columns, const std::string& dir,
                  const Photo& ordinary, Report& report) {
    using Table = benchreport::Table;
    const std::vector<Table::Column> shown = {Table::key("case"), Table::key("library"),
                                              Table::figure("median ms", "%.2f")};
    Table table("threads: median time of one operation", shown);
    for (const char* op : {"read", "rewrite"}) {
        for (int threads : {1, 8}) {
            std::vector<std::vector<Figures>> runs(columns.size());
            for (int round = 0; round < options.rounds; ++round) {
                for (size_t k = 0; k < columns.size(); ++k) {
                    // Alternate which library goes first.
                    const size_t c = (k + static_cast<size_t>(round)) % columns.size();
                    const std::string list = photoList(dir, "threads", ordinary, threads, {});
                    const Figures f = runWorker(columns[c].libDir, {op, std::to_string(options.seconds),
                                                                    std::to_string(threads), "0", list});
                    if (!f.empty()) runs[c].push_back(f);
                }
            }
            const std::string name =
                std::string(op) + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
            std::vector<double> measured;
            for (size_t c = 0; c < columns.size(); ++c) {
                measured.push_back(measuredMedian(runs[c], "median_us", true) / 1000);
                report.row(table, "threads", shown, {name, columns[c].name, measured.back()});
            }
            if (columns.size() == 2) report.ratios.row({name, measured[0] / measured[1]});
        }
    }
    report.show(table);
}

void latencyTable(const Options& options, const std::vector<Column>& columns, const std::string& dir,
                  const Photo& ordinary, const std::vector<std::string>& hostile, Report& report) {
    using Table = benchreport::Table;
    const std::vector<Table::Column> shown = {Table::key("case"),
                                              Table::key("library"),
                                              Table::figure("median ms", "%.2f"),
                                              Table::figure("p99 ms", "%.2f"),
                                              Table::figure("reads", "%.0f"),
                                              Table::figure("wrong", "%.0f")};
    char title[160];
    snprintf(title, sizeof title,
             "latency: 4 ordinary readers (five records per read) and what runs alongside; %g s per run",
             options.seconds);
    Table table(title, shown);
    // The photos read alongside: an ordinary one, the hostile ones of every kind, or
    // those of new namespaces only (every fourth).
    enum class Alongside { Ordinary, Hostile, NewNamespaces };
    struct Scenario {
        const char* name;
        int threads;
        Alongside photos;
    };
    const Scenario scenarios[] = {{"1 thread, ordinary photos", 1, Alongside::Ordinary},
                                  {"1 thread, hostile photos", 1, Alongside::Hostile},
                                  {"1 thread, new namespaces", 1, Alongside::NewNamespaces},
                                  {"16 threads, hostile photos", 16, Alongside::Hostile}};
    for (const Scenario& s : scenarios) {
        std::vector<std::vector<Figures>> runs(columns.size());
        for (int round = 0; round < options.rounds; ++round)
            for (size_t k = 0; k < columns.size(); ++k) {
                const size_t c = (k + static_cast<size_t>(round)) % columns.size();
                std::vector<std::string> others;
                if (s.photos == Alongside::Ordinary) {
                    const std::vector<uint8_t> bytes = readAll(ordinary.path);
                    const std::string path = dir + "/alongside.jpg";
                    writeAll(path, bytes.data(), bytes.size());
                    others.push_back(path);
                }
                for (size_t i = 0; i < hostile.size(); ++i)
                    if (s.photos == Alongside::Hostile || (s.photos == Alongside::NewNamespaces && i % 4 == 0))
                        others.push_back(hostile[i]);
                const std::string list = photoList(dir, "latency", ordinary, 4, others);
                const Figures f = runWorker(columns[c].libDir, {"read", std::to_string(options.seconds), "4",
                                                                std::to_string(s.threads), list});
                if (!f.empty()) runs[c].push_back(f);
            }
        for (size_t c = 0; c < columns.size(); ++c)
            report.row(table, "latency", shown,
                       {s.name, columns[c].name, measuredMedian(runs[c], "median_us", true) / 1000,
                        measuredMedian(runs[c], "p99_us", true) / 1000, measuredMedian(runs[c], "ops", false),
                        measuredMedian(runs[c], "wrong", false)});
    }
    report.show(table);
}

void namespacesTable(const Options& options, const std::vector<Column>& columns, const std::string& dir,
                     const std::vector<uint8_t>& jpeg, Report& report) {
    using Table = benchreport::Table;
    const std::vector<Table::Column> shown = {
        Table::key("case"),          Table::key("library"),         Table::figure("1st ms", "%.1f"),
        Table::figure("10th ms", "%.1f"), Table::figure("20th ms", "%.1f"), Table::figure("30th ms", "%.1f"),
        Table::figure("40th ms", "%.1f"), Table::figure("wrong", "%.0f")};
    Table table("namespaces: 40 photos of 1,000 new namespaces each, read one after another (ms per read)", shown);
    const int kPicked[] = {1, 10, 20, 30, 40};
    for (const char* op : {"stream", "stream-app"}) {
        std::vector<std::vector<Figures>> runs(columns.size());
        for (int round = 0; round < options.rounds; ++round)
            for (size_t k = 0; k < columns.size(); ++k) {
                const size_t c = (k + static_cast<size_t>(round)) % columns.size();
                // Namespaces new to every run.
                std::string list;
                for (int photo = 1; photo <= 40; ++photo) {
                    const std::string path = dir + "/namespaces-" + std::to_string(photo) + ".jpg";
                    const std::string tag = std::to_string(round) + "-" + std::to_string(c);
                    if (!writeWithPacket(jpeg, namespacesPacket(tag, photo), path)) return;
                    list += path + "\n";
                }
                const std::string listPath = dir + "/namespaces.list";
                writeAll(listPath, list.data(), list.size());
                const Figures f = runWorker(columns[c].libDir, {op, "60", listPath});
                if (!f.empty()) runs[c].push_back(f);
            }
        const char* name = op == std::string("stream") ? "library alone" : "after the app's init";
        for (size_t c = 0; c < columns.size(); ++c) {
            std::vector<Table::Cell> row = {name, columns[c].name};
            for (int photo : kPicked) {
                std::vector<double> values;
                for (const Figures& f : runs[c]) {
                    const auto it = f.find("ms_" + std::to_string(photo));
                    if (it != f.end()) values.push_back(it->second);
                }
                // Only a read that every run reached.
                row.push_back(values.size() == runs[c].size() ? median(values) : benchreport::kNotMeasured);
            }
            row.push_back(measuredMedian(runs[c], "wrong", false));
            report.row(table, "namespaces", shown, std::move(row));
        }
    }
    report.show(table);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    liblog_capture_begin();  // the library's log while photos are made, dropped
    PhotoFixture fixture;
    if (!fixture.init(VISTREL_BENCH_CJPEG)) {
        fprintf(stderr, "could not make the photos (cjpeg: %s)\n", VISTREL_BENCH_CJPEG);
        return 1;
    }
    const Photo ordinary = fixture.make(smallSpec());
    // Hostile photos around a small JPEG: the four kinds in turn, each namespace photo
    // with namespaces of its own.
    std::vector<std::string> hostile;
    std::vector<uint8_t> smallJpeg;
    {
        std::string ppm = "P6\n64 48\n255\n";
        for (int i = 0; i < 64 * 48; ++i) ppm += std::string{char(i), char(i / 64), char(i * 3)};
        const std::string ppmPath = fixture.dir() + "/hostile.ppm", jpgPath = fixture.dir() + "/hostile-base.jpg";
        if (!writeAll(ppmPath, ppm.data(), ppm.size()) ||
            !run({VISTREL_BENCH_CJPEG, "-quality", "90", "-outfile", jpgPath, ppmPath})) {
            fprintf(stderr, "could not make the hostile photos\n");
            return 1;
        }
        smallJpeg = readAll(jpgPath);
        for (int i = 0; i < 64; ++i) {
            const std::string path = fixture.dir() + "/hostile-" + std::to_string(i) + ".jpg";
            if (!writeWithPacket(smallJpeg, hostilePacket(i % 4, i), path)) {
                fprintf(stderr, "could not make the hostile photos\n");
                return 1;
            }
            hostile.push_back(path);
        }
    }
    liblog_capture_take();
    if (ordinary.path.empty()) {
        fprintf(stderr, "could not make the ordinary photo\n");
        return 1;
    }
    std::vector<Column> columns = {{"this build", ""}};
    if (!options.baseline.empty()) columns.push_back({"baseline", options.baseline});
    using benchreport::Format;
    // The settings and the folder of kept photos as text: on the console, and beside a
    // CSV table; a JSON document holds them in its context.
    FILE* const notes = options.format == Format::console ? stdout : options.format == Format::csv ? stderr : nullptr;
    if (notes) {
        fprintf(notes, "ordinary photo: %zu bytes; %d rounds of %g s%s%s\n", ordinary.size, options.rounds,
                options.seconds, options.baseline.empty() ? "" : "; baseline: ", options.baseline.c_str());
        fflush(notes);
    }
    Report report(options.format);
    const bool all = options.table == "all";
    if (all || options.table == "threads") threadsTable(options, columns, fixture.dir(), ordinary, report);
    if (all || options.table == "latency") latencyTable(options, columns, fixture.dir(), ordinary, hostile, report);
    if (all || options.table == "namespaces") namespacesTable(options, columns, fixture.dir(), smallJpeg, report);
    const std::string kept = options.keep ? fixture.dir() + "-kept" : "";
    if (options.format == Format::console) report.show(report.ratios);
    if (options.keep) {
        rename(fixture.dir().c_str(), kept.c_str());
        if (notes) fprintf(notes, "photos kept in %s\n", kept.c_str());
    }
    if (options.format == Format::json) {
        std::vector<std::pair<std::string, benchreport::Table::Cell>> context = {
            {"executable", argv[0]},
            {"ordinary photo bytes", double(ordinary.size)},
            {"rounds", options.rounds},
            {"seconds", options.seconds}};
        if (!options.baseline.empty()) context.push_back({"baseline", options.baseline});
        if (options.keep) context.push_back({"photos kept in", kept});
        std::ostringstream out;
        out << "{\n  \"context\": " << benchreport::jsonObject(context) << ",\n  \"benchmarks\": ";
        report.runs.printJsonRows(out, "  ");
        out << ",\n  \"ratios\": ";
        benchreport::printJsonArray(out, {report.ratios}, "  ");
        out << "\n}\n";
        fputs(out.str().c_str(), stdout);
    } else if (options.format == Format::csv) {
        std::ostringstream out, err;
        report.runs.printCsv(out);
        benchreport::printText(err, {report.ratios});
        fputs(out.str().c_str(), stdout);
        fputs(err.str().c_str(), stderr);
    }
    if (gFailedRuns > 0) {
        fprintf(stderr, "vistrel_compare_bench: %d runs of the worker failed\n", gFailedRuns);
        return 1;
    }
    return 0;
}
