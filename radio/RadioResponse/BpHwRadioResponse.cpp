// BpHwRadioResponse: forwarders to the declaring versions' marshallers.
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioResponse.h>

#include <hx/radio/IRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// The proxy's death-recipient list is guarded by the deathRecipientsLock member, whose name the
// macro takes, and the forwarders below are generated from the same chain.
HX_PROXY_DEF(BpHwRadioResponse, IRadioResponse, "vendor.corvexa.hardware.radio@2.9", "IRadioResponse",
             deathRecipientsLock)

#define HX_STEM RadioResponse
HX_CHAIN_IRADIORESPONSE_2_9(HX_X_PROXY_FORWARD)
#undef HX_STEM

}  // namespace vendor::corvexa::hardware::radio::V2_9
