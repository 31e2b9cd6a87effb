// ICvxBufferCallback: identity, casts, text form, service access, and the unit's factories.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BsCvxBufferCallback.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

namespace pattern = ::hx::members;

// The build stops unless the table's codes count up from 1 with no gap, here 1 to 4, so a new row
// must take code 5.
static_assert(::hx::codesFromOne({HX_CHAIN_ICVXBUFFERCALLBACK_1_0(HX_X_CODE)}),
              "the codes of ICvxBufferCallback run from 1 without a gap");
// The proxy always waits for a reply and the stub always sends one, so all four rows must stay
// two-way or the build stops here.
static_assert(::hx::countTwoWay({HX_CHAIN_ICVXBUFFERCALLBACK_1_0(HX_X_KIND)}) == 4,
              "every method of ICvxBufferCallback is two-way");

// Every proxy call writes this token first and every stub checks it first; a request with any
// other token gets BAD_TYPE.
const char* ICvxBufferCallback::descriptor = CVX_PACKAGE "::ICvxBufferCallback";
// Placeholder: the SHA-256 of the descriptor, until the definition's digest replaces it.
const ::hx::Digest ICvxBufferCallback::kHash =
    ::hx::digest("aa5738db6d9b3cc633aeb58458dd6d14d9cb697fbe8b6b244e835fe1aacf7e08");

HX_INTERFACE_MEMBERS_DEF(ICvxBufferCallback)

#define HX_SELF ICvxBufferCallback
#define HX_PROXY BpHwCvxBufferCallback
HX_X_CAST_FROM_DEF(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF
#undef HX_PROXY

std::string toString(const ::android::sp<ICvxBufferCallback>& o) {
    return ::android::hardware::details::describeInterface(ICvxBufferCallback::descriptor, o.get());
}

namespace {
const ::hx::ServiceTexts kTexts = {CVX_PACKAGE "::CvxBufferCallback", "ICvxBufferCallback"};
}

HX_SERVICE_MEMBERS_DEF(ICvxBufferCallback, BsCvxBufferCallback, CVX_PACKAGE, "ICvxBufferCallback", kTexts)

namespace {
// Runs when the library loads, so the stub and wrapper factories exist before any callback is sent
// or wrapped; without them a local callback cannot be sent.
__attribute__((constructor)) void static_constructor() {
    pattern::registerFactories<ICvxBufferCallback, BnHwCvxBufferCallback, BsCvxBufferCallback>();
}
// Unloading removes the factories under this same descriptor.
__attribute__((destructor)) void static_destructor() { pattern::unregisterFactories(ICvxBufferCallback::descriptor); }
}  // namespace

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
