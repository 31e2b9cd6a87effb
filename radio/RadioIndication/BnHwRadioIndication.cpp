// BnHwRadioIndication: dispatch by transaction code.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>

#include <hx/radio/IRadioIndication.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// HX_STEM is defined only around the stub definition, as in the other stubs' files.
#define HX_STEM RadioIndication
// No unmarshaller is defined here because the stub header declares no 2.9 row statics.
HX_STUB_DEF(BnHwRadioIndication, IRadioIndication, "vendor.corvexa.hardware.radio@2.9", "IRadioIndication",
            HX_CHAIN_IRADIOINDICATION_2_9)
#undef HX_STEM

}  // namespace vendor::corvexa::hardware::radio::V2_9
