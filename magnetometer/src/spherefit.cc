// Sphere fit: linear least squares through the normal equations, inverted by
// Gauss-Jordan elimination with full pivoting.
#include "spherefit.h"

#include <cmath>
#include <utility>

#include "fpmath.h"
#include "log_texts.h"
#include "state.h"

namespace velmor {

// Distance of two points; FitSphere uses it for each sample's distance from the fitted centre.
float vecDistance(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return LengthYXZ(d);
}

namespace {

// Inverts n in place; false when a pivot is negligible (singular system).
bool InvertFullPivot(double n[4][4]) {
    // pivotRow[k] and pivotCol[k] record where step k's pivot came from, so the loop at the end
    // can undo the swaps in reverse order.
    int pivotRow[4];
    int pivotCol[4];
    for (int k = 0; k < 4; ++k) {
        double largest = 0.0;
        pivotRow[k] = k;
        pivotCol[k] = k;
        // Full pivoting: the pivot is the largest magnitude in the whole remaining block k..3 by
        // k..3, not only in column k.
        for (int r = k; r < 4; ++r) {
            for (int s = k; s < 4; ++s) {
                if (std::fabs(n[r][s]) > largest) {
                    largest = std::fabs(n[r][s]);
                    pivotRow[k] = r;
                    pivotCol[k] = s;
                }
            }
        }
        // A pivot too small to change 1.0 in double means the normal matrix is singular, for
        // example when every sample lies in one plane; n is then left half-reduced and must not be
        // used.
        if (1.0 + largest == 1.0) return false;
        if (pivotRow[k] != k)
            for (int j = 0; j < 4; ++j) std::swap(n[k][j], n[pivotRow[k]][j]);
        if (pivotCol[k] != k)
            for (int i = 0; i < 4; ++i) std::swap(n[i][k], n[i][pivotCol[k]]);

        // Gauss-Jordan in place: the pivot becomes its reciprocal, the pivot row is scaled by it,
        // the other entries are eliminated, and the pivot column is scaled and negated; after four
        // steps n holds the inverse of the permuted matrix.
        n[k][k] = 1.0 / n[k][k];
        for (int j = 0; j < 4; ++j)
            if (j != k) n[k][j] = n[k][j] * n[k][k];
        for (int i = 0; i < 4; ++i) {
            if (i == k) continue;
            for (int j = 0; j < 4; ++j)
                if (j != k) n[i][j] = n[i][j] - n[i][k] * n[k][j];
        }
        for (int i = 0; i < 4; ++i)
            if (i != k) n[i][k] = -(n[i][k] * n[k][k]);
    }
    // A row swap of the input becomes a column swap of the inverse and the reverse, so the swaps
    // are undone with rows and columns exchanged, last step first.
    for (int k = 3; k >= 0; --k) {
        if (pivotCol[k] != k)
            for (int j = 0; j < 4; ++j) std::swap(n[k][j], n[pivotCol[k]][j]);
        if (pivotRow[k] != k)
            for (int i = 0; i < 4; ++i) std::swap(n[i][k], n[i][pivotRow[k]]);
    }
    return true;
}

}  // namespace

SphereFitResult FitSphere(const float (*samples)[3], int n, float ratioMin, float ratioMax,
                          bool logMisfit) {
    // Result kept when the system is singular: not accepted, zero offset, radius 0.5.
    SphereFitResult fit = {0, {0.0f, 0.0f, 0.0f}, 0.5f};

    // x^2 + y^2 + z^2 = -(p0 x + p1 y + p2 z + p3): normal equations N p = c.
    double normal[4][4] = {};
    double rhs[4] = {};
    for (int i = 0; i < n; ++i) {
        const float* v = samples[i];
        // Each sample adds row [x, y, z, 1] with target -(x² + y² + z²), so normal sums AᵀA and
        // rhs sums Aᵀb over all n samples.
        const double row[4] = {v[0], v[1], v[2], 1.0};
        const double b = -static_cast<double>(DotYXZ(v, v));
        for (int r = 0; r < 4; ++r) {
            for (int s = 0; s < 4; ++s) normal[r][s] += row[r] * row[s];
            rhs[r] += row[r] * b;
        }
    }
    if (!InvertFullPivot(normal)) return fit;

    double p[4];
    for (int r = 0; r < 4; ++r) {
        p[r] = 0.0;
        for (int s = 0; s < 4; ++s) p[r] += normal[r][s] * rhs[s];
    }
    // Centre is -p/2 and radius² is |centre|² - p3; for centre (0.1, 0, 0) and radius 0.5, p0 =
    // -0.2 and p3 = -0.24, giving offset 0.1 and radius √(0.01 + 0.24) = 0.5.
    for (int j = 0; j < 3; ++j) fit.offset[j] = static_cast<float>(-(p[j] * 0.5));
    const float o2 = DotYXZ(fit.offset, fit.offset);
    fit.radius = static_cast<float>(std::sqrt(static_cast<double>(o2) - p[3]));

    // NaN radii fail the window test as well.
    if (fit.radius <= 0.2f || !(fit.radius < 0.8f)) {
        fit.iMagCalisOK = 0;
        return fit;
    }
    fit.iMagCalisOK = 1;
    // The first sample outside [ratioMin, ratioMax] rejects the fit and ends the scan, so at most
    // one misfit is logged.
    for (int i = 0; i < n; ++i) {
        const float d = vecDistance(samples[i], fit.offset);
        const float ratio = d / fit.radius;
        if (ratio > ratioMax || ratio < ratioMin) {
            fit.iMagCalisOK = 0;
            if (logMisfit) VELMOR_LOGE(TXT_FIT_FAILED, i, d, fit.radius, ratio);
            break;
        }
    }
    return fit;
}

// Writes the fit into the caller's result and returns that same pointer.
SphereFitResult* SphereFit(SphereFitResult* result, int n) {
    *result = FitSphere(dCalBuffer, n, dRatioMin, dRatioMax, LogProgress());
    return result;
}

}  // namespace velmor
