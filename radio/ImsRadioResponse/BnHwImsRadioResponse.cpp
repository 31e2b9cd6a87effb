// BnHwImsRadioResponse: dispatch by transaction code, and the unmarshaller of
// setupXcapUserAgentStringResponse (code 184).
#include <vendor/corvexa/hardware/radio/2.9/BnHwImsRadioResponse.h>

#include <hx/radio/IRadioResponse.h>
#include <radio_common/Declared.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::TransactCallback;
using ::android::hardware::radio::V1_0::RadioResponseInfo;
using ::android::hidl::base::V1_0::BnHwBase;

#define HX_STEM ImsRadioResponse
HX_STUB_DEF(BnHwImsRadioResponse, IImsRadioResponse, "vendor.corvexa.hardware.radio@2.9", "IImsRadioResponse",
            HX_CHAIN_IIMSRADIORESPONSE_2_9)
#undef HX_STEM

// Reads what BpHwImsRadioResponse::_hidl_setupXcapUserAgentStringResponse writes: the
// 12-byte record, handed to the stub's implementation where it lies in the parcel. A
// failing read ends the call with its status before the implementation is reached. The
// static serves BnHwImsRadioResponse stubs only; any other stub gives BAD_TYPE.
status_t BnHwImsRadioResponse::_hidl_setupXcapUserAgentStringResponse(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                                      Parcel* _hidl_reply, TransactCallback) {
    auto* stub = dynamic_cast<BnHwImsRadioResponse*>(_hidl_this);
    if (stub == nullptr) return ::android::BAD_TYPE;
    const RadioResponseInfo* info = nullptr;
    return common::serveOneway(
        _hidl_data, _hidl_reply, IImsRadioResponse::descriptor,
        "HIDL::IImsRadioResponse::setupXcapUserAgentStringResponse::server",
        [&](const Parcel& data) {
            size_t _hidl_info_parent = 0;
            return data.readBuffer(sizeof(*info), &_hidl_info_parent, reinterpret_cast<const void**>(&info));
        },
        [&] { stub->impl->setupXcapUserAgentStringResponse(*info); });
}

}  // namespace vendor::corvexa::hardware::radio::V2_9
