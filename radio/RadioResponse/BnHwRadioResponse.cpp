// BnHwRadioResponse: dispatch by transaction code.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioResponse.h>

#include <hx/radio/IRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// HX_STEM is defined only around this one expansion, so the stub macro sees it while the other
// files' macros never do.
#define HX_STEM RadioResponse
// The stub hands each incoming code to the unmarshaller of the version that declared it, following
// the 2.9 chain, which is the 2.8 chain unchanged.
HX_STUB_DEF(BnHwRadioResponse, IRadioResponse, "vendor.corvexa.hardware.radio@2.9", "IRadioResponse",
            HX_CHAIN_IRADIORESPONSE_2_9)
#undef HX_STEM

}  // namespace vendor::corvexa::hardware::radio::V2_9
