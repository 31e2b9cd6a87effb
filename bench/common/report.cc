/*
 * Prints benchmark figures as text, JSON and CSV tables, and wraps Google Benchmark's display
 * reporter so that the derived tables follow its own output. A Table pads each row to its column
 * count, and each print method renders a cell by its column: keys through keyText, figures through
 * the column's printf format, and unmeasured figures as "-", as an empty field or not at all. The
 * Reporter passes every run to Figures as it arrives. In Finalize it builds the tables from those
 * figures and writes them where the chosen format has room. The command-line helpers parse their
 * flags before any benchmark runs.
 */
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <utility>

namespace benchreport {

namespace {

// Measured only when the cell holds a finite number; a text cell or kNotMeasured (a NaN) is not.
bool measured(const Table::Cell& cell) { return cell.isNumber && std::isfinite(cell.number); }

// snprintf cuts the result to what fits in the 64-byte buffer, terminator included.
std::string printf1(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// A key's text: a whole number without a fraction, any other number in its shortest form.
std::string keyText(const Table::Cell& cell) {
    if (!cell.isNumber) return cell.text;
    // Whole numbers below 1e15 in magnitude print with %.0f, so 3.0 gives "3"; other numbers use
    // %g, so 2.5 gives "2.5" and 1e20 gives "1e+20" instead of twenty-one digits.
    return printf1(cell.number == std::floor(cell.number) && std::fabs(cell.number) < 1e15 ? "%.0f" : "%g",
                   cell.number);
}

// Ten significant digits: 1.0/3 prints as 0.3333333333.
std::string jsonNumber(double value) { return printf1("%.10g", value); }

// A cell as a JSON value: a text quoted, a number as it is (not finite: null).
std::string jsonValue(const Table::Cell& cell) {
    // JSON has no NaN or infinity, so a non-finite number becomes null.
    return !cell.isNumber ? jsonString(cell.text) : std::isfinite(cell.number) ? jsonNumber(cell.number) : "null";
}

std::string csvField(const std::string& text) {
    // Only a comma, a quote or a newline forces quoting; inner quotes are doubled, so a"b becomes
    // "a""b".
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Reading each byte as unsigned char keeps bytes of 0x80 and above from comparing below 0x20,
    // so they pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string jsonObject(const std::vector<std::pair<std::string, Table::Cell>>& members) {
    std::string out = "{";
    for (const auto& member : members)
        out += (out.size() > 1 ? ", " : "") + jsonString(member.first) + ": " + jsonValue(member.second);
    return out + "}";
}

bool formatFlag(const std::string& arg, Format* format, std::string* error) {
    static const std::string kFlag = "--benchmark_format=";
    // An argument without the prefix returns false and touches nothing, so callers can try other
    // flags. With the prefix it returns true even for an unknown name, and only *error tells the
    // two apart.
    if (arg.compare(0, kFlag.size(), kFlag) != 0) return false;
    const std::string name = arg.substr(kFlag.size());
    if (name == "console") *format = Format::console;
    else if (name == "json") *format = Format::json;
    else if (name == "csv") *format = Format::csv;
    else *error = "unknown format '" + name + "'";
    return true;
}

bool readCount(const std::string& name, const char* text, long least, long most, long* value, std::string* error) {
    char* end = nullptr;
    // errno is cleared first because strtol sets it only on failure, for example ERANGE for a
    // value outside long's range.
    errno = 0;
    const long n = strtol(text, &end, 10);
    // The whole text must be the number: "12x" stops end at x, "" leaves end at text, and both are
    // refused, as is any value outside least..most.
    if (end == text || *end != '\0' || errno != 0 || n < least || n > most) {
        *error = name + " must be a number from " + std::to_string(least) + " to " + std::to_string(most) + ", not '" +
                 text + "'";
        return false;
    }
    *value = n;
    return true;
}

bool readPositive(const std::string& name, const char* text, double* value, std::string* error) {
    char* end = nullptr;
    errno = 0;
    const double x = strtod(text, &end);
    // strtod accepts text such as "inf" and "nan" without setting errno, so the isfinite test
    // refuses those; zero and negative values fail the last test.
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(x) || !(x > 0)) {
        *error = name + " must be a number above 0, not '" + text + "'";
        return false;
    }
    *value = x;
    return true;
}

Table::Table(std::string title, std::vector<Column> columns) : title_(std::move(title)), columns_(std::move(columns)) {}

void Table::row(std::vector<Cell> cells, std::string note) {
    // Missing trailing cells are filled as not measured and extra cells are cut, so every row has
    // exactly one cell per column.
    cells.resize(columns_.size(), Cell(kNotMeasured));
    bool any = !note.empty();
    // Keys do not count here: a row is kept only for a note or a measured figure, so a row whose
    // benchmarks were all filtered out leaves no trace.
    for (size_t c = 0; c < columns_.size(); ++c) any = any || (columns_[c].format != nullptr && measured(cells[c]));
    if (any) rows_.push_back({std::move(cells), std::move(note)});
}

void Table::printText(std::ostream& out) const {
    // The cells as text, a row per line, then each column as wide as its widest cell:
    // keys to the left, figures to the right.
    std::vector<std::vector<std::string>> lines(1);
    // Entry 0 of lines is the header, so lines[l] belongs to rows_[l - 1], as the note lookup
    // below assumes.
    for (const Column& column : columns_) lines[0].push_back(column.name);
    for (const Row& row : rows_) {
        lines.emplace_back();
        for (size_t c = 0; c < columns_.size(); ++c) {
            const Cell& cell = row.cells[c];
            lines.back().push_back(columns_[c].format == nullptr ? keyText(cell)
                                   : measured(cell)              ? printf1(columns_[c].format, cell.number)
                                                                 : "-");
        }
    }
    std::vector<size_t> widths(columns_.size(), 0);
    for (const auto& line : lines)
        for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
    out << title_ << ":\n";
    for (size_t l = 0; l < lines.size(); ++l) {
        std::string text;
        for (size_t c = 0; c < columns_.size(); ++c) {
            const std::string& cell = lines[l][c];
            const std::string pad(widths[c] - cell.size(), ' ');
            text += (c == 0 ? "" : "  ") + (columns_[c].format == nullptr ? cell + pad : pad + cell);
        }
        // The note follows the last column in parentheses, for example "   (target missed)".
        if (l > 0 && !rows_[l - 1].note.empty()) text += "   (" + rows_[l - 1].note + ")";
        // A padded last key column leaves trailing spaces, which are trimmed; an all-blank line
        // becomes empty because npos + 1 wraps to 0.
        out << text.erase(text.find_last_not_of(' ') + 1) << "\n";
    }
}

void Table::printJson(std::ostream& out, const std::string& indent) const {
    out << "{\n" << indent << "  \"title\": " << jsonString(title_) << ",\n" << indent << "  \"keys\": [";
    bool first = true;
    for (const Column& column : columns_) {
        // Only key columns are listed under "keys"; figures appear by name in each row object.
        if (column.format != nullptr) continue;
        out << (first ? "" : ", ") << jsonString(column.name);
        first = false;
    }
    out << "],\n" << indent << "  \"rows\": ";
    printJsonRows(out, indent + "  ");
    out << "\n" << indent << "}";
}

void Table::printJsonRows(std::ostream& out, const std::string& indent) const {
    out << "[";
    for (size_t r = 0; r < rows_.size(); ++r) {
        out << (r == 0 ? "\n" : ",\n") << indent << "  {";
        bool first = true;
        for (size_t c = 0; c < columns_.size(); ++c) {
            const Cell& cell = rows_[r].cells[c];
            // Unmeasured figures are left out of the row object, while keys are always written, a
            // non-finite key number as null.
            if (columns_[c].format != nullptr && !measured(cell)) continue;
            out << (first ? "" : ", ") << jsonString(columns_[c].name) << ": " << jsonValue(cell);
            first = false;
        }
        // A note is added as the member "note" after the cells.
        if (!rows_[r].note.empty()) out << (first ? "" : ", ") << "\"note\": " << jsonString(rows_[r].note);
        out << "}";
    }
    // A table without rows prints "[]" on one line; otherwise the closing bracket goes on its own
    // line at indent.
    out << (rows_.empty() ? "" : "\n" + indent) << "]";
}

void Table::printCsv(std::ostream& out) const {
    // Every column name is followed by a comma because the note column always comes last, so the
    // header and the rows have the same number of fields.
    for (const Column& column : columns_) out << csvField(column.name) << ",";
    out << "note\n";
    for (const Row& row : rows_) {
        for (size_t c = 0; c < columns_.size(); ++c) {
            const Cell& cell = row.cells[c];
            // Measured figures use jsonNumber rather than the column's display format, so 1.234 in
            // a "%.2fx" column appears as 1.234 with no suffix; unmeasured figures leave the field
            // empty.
            out << (columns_[c].format == nullptr ? csvField(keyText(cell))
                    : measured(cell)              ? jsonNumber(cell.number)
                                                  : "")
                << ",";
        }
        out << csvField(row.note) << "\n";
    }
}

void printText(std::ostream& out, const std::vector<Table>& tables) {
    for (const Table& table : tables) {
        // Empty tables are skipped together with their blank separator line.
        if (table.empty()) continue;
        out << "\n";
        table.printText(out);
    }
}

void printJsonArray(std::ostream& out, const std::vector<Table>& tables, const std::string& indent) {
    out << "[";
    bool first = true;
    for (const Table& table : tables) {
        if (table.empty()) continue;
        out << (first ? "\n" : ",\n") << indent << "  ";
        table.printJson(out, indent + "  ");
        first = false;
    }
    // first stays true when every table is empty, which gives "[]".
    out << (first ? "" : "\n" + indent) << "]";
}

Figures::Figure Figures::figureOf(const benchmark::BenchmarkReporter::Run& run, bool median) {
    Figure figure;
    // The adjusted real time is in the run's time unit, so dividing by that unit's multiplier
    // gives seconds: 2500 microseconds gives 0.0025.
    figure.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    figure.median = median;
    for (const auto& counter : run.counters) figure.counters[counter.first] = counter.second.value;
    return figure;
}

void Figures::add(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
    for (const auto& run : runs) {
        if (run.error_occurred) continue;
        // The key is the function name plus its arguments, with no other parts of the run name,
        // which is the form seconds() and counter() look up.
        const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        const bool aggregate = run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate;
        // Every aggregate, the median included, is kept under its statistic name for statistic().
        if (aggregate) statistics_[{name, run.aggregate_name}] = figureOf(run, false);
        const bool median = aggregate && run.aggregate_name == "median";
        if (aggregate && !median) continue;
        auto it = runs_.find(name);
        // A median replaces whatever is stored, a plain run replaces only another plain run, and a
        // plain run never replaces a median, so a set of repetitions ends with its median.
        if (it != runs_.end() && it->second.median && !median) continue;
        runs_[name] = figureOf(run, median);
    }
}

double Figures::statistic(const std::string& name, const std::string& statistic, const std::string& counter) const {
    auto it = statistics_.find({name, statistic});
    if (it == statistics_.end()) return kNotMeasured;
    // An empty counter name selects the real time in seconds.
    if (counter.empty()) return it->second.seconds;
    auto value = it->second.counters.find(counter);
    return value == it->second.counters.end() ? kNotMeasured : value->second;
}

double Figures::seconds(const std::string& name) const {
    auto it = runs_.find(name);
    return it == runs_.end() ? kNotMeasured : it->second.seconds;
}

double Figures::counter(const std::string& name, const std::string& counter) const {
    auto it = runs_.find(name);
    if (it == runs_.end()) return kNotMeasured;
    auto value = it->second.counters.find(counter);
    return value == it->second.counters.end() ? kNotMeasured : value->second;
}

bool initialize(int* argc, char** argv, const std::vector<std::string>& defaults) {
    // The defaults go between the program's name and its arguments: a flag read later
    // wins.
    std::vector<std::string> defaultArgs = defaults;
    std::vector<char*> args = {argv[0]};
    // The pointers point into defaultArgs, a local copy because `defaults` is const, and they stay
    // valid through the library calls below.
    for (std::string& arg : defaultArgs) args.push_back(&arg[0]);
    args.insert(args.end(), argv + 1, argv + *argc);
    int count = static_cast<int>(args.size());
    // count excludes the trailing null pointer, which is added so that args is laid out like argv.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Initialize removes each flag it reads from args and lowers count, so anything left after the
    // program name is an unrecognized argument.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    *argc = 1;  // every argument was a flag
    return true;
}

Reporter::Reporter(MakeTables makeTables)
    : makeTables_(std::move(makeTables)), display_(benchmark::CreateDefaultDisplayReporter()) {
    // The library makes a console, JSON or CSV reporter.
    format_ = dynamic_cast<benchmark::JSONReporter*>(display_)      ? Format::json
              : dynamic_cast<benchmark::ConsoleReporter*>(display_) ? Format::console
                                                                    : Format::csv;
}

bool Reporter::ReportContext(const Context& context) { return display_->ReportContext(context); }

void Reporter::ReportRuns(const std::vector<Run>& runs) {
    figures_.add(runs);
    // CSV runs are held back until Finalize; the other formats are displayed as the runs arrive.
    if (format_ == Format::csv) csvRuns_.insert(csvRuns_.end(), runs.begin(), runs.end());
    else display_->ReportRuns(runs);
}

void Reporter::Finalize() {
    // All stored CSV runs reach the reporter in a single call, before its own Finalize.
    if (!csvRuns_.empty()) display_->ReportRuns(csvRuns_);
    // The tables are built only here, after every run has been added to figures_.
    const std::vector<Table> tables = makeTables_ ? makeTables_(figures_) : std::vector<Table>();
    std::ostream& out = display_->GetOutputStream();
    if (format_ == Format::json && makeTables_) {
        // The JSON reporter closes the list of runs, then the document: the ratios go
        // between the two.
        std::ostringstream closing;
        display_->SetOutputStream(&closing);
        // The reporter's closing text is captured in a string, and the stream is then set back so
        // that later output goes where the display wrote before.
        display_->Finalize();
        display_->SetOutputStream(&out);
        const std::string text = closing.str();
        // The last brace closes the document and the text before it closes the run list, so the
        // "ratios" member is spliced in between the two.
        const size_t brace = text.rfind('}');
        // With no brace the closing text is written as it is, and no tables are printed.
        if (brace == std::string::npos) {
            out << text;
            return;
        }
        std::string list = text.substr(0, brace);
        // Trailing spaces and newlines are trimmed so that the comma directly follows the list's
        // closing bracket.
        list.erase(list.find_last_not_of(" \n") + 1);
        out << list << ",\n  \"ratios\": ";
        printJsonArray(out, tables, "  ");
        out << "\n" << text.substr(brace);
    } else {
        display_->Finalize();
        // For CSV the tables go to the error stream, so the CSV output stays a single table.
        printText(format_ == Format::console ? out : display_->GetErrorStream(), tables);
    }
    out.flush();
}

int runBenchmarks(Reporter::MakeTables makeTables) {
    Reporter reporter(std::move(makeTables));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The status is 0 whether or not any run ended with an error.
    benchmark::Shutdown();
    return 0;
}

int runMain(int argc, char** argv, const std::vector<std::string>& defaults) {
    if (!initialize(&argc, argv, defaults)) return 1;
    // No tables are passed, so only the library's own output appears.
    return runBenchmarks();
}

}  // namespace benchreport
