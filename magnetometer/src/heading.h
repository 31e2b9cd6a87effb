// Azimuth smoothing kernels: median window, mean window and the sector correction.
#pragma once

namespace velmor {

// Brings a heading in degrees from [-360, 720) into [0, 360).
float Wrap360(float v);

// Bubble sort, ascending; exchanges only when the left value is strictly greater.
void BubbleSort(float* values, int n);

// Puts heading h into the median window buf (n places used, write index *idx) and
// returns the median of the window, brought into [0, 360).
float HeadingMedian(float* buf, int* idx, int n, float h);

// Puts med into the mean window buf (m places, write index *idx); returns 0 until the
// window is full, then the mean of the window in [0, 360) with the values around north
// brought to one side first.
float HeadingMean(float* buf, int* idx, int m, float med);

// Sector correction of a mean heading in degrees: within each 45-degree sector the
// heading is pushed away from the sector's middle. A heading on a sector boundary
// stays where it is.
float SectorCorrect(float meanDeg);

}  // namespace velmor
