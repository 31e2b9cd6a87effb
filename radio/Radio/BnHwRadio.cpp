// BnHwRadio: dispatch by transaction code, and the unmarshaller of
// setupXcapUserAgentString (code 279).
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>

#include <hx/radio/IRadio.h>
#include <radio_common/Declared.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;
using ::android::hardware::TransactCallback;
using ::android::hidl::base::V1_0::BnHwBase;

#define HX_STEM Radio
HX_STUB_DEF(BnHwRadio, IRadio, "vendor.corvexa.hardware.radio@2.9", "IRadio", HX_CHAIN_IRADIO_2_9)
#undef HX_STEM

// Reads what BpHwRadio::_hidl_setupXcapUserAgentString writes; any failing read ends the
// call with its status before the implementation is reached. The static serves BnHwRadio
// stubs only; any other stub gives BAD_TYPE.
status_t BnHwRadio::_hidl_setupXcapUserAgentString(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                   Parcel* _hidl_reply, TransactCallback) {
    auto* stub = dynamic_cast<BnHwRadio*>(_hidl_this);
    if (stub == nullptr) return ::android::BAD_TYPE;
    int32_t serial = 0;
    const hidl_string* userAgent = nullptr;
    return common::serveOneway(
        _hidl_data, _hidl_reply, IRadio::descriptor, "HIDL::IRadio::setupXcapUserAgentString::server",
        [&](const Parcel& data) {
            status_t _hidl_err = data.readInt32(&serial);
            if (_hidl_err != OK) return _hidl_err;
            size_t _hidl_userAgent_parent = 0;
            _hidl_err = data.readBuffer(sizeof(*userAgent), &_hidl_userAgent_parent,
                                        reinterpret_cast<const void**>(&userAgent));
            if (_hidl_err != OK) return _hidl_err;
            return ::android::hardware::readEmbeddedFromParcel(*userAgent, data, _hidl_userAgent_parent, 0);
        },
        [&] { stub->impl->setupXcapUserAgentString(serial, *userAgent); });
}

}  // namespace vendor::corvexa::hardware::radio::V2_9
