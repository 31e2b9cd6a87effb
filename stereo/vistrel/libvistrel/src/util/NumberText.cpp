/*
 * Formats through output streams fixed to the classic locale and parses through strtoll_l and
 * strtod_l in a "C" locale, so the process's locale never changes the decimal point; parseInt and
 * parseFloat pass their results through clampToInt and clampToFloat.
 */
#include "util/NumberText.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>

namespace stereo {

namespace {

// The "C" locale for strtol_l / strtod_l, made once and kept for the life of the process.
locale_t cLocale() {
    // A function-local static, so the locale is made once, on the first parse.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

std::string NumberText::formatInt(int value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string NumberText::formatDouble(double value) { return formatDouble(value, 6); }

std::string NumberText::formatDouble(double value, int precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    return out.str();
}

int32_t NumberText::parseInt(const std::string& text) {
    // Beyond the long long range strtoll_l saturates, and clampToInt narrows further: "3000000000"
    // gives 2147483647.
    const long long v = strtoll_l(text.c_str(), nullptr, 10, cLocale());
    return clampToInt(v);
}

double NumberText::parseDouble(const std::string& text) {
    const double v = strtod_l(text.c_str(), nullptr, cLocale());
    // Overflow such as "1e999" gives infinity, and "nan" gives NaN; both come back as -1.
    return std::isfinite(v) ? v : -1.0;
}

float NumberText::parseFloat(const std::string& text) { return clampToFloat(parseDouble(text)); }

int32_t NumberText::doubleToInt(double value) {
    if (!std::isfinite(value)) return -1;
    // The bounds are checked before the cast, because casting an out-of-range double is undefined:
    // 3e9 gives INT32_MAX.
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t NumberText::clampToInt(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

float NumberText::clampToFloat(double value) {
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

}  // namespace stereo
