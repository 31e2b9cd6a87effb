// Numbers as text, independent of the process's locale: formatting as a default
// output stream does it in the classic locale, and bounded parsing of metadata text.
#pragma once

#include <cstdint>
#include <string>

namespace stereo {

class NumberText {
public:
    // Decimal, optional '-' then digits.
    static std::string formatInt(int value);
    // General notation with 6 significant digits, as a default stream writes a double.
    static std::string formatDouble(double value);
    static std::string formatDouble(double value, int precision);

    // Leading decimal integer of `text` (after white space), clamped to the 32-bit
    // range; 0 when there is none.
    static int32_t parseInt(const std::string& text);
    // Leading floating-point number of `text`; 0 when there is none; -1 for a value
    // that is not finite.
    static double parseDouble(const std::string& text);
    // As parseDouble, narrowed to float with values beyond its range clamped.
    static float parseFloat(const std::string& text);
    // Truncates toward zero, clamped to the 32-bit range; -1 when not finite.
    static int32_t doubleToInt(double value);
    // Clamped to the 32-bit range.
    static int32_t clampToInt(int64_t value);
    // Narrowed to float, with values beyond its range clamped.
    static float clampToFloat(double value);
};

}  // namespace stereo
