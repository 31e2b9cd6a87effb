// A synthetic device for end-to-end tests: a known Earth field, a known hard-iron
// offset, the inverse of the library's soft-iron matrix applied to the field, known
// attitudes, and an accelerometer with a slight magnitude dither. Double precision,
// no library code.
#pragma once

#include <array>
#include <vector>

namespace velmor_test {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // row-major

Mat3 RotX(double rad);
Mat3 RotY(double rad);
Mat3 RotZ(double rad);
Mat3 Mul(const Mat3& a, const Mat3& b);
Mat3 Transpose(const Mat3& a);
Vec3 Apply(const Mat3& a, const Vec3& v);
double Norm(const Vec3& v);
constexpr double kDeg = 3.14159265358979323846 / 180.0;
inline double Degrees(double rad) { return rad / kDeg; }

// Body-to-east-north-up attitude whose body y axis points at heading headingDeg
// (north 0, east 90), pitched about body x and then rolled about body y.
Mat3 Attitude(double headingDeg, double pitchDeg = 0.0, double rollDeg = 0.0);
// Body-to-east-north-up attitude at heading headingDeg, tilted by tiltDeg about the
// horizontal axis at axisDeg from east towards north (0: a pitch, 90: a roll).
Mat3 TiltedAttitude(double headingDeg, double axisDeg, double tiltDeg);
// Rotation by angle (radians) about a unit axis.
Mat3 AxisAngle(const Vec3& axis, double angle);

// One point of the World Magnetic Model 2020 test values (epoch 2020.5).
struct FieldPoint {
    Vec3 enu;            // gauss, east-north-up
    double horizontal;   // gauss
    double vertical;     // gauss, positive down
    double inclination;  // degrees, positive down
};
extern const FieldPoint kFieldA;  // 26 N 81 E, 63 km
extern const FieldPoint kFieldB;  // 36 S 137 W, 6 km

extern const Vec3 kHardIron;  // gauss

// The library's soft-iron matrix, row-major.
extern const Mat3 kSoftIron;

struct Sample {
    std::array<float, 3> acc;  // m/s^2, device axes
    std::array<float, 3> mag;  // gauss, raw
};

class SyntheticDevice {
public:
    explicit SyntheticDevice(const FieldPoint& field, const Vec3& hardIron = kHardIron);

    // The field in body axes for attitude r.
    Vec3 BodyField(const Mat3& r) const;
    // Up in body (library) axes.
    static Vec3 Up(const Mat3& r);
    // Sample k at attitude r; the accelerometer magnitude alternates 1 +- 0.001 g.
    Sample At(const Mat3& r, int k) const;
    // The raw magnetometer reading for a body field b.
    std::array<float, 3> RawMag(const Vec3& bodyField) const;

    const FieldPoint& field() const { return field_; }
    double strength() const { return Norm(field_.enu); }

private:
    FieldPoint field_;
    Vec3 hardIron_;
    Mat3 softIronInverse_;
};

// 36 attitudes whose body-field directions lie on a golden spiral.
std::vector<Mat3> TumbleAttitudes(const FieldPoint& field);

}  // namespace velmor_test
