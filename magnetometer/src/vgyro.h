// Virtual gyroscope kernels.
#pragma once

namespace velmor {

// Start-up accelerometer check: the flag set by a zero accelerometer vector, and the calls
// counted while it is set (parked at 12 once the substitute has run its course).
extern int StartAccErrFlag;
extern int StartAccErrCount;

// Chooses the rate from the orientation-change estimate w1 and the three-sample
// estimate w2: w1, unless both exceed pi/2 rad/s in norm; then w1's dominant axis is
// kept and each other axis takes the smaller magnitude of the two.
void ChooseRate(const float w1[3], const float w2[3], float out[3]);

}  // namespace velmor
