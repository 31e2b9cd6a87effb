// IRadioResponse 2.9: identity, casts, service access, and the unit's factories.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// HX_X_CODE turns each chain entry into its code, so this list holds the codes in chain order; a
// code that is skipped, repeated or moved in any parent table stops the build here.
static_assert(::hx::codesFromOne({HX_CHAIN_IRADIORESPONSE_2_9(HX_X_CODE)}),
              "the codes of IRadioResponse run from 1 in chain order without a gap");
// 236 is codes 1 to 135, written out in BsRadioResponse.cpp, plus codes 136 to 236, written out in
// BsRadioResponseVendor.cpp.
static_assert(std::initializer_list<uint32_t>{HX_CHAIN_IRADIORESPONSE_2_9(HX_X_CODE)}.size() == 236,
              "IRadioResponse has 236 methods");
// HX_X_KIND gives each method's kind, so this check fails if any parent table gains a method that
// is not one-way.
static_assert(::hx::countTwoWay({HX_CHAIN_IRADIORESPONSE_2_9(HX_X_KIND)}) == 0,
              "every method of IRadioResponse is one-way");

// This string is also the key under which the factories below are registered and unregistered, and
// the name that toString prints.
const char* IRadioResponse::descriptor = "vendor.corvexa.hardware.radio@2.9::IRadioResponse";
// Placeholder: the SHA-256 of the descriptor, until the definition's digest replaces it.
const ::hx::Digest IRadioResponse::kHash =
    ::hx::digest("432b6d489ec4e9bf6c11dbcfe55f2f37738de59d8d281f97fe7e6dfa8a71a44e");

HX_INTERFACE_MEMBERS_DEF(IRadioResponse)

#define HX_SELF IRadioResponse
#define HX_PROXY BpHwRadioResponse
HX_VERSIONS_IRADIORESPONSE(HX_X_CAST_FROM_DEF)
HX_X_CAST_FROM_DEF(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF
#undef HX_PROXY

std::string toString(const ::android::sp<IRadioResponse>& o) {
    // The description is built from the 2.9 descriptor and the raw pointer, so a null sp is still
    // accepted.
    return ::android::hardware::details::describeInterface(IRadioResponse::descriptor, o.get());
}

namespace {
// These texts are the same wrapper tag that BsRadioResponse.cpp uses, paired with the interface
// name.
const ::hx::ServiceTexts kTexts = {"vendor.corvexa.hardware.radio@2.9::RadioResponse", "IRadioResponse"};
}

// BsRadioResponse is named here as the same-process wrapper that the service members use for this
// interface.
HX_SERVICE_MEMBERS_DEF(IRadioResponse, BsRadioResponse, "vendor.corvexa.hardware.radio@2.9", "IRadioResponse", kTexts)

namespace {
// This runs when the library is loaded, before any lookup can need the stub or wrapper factories
// of IRadioResponse 2.9.
__attribute__((constructor)) void static_constructor() {
    ::hx::members::registerFactories<IRadioResponse, BnHwRadioResponse, BsRadioResponse>();
}
// This runs when the library is unloaded and removes the factories by descriptor, so no one keeps
// a constructor that points into unloaded code.
__attribute__((destructor)) void static_destructor() { ::hx::members::unregisterFactories(IRadioResponse::descriptor); }
}  // namespace

}  // namespace vendor::corvexa::hardware::radio::V2_9
