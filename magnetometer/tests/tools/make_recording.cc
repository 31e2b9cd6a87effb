// Writes the bundled recording: the synthetic device (field A, hard iron
// (0.12, -0.25, 0.08) gauss) tumbling through 36 attitudes, resting, then turning at
// 1 rad/s, one accelerometer and one magnetometer sample every 20 ms.
#include <cstdio>

#include "synthetic_device.h"

using namespace velmor_test;

int main() {
    SyntheticDevice dev(kFieldA);
    const auto tumble = TumbleAttitudes(kFieldA);
    std::printf("# synthetic device: field 0,0.347387,-0.300234 gauss (ENU), hard iron 0.12,-0.25,0.08 gauss\n");
    std::printf("# kind,timestamp_ns,x,y,z (A: m/s^2 device axes, M: raw gauss)\n");
    long long t = 1000000000LL;
    for (int k = 0; k < 236; ++k) {
        Mat3 r;
        if (k < 36)
            r = tumble[k];
        else if (k < 86)
            r = Attitude(30.0, 5.0, -3.0);
        else
            r = Attitude(30.0 - 0.02 * (k - 86) / kDeg, 5.0, -3.0);
        const Sample s = dev.At(r, k);
        std::printf("A,%lld,%.9g,%.9g,%.9g\n", t, s.acc[0], s.acc[1], s.acc[2]);
        std::printf("M,%lld,%.9g,%.9g,%.9g\n", t + 1000000, s.mag[0], s.mag[1], s.mag[2]);
        t += 20000000;
    }
    return 0;
}
