// BpHwRadioIndication: forwarders to the declaring versions' marshallers.
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>

#include <hx/radio/IRadioIndication.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// The lock is passed by its member name, which must match the field in the header;
// BpHwImsRadioResponse's lock has a different name.
HX_PROXY_DEF(BpHwRadioIndication, IRadioIndication, "vendor.corvexa.hardware.radio@2.9", "IRadioIndication",
             deathRecipientsMutex)

#define HX_STEM RadioIndication
HX_CHAIN_IRADIOINDICATION_2_9(HX_X_PROXY_FORWARD)
#undef HX_STEM

}  // namespace vendor::corvexa::hardware::radio::V2_9
