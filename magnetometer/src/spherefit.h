// Sphere fit of calibration samples and the distance of two vectors.
#pragma once

#include "velmormag.h"

namespace velmor {

// Euclidean distance; squares summed y, x, z in float, square root in double.
float vecDistance(const float a[3], const float b[3]);

// Least-squares sphere through the first n samples (1 <= n <= 35). Accepted when the
// radius lies in (0.2, 0.8) gauss and every sample's distance / radius lies in
// [ratioMin, ratioMax]; the first misfit is logged when logMisfit is set.
SphereFitResult FitSphere(const float (*samples)[3], int n, float ratioMin, float ratioMax,
                          bool logMisfit);

// Fit of the first n samples of the calibration buffer with the working parameters.
SphereFitResult* SphereFit(SphereFitResult* result, int n);

}  // namespace velmor
