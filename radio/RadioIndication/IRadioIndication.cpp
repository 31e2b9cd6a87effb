// IRadioIndication 2.9: identity, casts, service access, and the unit's factories.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioIndication.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// The 2.9 chain declares no new row, so every code comes from earlier versions and still runs from
// 1 without a gap.
static_assert(::hx::codesFromOne({HX_CHAIN_IRADIOINDICATION_2_9(HX_X_CODE)}),
              "the codes of IRadioIndication run from 1 in chain order without a gap");
// Zero two-way rows agrees with the wrapper queueing every indication.
static_assert(::hx::countTwoWay({HX_CHAIN_IRADIOINDICATION_2_9(HX_X_KIND)}) == 0,
              "every method of IRadioIndication is one-way");

// The proxy sends this string as its token, the stub checks it, and the unload destructor
// unregisters by it.
const char* IRadioIndication::descriptor = "vendor.corvexa.hardware.radio@2.9::IRadioIndication";
// Placeholder: the SHA-256 of the descriptor, until the definition's digest replaces it.
const ::hx::Digest IRadioIndication::kHash =
    ::hx::digest("76788e9570244eda4c6966391e37fb014ede2bb7ab81b0f464643e958dfcecc7");

// The interface members use the same macro as the other two units.
HX_INTERFACE_MEMBERS_DEF(IRadioIndication)

#define HX_SELF IRadioIndication
#define HX_PROXY BpHwRadioIndication
HX_VERSIONS_IRADIOINDICATION(HX_X_CAST_FROM_DEF)
HX_X_CAST_FROM_DEF(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF
#undef HX_PROXY

std::string toString(const ::android::sp<IRadioIndication>& o) {
    // The description is built from the descriptor and the raw pointer only.
    return ::android::hardware::details::describeInterface(IRadioIndication::descriptor, o.get());
}

namespace {
// The first text has the same value as BsRadioIndication.cpp's kTag.
const ::hx::ServiceTexts kTexts = {"vendor.corvexa.hardware.radio@2.9::RadioIndication", "IRadioIndication"};
}

// BsRadioIndication is the same-process wrapper passed here.
HX_SERVICE_MEMBERS_DEF(IRadioIndication, BsRadioIndication, "vendor.corvexa.hardware.radio@2.9",
                       "IRadioIndication", kTexts)

namespace {
// This runs at load and registers the stub and wrapper factories before the unit's other code can
// use them.
__attribute__((constructor)) void static_constructor() {
    ::hx::members::registerFactories<IRadioIndication, BnHwRadioIndication, BsRadioIndication>();
}
// This runs at unload and removes the registrations under the descriptor.
__attribute__((destructor)) void static_destructor() {
    ::hx::members::unregisterFactories(IRadioIndication::descriptor);
}
}  // namespace

}  // namespace vendor::corvexa::hardware::radio::V2_9
