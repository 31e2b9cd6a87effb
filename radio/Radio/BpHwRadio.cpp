// BpHwRadio: forwarders to the declaring versions' marshallers, and the marshaller of
// setupXcapUserAgentString (code 279).
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>

#include <hidl/HidlTrace.h>
#include <hx/radio/IRadio.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::IBinder;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;

RADIO_PROXY_DEF(BpHwRadio, IRadio, "vendor.corvexa.hardware.radio@2.9", "IRadio", deathRecipientsMutex)

#define HX_STEM Radio
HX_CHAIN_IRADIO_2_9(HX_X_PROXY_FORWARD)
#undef HX_STEM

// Parcel: the interface token, the serial, the 16-byte string object, and its
// characters as a buffer embedded in that object at offset 0. Sent one-way; the reply
// is never read. The first failing step ends the call with its status.
Return<void> BpHwRadio::_hidl_setupXcapUserAgentString(IInterface* _hidl_this,
                                                       ::android::hardware::details::HidlInstrumentor*,
                                                       int32_t serial, const hidl_string& userAgent) {
    ::android::hardware::details::hidlTraceBegin("HIDL::IRadio::setupXcapUserAgentString::client");
    Parcel _hidl_data;
    Parcel _hidl_reply;
    status_t _hidl_err = _hidl_data.writeInterfaceToken(IRadio::descriptor);
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeInt32(serial);
    size_t _hidl_userAgent_parent = 0;
    if (_hidl_err == OK) _hidl_err = _hidl_data.writeBuffer(&userAgent, sizeof(userAgent), &_hidl_userAgent_parent);
    if (_hidl_err == OK) {
        _hidl_err = ::android::hardware::writeEmbeddedToParcel(userAgent, &_hidl_data, _hidl_userAgent_parent, 0);
    }
    if (_hidl_err == OK) {
        sp<IBinder> binder = IInterface::asBinder(_hidl_this);
        // A proxy made on no binder has nothing to send to.
        _hidl_err = binder == nullptr ? ::android::UNKNOWN_ERROR
                                      : binder->transact(279, _hidl_data, &_hidl_reply, IBinder::FLAG_ONEWAY);
    }
    ::android::hardware::details::hidlTraceEnd();
    if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);
    return ::android::hardware::Void();
}

}  // namespace vendor::corvexa::hardware::radio::V2_9
