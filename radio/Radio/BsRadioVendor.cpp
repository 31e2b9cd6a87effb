// BsRadio: the one-way methods of codes 137 to 279 (the vendor versions). Kept apart from
// BsRadio.cpp so that the two halves of the expansion compile in parallel.
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

#define HX_BS BsRadio
#define HX_IFACE IRadio
HX_VCVX_2_0_IRADIO(HX_X_PASSTHROUGH, ::hx::v20)
HX_VCVX_2_3_IRADIO(HX_X_PASSTHROUGH, ::hx::v23)
HX_VCVX_2_4_IRADIO(HX_X_PASSTHROUGH, ::hx::v24)
HX_VCVX_2_5_IRADIO(HX_X_PASSTHROUGH, ::hx::v25)
HX_VCVX_2_6_IRADIO(HX_X_PASSTHROUGH, ::hx::v26)
HX_VCVX_2_8_IRADIO(HX_X_PASSTHROUGH, ::hx::v28)
HX_VCVX_2_9_IRADIO(HX_X_PASSTHROUGH, ::hx::v29)
#undef HX_BS
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::radio::V2_9
