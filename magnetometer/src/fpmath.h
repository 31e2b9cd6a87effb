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

// Dot product of two 3-vectors, the products summed y, x, z: the order in which the
// library forms its norms, distances and angle cosines (the results depend on it).
inline float DotYXZ(const float u[3], const float v[3]) { return u[1] * v[1] + u[0] * v[0] + u[2] * v[2]; }
inline float LengthYXZ(const float v[3]) { return Sqrt(DotYXZ(v, v)); }
// v divided by its length, the length raised to 1e-7 first.
inline void UnitYXZ(const float v[3], float out[3]) {
    float n = LengthYXZ(v);
    if (n < 1e-7f) n = 1e-7f;
    for (int i = 0; i < 3; ++i) out[i] = v[i] / n;
}

// Pi of the orientation steps, and the same value widened where they work in double.
constexpr float kPiF = 3.1415927f;
constexpr double kPiFWide = static_cast<double>(kPiF);
// Pi of the virtual gyroscope's double comparisons and frequency mapping.
constexpr double kPiD = 3.141592653589793;

}  // namespace velmor
