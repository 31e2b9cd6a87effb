// Square roots and trigonometry of the library: the float argument is widened to
// double, the function evaluated in double and the result rounded back to float.
#pragma once

#include <cmath>

namespace velmor {

inline float Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
inline float Acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
inline float Asin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
inline float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float Atan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// Pi of the orientation steps, and the same value widened where they work in double.
constexpr float kPiF = 3.1415927f;
constexpr double kPiFWide = static_cast<double>(kPiF);
// Pi of the virtual gyroscope's double comparisons and frequency mapping.
constexpr double kPiD = 3.141592653589793;

}  // namespace velmor
