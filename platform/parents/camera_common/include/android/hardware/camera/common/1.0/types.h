// android.hardware.camera.common@1.0: the status of camera calls, a 32-bit value.
#pragma once

#include <cstdint>
#include <string>

namespace android {
namespace hardware {
namespace camera {
namespace common {
namespace V1_0 {

// Status values of camera calls, fixed to 32 bits by the underlying type.
enum class Status : uint32_t {
    OK = 0,
    ILLEGAL_ARGUMENT = 1,
    CAMERA_IN_USE = 2,
    MAX_CAMERAS_IN_USE = 3,
    METHOD_NOT_SUPPORTED = 4,
    OPERATION_NOT_SUPPORTED = 5,
    CAMERA_DISCONNECTED = 6,
    INTERNAL_ERROR = 7,
};

static_assert(sizeof(Status) == 4, "Status travels as 32 bits");

inline std::string toString(Status s) {
    switch (s) {
        case Status::OK: return "OK";
        case Status::ILLEGAL_ARGUMENT: return "ILLEGAL_ARGUMENT";
        case Status::CAMERA_IN_USE: return "CAMERA_IN_USE";
        case Status::MAX_CAMERAS_IN_USE: return "MAX_CAMERAS_IN_USE";
        case Status::METHOD_NOT_SUPPORTED: return "METHOD_NOT_SUPPORTED";
        case Status::OPERATION_NOT_SUPPORTED: return "OPERATION_NOT_SUPPORTED";
        case Status::CAMERA_DISCONNECTED: return "CAMERA_DISCONNECTED";
        case Status::INTERNAL_ERROR: return "INTERNAL_ERROR";
    }
    // Reached only for a value outside the listed enumerators. Status(9), for example, falls out
    // of the switch and yields "9".
    return std::to_string(static_cast<uint32_t>(s));
}

}  // namespace V1_0
}  // namespace common
}  // namespace camera
}  // namespace hardware
}  // namespace android
