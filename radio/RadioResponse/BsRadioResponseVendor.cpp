// BsRadioResponse: the one-way methods of codes 136 to 236 (the vendor versions). Kept
// apart from BsRadioResponse.cpp so that the two halves of the expansion compile in
// parallel.
#include <vendor/corvexa/hardware/radio/2.9/BsRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

#define HX_BS BsRadioResponse
#define HX_IFACE IRadioResponse
HX_VCVX_2_0_IRADIORESPONSE(HX_X_PASSTHROUGH, ::hx::v20)
HX_VCVX_2_4_IRADIORESPONSE(HX_X_PASSTHROUGH, ::hx::v24)
HX_VCVX_2_6_IRADIORESPONSE(HX_X_PASSTHROUGH, ::hx::v26)
HX_VCVX_2_8_IRADIORESPONSE(HX_X_PASSTHROUGH, ::hx::v28)
#undef HX_BS
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::radio::V2_9
