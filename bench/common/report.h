// What a benchmark program prints besides Google Benchmark's own table of runs: tables of
// figures derived from the runs (mostly ratios to a floor or a peer), in the format the
// command line asks for.
//
//   Table          a title, key columns (what a row is about) and figure columns; a figure
//                  whose runs were not measured (filtered out, failed, only listed) is
//                  kNotMeasured, shown as "-" and left out of JSON; a row with no measured
//                  figure and no note is left out, and so is a table without rows
//   Figures        the real time and the counters of every run, by name
//   Reporter       the display reporter that --benchmark_format and --benchmark_color ask
//                  for, which also keeps the figures of the runs and, after the last run,
//                  prints the tables made from them: as text after the console table, as
//                  the member "ratios" of the JSON document, and as text on standard error
//                  beside a CSV table (which has room for one table only). It hands the
//                  CSV reporter every run at the end, at once: that reporter gives every
//                  counter a column only when it sees them all before its header, and
//                  stops the program on a counter that comes later.
//   formatFlag, readCount, readPositive
//                  the command line of a program that measures on its own: the same
//                  --benchmark_format, and counts and durations refused alike
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchreport {

enum class Format { console, json, csv };

constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

class Table {
public:
    struct Column {
        std::string name;
        const char* format;  // printf format of a figure ("%.2fx"); nullptr for a key
    };
    static Column key(std::string name) { return {std::move(name), nullptr}; }
    static Column figure(std::string name, const char* format) { return {std::move(name), format}; }

    // A key is text or a number; a figure is a number (not finite: not measured).
    struct Cell {
        Cell(const char* text) : text(text) {}
        Cell(std::string text) : text(std::move(text)) {}
        Cell(double number) : number(number), isNumber(true) {}
        Cell(int number) : Cell(double(number)) {}
        std::string text;
        double number = kNotMeasured;
        bool isNumber = false;
    };

    Table(std::string title, std::vector<Column> columns);

    // One cell per column, and a remark printed after them (a target missed, say).
    void row(std::vector<Cell> cells, std::string note = {});
    bool empty() const { return rows_.empty(); }

    void printText(std::ostream& out) const;
    // The table as a JSON object {"title", "keys" (the key columns' names), "rows"}, each
    // line after the first starting with `indent`.
    void printJson(std::ostream& out, const std::string& indent) const;
    // The rows alone, as a JSON array of objects.
    void printJsonRows(std::ostream& out, const std::string& indent) const;
    // A header (the columns, then "note") and one line per row.
    void printCsv(std::ostream& out) const;

private:
    struct Row {
        std::vector<Cell> cells;
        std::string note;
    };
    std::string title_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

// The tables that have rows: as text, each after an empty line; as a JSON array whose
// lines after the first start with `indent`.
void printText(std::ostream& out, const std::vector<Table>& tables);
void printJsonArray(std::ostream& out, const std::vector<Table>& tables, const std::string& indent);

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// Name/value pairs as a JSON object on one line: {"name": value, ...}, a text quoted, a
// number as it is (not finite: null).
std::string jsonObject(const std::vector<std::pair<std::string, Table::Cell>>& members);

// The command line of a program that measures on its own rather than through Google
// Benchmark, read before any work is done.
//
// Whether `arg` is --benchmark_format=FORMAT; if so, `*format` is set, or `*error` when
// FORMAT is none of console, json and csv.
bool formatFlag(const std::string& arg, Format* format, std::string* error);
// `text` as a whole decimal number from `least` to `most`, into `*value`; otherwise false,
// with `*error` saying what `name` must be.
bool readCount(const std::string& name, const char* text, long least, long most, long* value, std::string* error);
// `text` as a finite number above zero (0.5, 2, 1e-3), into `*value`; otherwise the same.
bool readPositive(const std::string& name, const char* text, double* value, std::string* error);

class Figures {
public:
    // Keeps every run that did not fail; of repeated runs, the median.
    void add(const std::vector<benchmark::BenchmarkReporter::Run>& runs);

    // The real time per iteration, in seconds, of the run of that name: the function and
    // its arguments, as "BM_Ostrel/fixture:0/targets:1/O:0", without the suffixes of the
    // time used or of fixed iterations; kNotMeasured when there is none.
    double seconds(const std::string& name) const;
    // The value of a counter of that run; kNotMeasured when there is none.
    double counter(const std::string& name, const std::string& counter) const;
    // Of repeated runs, a statistic over the repetitions ("min", "max", "stddev", ...) of
    // a counter, or of the real time in seconds when `counter` is empty; kNotMeasured
    // when there is none.
    double statistic(const std::string& name, const std::string& statistic, const std::string& counter = {}) const;

private:
    struct Figure {
        double seconds;
        std::map<std::string, double> counters;
        bool median;
    };
    static Figure figureOf(const benchmark::BenchmarkReporter::Run& run, bool median);
    std::map<std::string, Figure> runs_;
    std::map<std::pair<std::string, std::string>, Figure> statistics_;  // by run and statistic
};

// Reads Google Benchmark's flags from the command line before any work is done: --help
// prints them and exits with status 0; returns false (after naming it) on an argument
// that is not one of them. `defaults` are flags of the program's own choosing, read
// before the command line, which may set them otherwise.
bool initialize(int* argc, char** argv, const std::vector<std::string>& defaults = {});

class Reporter : public benchmark::BenchmarkReporter {
public:
    typedef std::function<std::vector<Table>(const Figures&)> MakeTables;

    // Call after initialize(): the display reporter is made from the flags. Without
    // `makeTables`, the program prints the runs alone.
    explicit Reporter(MakeTables makeTables = nullptr);

    Format format() const { return format_; }

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    MakeTables makeTables_;
    benchmark::BenchmarkReporter* display_;
    Format format_;
    Figures figures_;
    std::vector<Run> csvRuns_;
};

// Runs the benchmarks the command line selected (see initialize()) with a Reporter;
// returns the program's exit status.
int runBenchmarks(Reporter::MakeTables makeTables = nullptr);

// The main function of a program that prints the runs alone.
int runMain(int argc, char** argv, const std::vector<std::string>& defaults = {});

}  // namespace benchreport
