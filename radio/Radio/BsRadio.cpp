// BsRadio: the wrapper's construction, its base-interface methods, the five set-response
// methods and the one-way methods of codes 1 to 136 (BsRadioVendor.cpp has the rest).
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::sp;
using ::android::hardware::Return;
namespace members = ::hx::members;

namespace {
const char kTag[] = "vendor.corvexa.hardware.radio@2.9::Radio";
}

// kTag reaches the wrapper's definition here and is not used elsewhere in this file.
HX_PASSTHROUGH_DEF(BsRadio, IRadio, "vendor.corvexa.hardware.radio@2.9", "IRadio", kTag)

Return<void> BsRadio::setResponseFunctions(const sp<::hx::r10::IRadioResponse>& radioResponse,
                                           const sp<::hx::r10::IRadioIndication>& radioIndication) {
    // The three set-response methods of 1.0 and 2.0 use the two-way helper, the same number that
    // the IRadio.cpp assertion counts as two-way; impl and the member pointer let the helper call
    // the implementation's own method.
    return members::setResponseTwoWay(impl, "HIDL::IRadio::setResponseFunctions::passthrough",
                                      &IRadio::setResponseFunctions, radioResponse, radioIndication);
}

// The Cvx variant takes the 2.0 response and indication types in place of the 1.0 ones.
Return<void> BsRadio::setResponseFunctionsCvx(const sp<::hx::v20::IRadioResponse>& radioResponse,
                                              const sp<::hx::v20::IRadioIndication>& radioIndication) {
    return members::setResponseTwoWay(impl, "HIDL::IRadio::setResponseFunctionsCvx::passthrough",
                                      &IRadio::setResponseFunctionsCvx, radioResponse, radioIndication);
}

// This variant registers the IMS callback pair, whose 2.9 response interface extends the 2.0 one
// named here.
Return<void> BsRadio::setResponseFunctionsIms(const sp<::hx::v20::IImsRadioResponse>& radioResponse,
                                              const sp<::hx::v20::IImsRadioIndication>& radioIndication) {
    return members::setResponseTwoWay(impl, "HIDL::IRadio::setResponseFunctionsIms::passthrough",
                                      &IRadio::setResponseFunctionsIms, radioResponse, radioIndication);
}

// The Atci pair goes through the one-way helper instead.
Return<void> BsRadio::setResponseFunctionsForAtci(const sp<::hx::v20::IAtciResponse>& atciResponse,
                                                  const sp<::hx::v20::IAtciIndication>& atciIndication) {
    // Unlike the two-way helper, this helper is also handed this; the header sends one-way calls
    // through the wrapper's own task runner.
    return members::setResponseOneway(this, impl, "HIDL::IRadio::setResponseFunctionsForAtci::passthrough",
                                      &IRadio::setResponseFunctionsForAtci, atciResponse, atciIndication);
}

// Only the SubsidyLock pair uses 2.5 types.
Return<void> BsRadio::setResponseFunctionsSubsidyLock(const sp<::hx::v25::ISubsidyLockResponse>& sublockResp,
                                                      const sp<::hx::v25::ISubsidyLockIndication>& sublockInd) {
    // This pair uses the one-way helper, the same as the Atci pair.
    return members::setResponseOneway(this, impl, "HIDL::IRadio::setResponseFunctionsSubsidyLock::passthrough",
                                      &IRadio::setResponseFunctionsSubsidyLock, sublockResp, sublockInd);
}

// HX_X_PASSTHROUGH reads HX_BS and HX_IFACE as it expands, so both are defined only around the
// expansion.
#define HX_BS BsRadio
#define HX_IFACE IRadio
// Only the published 1.0 and 1.1 rows expand here, each with its own namespace alias; the
// set-response methods above are written out by hand.
HX_RADIO_1_0_IRADIO(HX_X_PASSTHROUGH, ::hx::r10)
HX_RADIO_1_1_IRADIO(HX_X_PASSTHROUGH, ::hx::r11)
#undef HX_BS
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::radio::V2_9
