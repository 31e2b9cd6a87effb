// IImsRadioResponse 2.9: identity, casts, service access, and the unit's factories.
#include <vendor/corvexa/hardware/radio/2.9/BnHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsImsRadioResponse.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// The check runs at compile time over the code of every row in the 2.9 chain, so a row out of
// order or a skipped number stops the build.
static_assert(::hx::codesFromOne({HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_CODE)}),
              "the codes of IImsRadioResponse run from 1 in chain order without a gap");
// With codes starting at 1 and no gaps, 184 rows means setupXcapUserAgentStringResponse, code 184,
// is the last row.
static_assert(std::initializer_list<uint32_t>{HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_CODE)}.size() == 184,
              "IImsRadioResponse has 184 methods");
// A count of zero means every row, code 184 included, has the ONEWAY kind.
static_assert(::hx::countTwoWay({HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_KIND)}) == 0,
              "every method of IImsRadioResponse is one-way");

// The proxy sends this string as the interface token, the stub checks it, and the unload
// destructor below unregisters the factories by it.
const char* IImsRadioResponse::descriptor = "vendor.corvexa.hardware.radio@2.9::IImsRadioResponse";
// Placeholder: the SHA-256 of the descriptor, until the definition's digest replaces it.
const ::hx::Digest IImsRadioResponse::kHash =
    ::hx::digest("636347c2ab171a8023046831574ab8afe4e2e720d1334a2bc11cd845f4c23877");

HX_INTERFACE_MEMBERS_DEF(IImsRadioResponse)

#define HX_SELF IImsRadioResponse
#define HX_PROXY BpHwImsRadioResponse
HX_VERSIONS_IIMSRADIORESPONSE(HX_X_CAST_FROM_DEF)
HX_X_CAST_FROM_DEF(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF
#undef HX_PROXY

std::string toString(const ::android::sp<IImsRadioResponse>& o) {
    // The description is built from the descriptor and the raw pointer, without taking another
    // reference.
    return ::android::hardware::details::describeInterface(IImsRadioResponse::descriptor, o.get());
}

namespace {
// The first text has the same value as the kTag of BsImsRadioResponse.cpp.
const ::hx::ServiceTexts kTexts = {"vendor.corvexa.hardware.radio@2.9::ImsRadioResponse", "IImsRadioResponse"};
}

// BsImsRadioResponse is the wrapper type given to the service members for same-process use.
HX_SERVICE_MEMBERS_DEF(IImsRadioResponse, BsImsRadioResponse, "vendor.corvexa.hardware.radio@2.9",
                       "IImsRadioResponse", kTexts)

namespace {
// This runs when the shared object is loaded, before its other code can rely on the stub and
// wrapper factories.
__attribute__((constructor)) void static_constructor() {
    ::hx::members::registerFactories<IImsRadioResponse, BnHwImsRadioResponse, BsImsRadioResponse>();
}
// This runs at unload and undoes the constructor's registration, keyed by the same descriptor.
__attribute__((destructor)) void static_destructor() {
    ::hx::members::unregisterFactories(IImsRadioResponse::descriptor);
}
}  // namespace

}  // namespace vendor::corvexa::hardware::radio::V2_9
