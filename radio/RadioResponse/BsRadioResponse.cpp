// BsRadioResponse: the wrapper's construction, its base-interface methods and the
// one-way methods of codes 1 to 135 (BsRadioResponseVendor.cpp has the rest).
#include <vendor/corvexa/hardware/radio/2.9/BsRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

namespace {
const char kTag[] = "vendor.corvexa.hardware.radio@2.9::RadioResponse";
}

HX_PASSTHROUGH_DEF(BsRadioResponse, IRadioResponse, "vendor.corvexa.hardware.radio@2.9", "IRadioResponse", kTag)

#define HX_BS BsRadioResponse
#define HX_IFACE IRadioResponse
HX_RADIO_1_0_IRADIORESPONSE(HX_X_PASSTHROUGH, ::hx::r10)
HX_RADIO_1_1_IRADIORESPONSE(HX_X_PASSTHROUGH, ::hx::r11)
#undef HX_BS
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::radio::V2_9
