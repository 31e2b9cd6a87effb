// Builds the text forms of the records: a title, then one labelled line per value, each
// on a new line indented by four spaces, numbers in the classic locale.
#pragma once

#include <locale>
#include <sstream>
#include <string>

namespace stereo {

class TextForm {
public:
    explicit TextForm(const char* title, int precision = 6) {
        mOut.imbue(std::locale::classic());
        mOut.precision(precision);
        mOut << title;
    }
    template <typename T>
    TextForm& line(const char* label, const T& value) {
        mOut << "\n    " << label << value;
        return *this;
    }
    std::string str() const { return mOut.str(); }

private:
    std::ostringstream mOut;
};

}  // namespace stereo
