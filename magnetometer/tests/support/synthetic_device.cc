/*
 * Produces sensor readings in double precision from known ground truth. Rotation helpers build
 * body-to-ENU attitudes. SyntheticDevice rotates the ENU field into body axes with the transpose,
 * adds the hard-iron offset and multiplies by the inverse soft-iron matrix to get a raw
 * magnetometer row, then derives the accelerometer from the body up vector with an axis swap and a
 * small magnitude dither. TumbleAttitudes supplies 36 attitudes that spread the body-field
 * direction over the sphere, which calibration tests replay. The field points, hard-iron offset
 * and soft-iron matrix are shared constants.
 */
#include "synthetic_device.h"

#include <cmath>

namespace velmor_test {

// Each elementary rotation turns by a radians counter-clockwise about its axis when applied to
// column vectors.
Mat3 RotX(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

Mat3 RotY(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

Mat3 RotZ(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// For column vectors, b acts first and then a.
Mat3 Mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// For a rotation the transpose is its inverse, which is how ENU vectors are brought into body
// axes.
Mat3 Transpose(const Mat3& a) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
    return r;
}

Vec3 Apply(const Mat3& a, const Vec3& v) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r[i] += a[i][k] * v[k];
    return r;
}

double Norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Roll is applied first, then pitch, then heading. Heading is negated because it runs clockwise
// from north. For example, heading 90 gives RotZ(-90°) = {{0,1,0},{-1,0,0},{0,0,1}}, which maps
// body y (0,1,0) to east (1,0,0).
Mat3 Attitude(double headingDeg, double pitchDeg, double rollDeg) {
    return Mul(RotZ(-headingDeg * kDeg), Mul(RotX(pitchDeg * kDeg), RotY(rollDeg * kDeg)));
}

// This is Rodrigues' formula; it yields a rotation only when u has unit length.
Mat3 AxisAngle(const Vec3& u, double a) {
    const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    const double x = u[0], y = u[1], z = u[2];
    return {{{c + x * x * t, x * y * t - z * s, x * z * t + y * s},
             {y * x * t + z * s, c + y * y * t, y * z * t - x * s},
             {z * x * t - y * s, z * y * t + x * s, c + z * z * t}}};
}

// The tilt axis lies in the horizontal plane. AxisDeg 0 is east, so the tilt is applied first, as
// a pitch about x, and the heading turn follows.
Mat3 TiltedAttitude(double headingDeg, double axisDeg, double tiltDeg) {
    const Vec3 axis = {std::cos(axisDeg * kDeg), std::sin(axisDeg * kDeg), 0.0};
    return Mul(RotZ(-headingDeg * kDeg), AxisAngle(axis, tiltDeg * kDeg));
}

// WMM2020 test values: H, Z (positive down) in nT.
const FieldPoint kFieldA = {{0.0, 0.347387, -0.300234}, 0.347387, 0.300234, 40.84};
const FieldPoint kFieldB = {{0.0, 0.255114, 0.328976}, 0.255114, -0.328976, -52.21};

const Vec3 kHardIron = {0.12, -0.25, 0.08};

const Mat3 kSoftIron = {{{0.99921, 0.11521, -0.10464},
                         {0.03957, 0.85821, 0.44713},
                         {-0.00219, -0.00912, 0.75018}}};

namespace {

// The inverse is the adjugate over the determinant. The cyclic indices give each signed cofactor
// without a sign table, and reading rows from j and columns from i builds in the transpose.
// kSoftIron must be nonsingular.
Mat3 Inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    }
    return r;
}

}  // namespace

// The inverse is computed once per device, so every RawMag call reuses it.
SyntheticDevice::SyntheticDevice(const FieldPoint& field, const Vec3& hardIron)
    : field_(field), hardIron_(hardIron), softIronInverse_(Inverse(kSoftIron)) {}

Vec3 SyntheticDevice::BodyField(const Mat3& r) const { return Apply(Transpose(r), field_.enu); }

Vec3 SyntheticDevice::Up(const Mat3& r) { return Apply(Transpose(r), Vec3{0.0, 0.0, 1.0}); }

std::array<float, 3> SyntheticDevice::RawMag(const Vec3& b) const {
    // The library corrects a raw row vector m as m * M; so raw = (b + h) * M^-1.
    const Vec3 corrected = {b[0] + hardIron_[0], b[1] + hardIron_[1], b[2] + hardIron_[2]};
    std::array<float, 3> raw{};
    // This treats the corrected field as a row vector: raw[j] = sum over i of corrected[i] *
    // Minv[i][j]. It rounds to float only at the end.
    for (int j = 0; j < 3; ++j) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i) s += corrected[i] * softIronInverse_[i][j];
        raw[j] = static_cast<float>(s);
    }
    return raw;
}

Sample SyntheticDevice::At(const Mat3& r, int k) const {
    const Vec3 u = Up(r);
    // Even samples use 9.8098 m/s^2 and odd ones use 9.7902, so consecutive magnitudes never
    // match.
    const double g = 9.8 * (1.0 + ((k % 2 == 0) ? 0.001 : -0.001));
    Sample s;
    // Library axes (x, y, z) are device (y, -x, z).
    s.acc = {static_cast<float>(-g * u[1]), static_cast<float>(g * u[0]), static_cast<float>(g * u[2])};
    s.mag = RawMag(BodyField(r));
    return s;
}

std::vector<Mat3> TumbleAttitudes(const FieldPoint& field) {
    const int n = 36;
    // This is the golden angle, about 2.39996 rad. Successive points advance by it around z so
    // they do not line up.
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    const double f = Norm(field.enu);
    const Vec3 b = {field.enu[0] / f, field.enu[1] / f, field.enu[2] / f};
    std::vector<Mat3> out;
    for (int k = 0; k < n; ++k) {
        // Heights are evenly spaced, from 1 - 1/36 ≈ 0.9722 at k = 0 down to -0.9722 at k = 35,
        // and avoid the poles.
        const double z = 1.0 - (2.0 * k + 1.0) / n;
        const double r = std::sqrt(1.0 - z * z);
        const Vec3 d = {r * std::cos(golden * k), r * std::sin(golden * k), z};
        // Attitude with R d = b: the rotation about d x b through the angle between them,
        // followed by a turn about b that varies the accelerometer direction.
        Vec3 axis = {d[1] * b[2] - d[2] * b[1], d[2] * b[0] - d[0] * b[2], d[0] * b[1] - d[1] * b[0]};
        // S and c are the sine and cosine of the angle between d and b, so atan2 returns that
        // angle in [0, π].
        const double s = Norm(axis);
        const double c = d[0] * b[0] + d[1] * b[1] + d[2] * b[2];
        Mat3 rot{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        if (s > 1e-12) rot = AxisAngle({axis[0] / s, axis[1] / s, axis[2] / s}, std::atan2(s, c));
        // Spin about the field direction (keeps R d = b).
        out.push_back(Mul(AxisAngle(b, 0.7 * k), rot));
    }
    return out;
}

}  // namespace velmor_test
