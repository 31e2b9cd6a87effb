// Transport statuses.
#include <hidl/Status.h>

// Builds, converts and prints HIDL call statuses, each holding an exception code, a transport
// error (status_t) and a message. Every fromExceptionCode overload ends in setException, which
// sets the error to OK for EX_NONE and to UNKNOWN_ERROR for any other code. fromStatusT goes
// through setFromStatusT, which maps OK to EX_NONE and any other value to EX_TRANSACTION_FAILED,
// and clears the message. description() renders all three for logs and operator<<, and
// return_status::assertOk aborts the process with that text when the status is not ok.
#define LOG_TAG "HidlStatus"
#include <log/log.h>

#include <sstream>

namespace android {
namespace hardware {

namespace {
// Returns null for any code outside the listed set, so description() can fall back to printing the
// number.
const char* exceptionName(int32_t ex) {
    switch (ex) {
        case Status::EX_NONE: return "EX_NONE";
        case Status::EX_SECURITY: return "EX_SECURITY";
        case Status::EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
        case Status::EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
        case Status::EX_NULL_POINTER: return "EX_NULL_POINTER";
        case Status::EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
        case Status::EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
        case Status::EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
        case Status::EX_HAS_REPLY_HEADER: return "EX_HAS_REPLY_HEADER";
        case Status::EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
        default: return nullptr;
    }
}
}  // namespace

Status Status::fromExceptionCode(int32_t exceptionCode) { return fromExceptionCode(exceptionCode, std::string()); }

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
    // A null message becomes an empty string instead of being handed to the std::string
    // constructor.
    return fromExceptionCode(exceptionCode, std::string(message ? message : ""));
}

Status Status::fromExceptionCode(int32_t exceptionCode, const std::string& message) {
    Status s;
    s.setException(exceptionCode, message);
    return s;
}

Status Status::fromStatusT(status_t status) {
    Status s;
    s.setFromStatusT(status);
    return s;
}

void Status::setException(int32_t ex, const std::string& message) {
    mException = ex;
    // The error code follows the exception, so the two never disagree: setException(EX_SECURITY,
    // "x") stores UNKNOWN_ERROR.
    mErrorCode = ex == EX_NONE ? OK : UNKNOWN_ERROR;
    mMessage = message;
}

void Status::setFromStatusT(status_t status) {
    // For example, fromStatusT(BAD_VALUE) gives EX_TRANSACTION_FAILED with error BAD_VALUE and an
    // empty message.
    mException = status == OK ? EX_NONE : EX_TRANSACTION_FAILED;
    mErrorCode = status;
    mMessage.clear();
}

std::string Status::description() const {
    std::ostringstream out;
    // An ok status prints "No error" whatever message it holds.
    if (mException == EX_NONE) return "No error";
    const char* name = exceptionName(mException);
    out << "Status(";
    if (name) {
        out << name;
    } else {
        // For example, an unlisted code 99 with message "m" prints Status(exception 99): 'm'.
        out << "exception " << mException;
    }
    out << "): '";
    // Only transaction failures add the error's text, which comes before the message.
    if (mException == EX_TRANSACTION_FAILED) out << statusToString(mErrorCode) << ": ";
    out << mMessage << "'";
    return out.str();
}

std::ostream& operator<<(std::ostream& stream, const Status& s) { return stream << s.description(); }

namespace details {
void return_status::assertOk() const {
    if (!isOk()) LOG_ALWAYS_FATAL("Failed HIDL return status not checked: %s", description().c_str());
}
}  // namespace details

}  // namespace hardware
}  // namespace android
