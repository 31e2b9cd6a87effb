/*
 * Loads a golden list, drops blank lines, '#' lines and trailing CRs, and compares it line by line
 * with a produced table. An empty report means the two agree.
 */
#include <hostplatform/testing/Golden.h>

#include <fstream>
#include <stdexcept>

namespace hostplatform {
namespace testing {

std::vector<std::string> readGoldenList(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the golden list " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Strips the CR that CRLF files leave after getline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
    }
    return lines;
}

std::string compareWithGolden(const std::vector<std::string>& lines, const std::string& path) {
    const std::vector<std::string> golden = readGoldenList(path);
    std::string report;
    // Runs to the end of the longer list, filling the gap with "(nothing)". A table of 3 lines
    // against 2 golden lines reports "method 3" with "(nothing)" on the golden side. Line numbers
    // count from 1.
    for (size_t i = 0; i < lines.size() || i < golden.size(); ++i) {
        const std::string mine = i < lines.size() ? lines[i] : "(nothing)";
        const std::string want = i < golden.size() ? golden[i] : "(nothing)";
        if (mine != want)
            report += "method " + std::to_string(i + 1) + ": table has \"" + mine + "\", golden list has \"" + want + "\"\n";
    }
    return report;
}

}  // namespace testing
}  // namespace hostplatform
