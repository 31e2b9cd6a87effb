// BpHwImsRadioResponse: forwarders to the declaring versions' marshallers, and the
// marshaller of setupXcapUserAgentStringResponse (code 184).
#include <vendor/corvexa/hardware/radio/2.9/BpHwImsRadioResponse.h>

#include <hx/radio/IRadioResponse.h>
#include <radio_common/Declared.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::radio::V1_0::RadioResponseInfo;

static_assert(sizeof(RadioResponseInfo) == 12, "the record of code 184 travels as 12 bytes");

HX_PROXY_DEF(BpHwImsRadioResponse, IImsRadioResponse, "vendor.corvexa.hardware.radio@2.9", "IImsRadioResponse",
             deathRecipientsLock)

#define HX_STEM ImsRadioResponse
HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_PROXY_FORWARD)
#undef HX_STEM

// Parcel: the interface token, then the 12-byte record as it lies in memory, one buffer
// without a parent and nothing after it. Sent one-way; the reply is never read. The
// first failing step ends the call with its status.
Return<void> BpHwImsRadioResponse::_hidl_setupXcapUserAgentStringResponse(
    IInterface* _hidl_this, ::android::hardware::details::HidlInstrumentor*, const RadioResponseInfo& info) {
    return common::sendOneway(_hidl_this, IImsRadioResponse::descriptor, 184,
                              "HIDL::IImsRadioResponse::setupXcapUserAgentStringResponse::client",
                              [&](Parcel& _hidl_data) {
                                  size_t _hidl_info_parent = 0;
                                  return _hidl_data.writeBuffer(&info, sizeof(info), &_hidl_info_parent);
                              });
}

}  // namespace vendor::corvexa::hardware::radio::V2_9
