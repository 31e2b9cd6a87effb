// The transport status of a HIDL call, and Return: a status with the call's value.
#pragma once

#include <hidl/HidlSupport.h>
#include <utils/Errors.h>

#include <ostream>
#include <string>
#include <utility>

namespace android {
namespace hardware {

// Holds an exception code, a message and a transaction error; a default-constructed Status is
// EX_NONE, i.e. success.
class Status final {
public:
    // Zero means success and every failure code is negative; isOk compares only against EX_NONE.
    enum Exception {
        EX_NONE = 0,
        EX_SECURITY = -1,
        EX_BAD_PARCELABLE = -2,
        EX_ILLEGAL_ARGUMENT = -3,
        EX_NULL_POINTER = -4,
        EX_ILLEGAL_STATE = -5,
        EX_NETWORK_MAIN_THREAD = -6,
        EX_UNSUPPORTED_OPERATION = -7,
        EX_HAS_REPLY_HEADER = -128,
        EX_TRANSACTION_FAILED = -129,
    };

    static Status ok() { return Status(); }
    static Status fromExceptionCode(int32_t exceptionCode);
    static Status fromExceptionCode(int32_t exceptionCode, const char* message);
    static Status fromExceptionCode(int32_t exceptionCode, const std::string& message);
    // OK for 0, else EX_TRANSACTION_FAILED carrying `status` as the transaction error.
    static Status fromStatusT(status_t status);

    Status() = default;

    void setException(int32_t ex, const std::string& message);
    void setFromStatusT(status_t status);

    int32_t exceptionCode() const { return mException; }
    const std::string& exceptionMessage() const { return mMessage; }
    // Reports mErrorCode only under EX_TRANSACTION_FAILED, so an error code stored alongside any
    // other exception reads back as OK.
    status_t transactionError() const { return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK; }
    bool isOk() const { return mException == EX_NONE; }

    // For logs, e.g. "Status(EX_TRANSACTION_FAILED): 'DEAD_OBJECT: '".
    std::string description() const;

private:
    int32_t mException = EX_NONE;
    // Read only through transactionError, so it matters only while mException is
    // EX_TRANSACTION_FAILED.
    int32_t mErrorCode = 0;
    std::string mMessage;
};

std::ostream& operator<<(std::ostream& stream, const Status& s);

namespace details {

// The status part of a Return. Destroying a Return whose failure nobody read is fine:
// the failure was reported and is dropped.
class return_status {
public:
    return_status() = default;
    return_status(const Status& s) : mStatus(s) {}
    return_status(const return_status&) = default;
    return_status(return_status&&) noexcept = default;
    return_status& operator=(const return_status&) = default;
    return_status& operator=(return_status&&) noexcept = default;
    ~return_status() = default;

    bool isOk() const { return mStatus.isOk(); }
    bool isOkUnchecked() const { return isOk(); }
    // True only when the call failed in transport with DEAD_OBJECT; an exception such as
    // EX_SECURITY gives false even though the call failed.
    bool isDeadObject() const {
        return mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
               mStatus.transactionError() == DEAD_OBJECT;
    }
    // Ends the process when the call failed.
    void assertOk() const;
    std::string description() const { return mStatus.description(); }
    const Status& status() const { return mStatus; }
    // Implicit conversion, so a Return can be passed wherever a const Status& is expected, for
    // example to operator<<.
    operator const Status&() const { return mStatus; }

private:
    Status mStatus;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
public:
    Return(T value) : details::return_status(), mVal(std::move(value)) {}
    // Accepts any value convertible to T except T itself, which the constructor above takes, and
    // Status, so a Status always picks the failure constructor below instead of being converted
    // into a value.
    template <typename U, typename = std::enable_if_t<std::is_convertible<U, T>::value &&
                                                      !std::is_same<std::decay_t<U>, T>::value &&
                                                      !std::is_same<std::decay_t<U>, Status>::value>>
    Return(U&& value) : details::return_status(), mVal(std::forward<U>(value)) {}
    // The value is default-constructed, so T needs a default constructor; the value is reachable
    // only through withDefault, which then returns its argument.
    Return(const Status& s) : details::return_status(s), mVal() {}

    Return(const Return&) = default;
    Return(Return&&) noexcept = default;
    Return& operator=(const Return&) = default;
    Return& operator=(Return&&) noexcept = default;

    // The value; the call must have succeeded.
    operator T() const {
        // On a failed call this ends the process, so callers that can see failures should check
        // isOk or use withDefault first.
        assertOk();
        return mVal;
    }
    T withDefault(T t) const { return isOk() ? mVal : t; }

private:
    T mVal;
};

template <>
class Return<void> : public details::return_status {
public:
    // A void Return carries only a status; the default is success.
    Return() : details::return_status() {}
    Return(const Status& s) : details::return_status(s) {}
};

// The success return of every void method.
inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android
