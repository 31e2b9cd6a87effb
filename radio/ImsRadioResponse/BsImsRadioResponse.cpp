// BsImsRadioResponse: the wrapper's construction, its base-interface methods and its 184
// one-way methods.
#include <vendor/corvexa/hardware/radio/2.9/BsImsRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

namespace {
const char kTag[] = "vendor.corvexa.hardware.radio@2.9::ImsRadioResponse";
}

HX_PASSTHROUGH_DEF(BsImsRadioResponse, IImsRadioResponse, "vendor.corvexa.hardware.radio@2.9",
                   "IImsRadioResponse", kTag)

#define HX_BS BsImsRadioResponse
#define HX_IFACE IImsRadioResponse
HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_PASSTHROUGH)
#undef HX_BS
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::radio::V2_9
