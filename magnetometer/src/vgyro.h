// Virtual gyroscope kernels.
#pragma once

namespace velmor {

// Chooses the rate from the orientation-change estimate w1 and the three-sample
// estimate w2: w1, unless both exceed pi/2 rad/s in norm; then w1's dominant axis is
// kept and each other axis takes the smaller magnitude of the two.
void ChooseRate(const float w1[3], const float w2[3], float out[3]);

}  // namespace velmor
