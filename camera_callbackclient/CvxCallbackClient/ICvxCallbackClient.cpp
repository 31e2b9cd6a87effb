// ICvxCallbackClient: identity, casts, text form, service access, and the unit's factories.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BsCvxCallbackClient.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

namespace pattern = ::hx::members;

// The rows run from code 1 to 4 and must count up from 1 with no gap, so a fifth method takes code
// 5 or the build stops here.
static_assert(::hx::codesFromOne({HX_CHAIN_ICVXCALLBACKCLIENT_1_0(HX_X_CODE)}),
              "the codes of ICvxCallbackClient run from 1 without a gap");
// The proxy always transacts and reads a reply, and the stub always answers, so the count must
// match all four rows.
static_assert(::hx::countTwoWay({HX_CHAIN_ICVXCALLBACKCLIENT_1_0(HX_X_KIND)}) == 4,
              "every method of ICvxCallbackClient is two-way");

// Every proxy call writes this as the interface token and every stub checks it; any other token
// gets BAD_TYPE before an argument is read.
const char* ICvxCallbackClient::descriptor = CVX_PACKAGE "::ICvxCallbackClient";
// Placeholder: the SHA-256 of the descriptor, until the definition's digest replaces it.
const ::hx::Digest ICvxCallbackClient::kHash =
    ::hx::digest("c1af868746fa856a64af56e59210ed832a51a11712db38f955a74be04179c2a7");

HX_INTERFACE_MEMBERS_DEF(ICvxCallbackClient)

#define HX_SELF ICvxCallbackClient
#define HX_PROXY BpHwCvxCallbackClient
HX_X_CAST_FROM_DEF(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF
#undef HX_PROXY

std::string toString(const ::android::sp<ICvxCallbackClient>& o) {
    return ::android::hardware::details::describeInterface(ICvxCallbackClient::descriptor, o.get());
}

namespace {
const ::hx::ServiceTexts kTexts = {CVX_PACKAGE "::CvxCallbackClient", "ICvxCallbackClient"};
}

HX_SERVICE_MEMBERS_DEF(ICvxCallbackClient, BsCvxCallbackClient, CVX_PACKAGE, "ICvxCallbackClient", kTexts)

namespace {
// Registers at library load, so from the first call a local client can be sent through its stub or
// wrapped in BsCvxCallbackClient.
__attribute__((constructor)) void static_constructor() {
    pattern::registerFactories<ICvxCallbackClient, BnHwCvxCallbackClient, BsCvxCallbackClient>();
}
// Unregisters at unload by this same descriptor.
__attribute__((destructor)) void static_destructor() { pattern::unregisterFactories(ICvxCallbackClient::descriptor); }
}  // namespace

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
