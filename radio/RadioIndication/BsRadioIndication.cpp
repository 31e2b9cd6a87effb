// BsRadioIndication: the wrapper's construction, its base-interface methods and its 117
// one-way methods.
#include <vendor/corvexa/hardware/radio/2.9/BsRadioIndication.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

namespace {
const char kTag[] = "vendor.corvexa.hardware.radio@2.9::RadioIndication";
}

HX_PASSTHROUGH_DEF(BsRadioIndication, IRadioIndication, "vendor.corvexa.hardware.radio@2.9", "IRadioIndication", kTag)

#define HX_BS BsRadioIndication
#define HX_IFACE IRadioIndication
HX_CHAIN_IRADIOINDICATION_2_9(HX_X_PASSTHROUGH)
#undef HX_BS
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::radio::V2_9
