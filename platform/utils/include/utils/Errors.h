// Status values shared by the platform libraries: 0 is success, errors are negative.
#pragma once

#include <cerrno>
#include <cstdint>

namespace android {

typedef int32_t status_t;

enum {
    OK = 0,
    NO_ERROR = OK,
    UNKNOWN_ERROR = static_cast<int32_t>(0x80000000u),
    NO_MEMORY = -ENOMEM,                // -12
    INVALID_OPERATION = -ENOSYS,        // -38
    BAD_VALUE = -EINVAL,                // -22
    BAD_TYPE = static_cast<int32_t>(0x80000001u),
    NAME_NOT_FOUND = -ENOENT,           // -2
    PERMISSION_DENIED = -EPERM,         // -1
    NO_INIT = -ENODEV,                  // -19
    ALREADY_EXISTS = -EEXIST,           // -17
    DEAD_OBJECT = -EPIPE,               // -32
    FAILED_TRANSACTION = static_cast<int32_t>(0x80000002u),
    BAD_INDEX = -EOVERFLOW,             // -75
    NOT_ENOUGH_DATA = -ENODATA,         // -61
    WOULD_BLOCK = -EWOULDBLOCK,         // -11
    TIMED_OUT = -ETIMEDOUT,             // -110
    UNKNOWN_TRANSACTION = -EBADMSG,     // -74
    FDS_NOT_ALLOWED = static_cast<int32_t>(0x80000007u),
    UNEXPECTED_NULL = static_cast<int32_t>(0x80000008u),
};

// Name of a status value ("DEAD_OBJECT"), or a number for values without a name.
const char* statusToString(status_t status);

}  // namespace android
