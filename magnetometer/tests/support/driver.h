// Drives a library copy like a sensor stack: one accelerometer and one magnetometer
// sample per 20 ms tick, through the export table.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib_instance.h"
#include "synthetic_device.h"

namespace velmor_test {

class Driver {
public:
    explicit Driver(const LibInstance& lib, int64_t periodNs = 20000000) : api_(lib.api()), period_(periodNs) {}

    // Feeds one sample (acc in m/s^2, device axes; mag in gauss) and returns the step's record.
    MagLibEvent Feed(const float acc[3], const float mag[3]) {
        now_ += period_;
        MagLibEvent a = {};
        a.timestamp = now_;
        std::memcpy(a.data, acc, 3 * sizeof(float));
        api_.SetAccData(&a);
        MagLibEvent m = {};
        m.timestamp = now_;
        std::memcpy(m.data, mag, 3 * sizeof(float));
        MagLibEvent out = {};
        api_.Calibrating(&m, &out);
        ++steps_;
        return out;
    }
    MagLibEvent Feed(const Sample& s) { return Feed(s.acc.data(), s.mag.data()); }

    MagLibEvent Orientation() { return Get(api_.GetOrientation); }
    MagLibEvent Gravity() { return Get(api_.GetGravity); }
    MagLibEvent LinearAccel() { return Get(api_.GetLinearaccel); }
    MagLibEvent RotationVector() { return Get(api_.GetRotationVector); }
    MagLibEvent VirtualGyro() { return Get(api_.GetVirtualGyro); }
    MagLibEvent GeoMagnetic() { return Get(api_.GetGeoMagnetic); }

    void Skip(int64_t ns) { now_ += ns; }
    int steps() const { return steps_; }
    int64_t now() const { return now_; }

private:
    MagLibEvent Get(int (*getter)(MagLibEvent*)) {
        MagLibEvent e = {};
        getter(&e);
        return e;
    }

    const MagLibApiInterface& api_;
    int64_t period_;
    int64_t now_ = 0;
    int steps_ = 0;
};

// The calibration line for a device's true offset and field strength.
inline std::string TrueCalibLine(const SyntheticDevice& d, const Vec3& hardIron = kHardIron) {
    char line[128];
    std::snprintf(line, sizeof line, "%f %f %f %f\r\n", hardIron[0], hardIron[1], hardIron[2], d.strength());
    return line;
}

// Stores the device's true calibration and initialises the copy: it starts at accuracy 3.
inline void InitCalibrated(const LibInstance& lib, const SyntheticDevice& d) {
    lib.writeCalib(TrueCalibLine(d));
    lib.init();
}

}  // namespace velmor_test
