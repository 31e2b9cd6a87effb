// The frame of the marshallers this version writes by hand (the methods declared at
// 2.9 itself: IRadio's code 279, IImsRadioResponse's code 184), both one-way. Each
// marshaller supplies only the writing or reading of its arguments.
#pragma once

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTrace.h>
#include <hidl/Status.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>
#include <utils/StrongPointer.h>

namespace vendor::corvexa::hardware::radio::V2_9 {
namespace common __attribute__((visibility("hidden"))) {

using ::android::sp;
using ::android::hardware::Return;

// Proxy side: inside the "client" section `traceName`, the interface token, then
// `write(data)`, then a one-way transaction of `code` on the proxy's binder. The first
// failing step ends the call with Status::fromStatusT of its error (nothing is sent after
// a failed write); the reply is never read.
template <typename Write>
Return<void> sendOneway(::android::hardware::IInterface* self, const char* descriptor, uint32_t code,
                        const char* traceName, const Write& write) {
    using ::android::OK;
    ::android::hardware::details::hidlTraceBegin(traceName);
    ::android::hardware::Parcel data;
    ::android::hardware::Parcel reply;
    ::android::status_t err = data.writeInterfaceToken(descriptor);
    if (err == OK) err = write(data);
    if (err == OK) {
        sp<::android::hardware::IBinder> binder = ::android::hardware::IInterface::asBinder(self);
        // A proxy made on no binder has nothing to send to.
        err = binder == nullptr ? ::android::UNKNOWN_ERROR
                                : binder->transact(code, data, &reply, ::android::hardware::IBinder::FLAG_ONEWAY);
    }
    ::android::hardware::details::hidlTraceEnd();
    if (err != OK) return ::android::hardware::Status::fromStatusT(err);
    return ::android::hardware::Void();
}

// Stub side: the token must be `descriptor` (else BAD_TYPE); `read(data)` reads the
// arguments in place, and its failure, or an item left after them (BAD_VALUE), ends the
// call before the implementation is reached.
// Then `call()` inside the "server" section `traceName`, and an OK status in the reply.
template <typename Read, typename Call>
::android::status_t serveOneway(const ::android::hardware::Parcel& data, ::android::hardware::Parcel* reply,
                                const char* descriptor, const char* traceName, const Read& read, const Call& call) {
    if (!data.enforceInterface(descriptor)) return ::android::BAD_TYPE;
    ::android::status_t err = read(data);
    if (err == ::android::OK) err = data.enforceNoDataAvail();
    if (err != ::android::OK) return err;
    ::android::hardware::details::hidlTraceBegin(traceName);
    call();
    ::android::hardware::details::hidlTraceEnd();
    ::android::hardware::writeToParcel(::android::hardware::Status::ok(), reply);
    return ::android::OK;
}

}  // namespace common
}  // namespace vendor::corvexa::hardware::radio::V2_9
