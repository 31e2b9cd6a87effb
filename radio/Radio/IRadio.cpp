// IRadio 2.9: identity, casts, service access, and the unit's factories.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

// There is no row-count assertion here; because codes run without a gap up to
// setupXcapUserAgentString at 279, the chain holds 279 rows.
static_assert(::hx::codesFromOne({HX_CHAIN_IRADIO_2_9(HX_X_CODE)}),
              "the codes of IRadio run from 1 in chain order without a gap");
// Three two-way rows out of 279 leave 276 one-way.
static_assert(::hx::countTwoWay({HX_CHAIN_IRADIO_2_9(HX_X_KIND)}) == 3, "IRadio has three two-way methods");

// Both the proxy's token and the stub's check use this string, and so does the unload destructor.
const char* IRadio::descriptor = "vendor.corvexa.hardware.radio@2.9::IRadio";
// Placeholder: the SHA-256 of the descriptor, until the definition's digest replaces it.
const ::hx::Digest IRadio::kHash = ::hx::digest("7e133ef634bef73f834c1de31dc14910bb99aadb00584df95184d319ca30d0e0");

// The interface members are defined by the same macro that IImsRadioResponse.cpp uses.
HX_INTERFACE_MEMBERS_DEF(IRadio)

#define HX_SELF IRadio
#define HX_PROXY BpHwRadio
HX_VERSIONS_IRADIO(HX_X_CAST_FROM_DEF)
HX_X_CAST_FROM_DEF(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF
#undef HX_PROXY

std::string toString(const ::android::sp<IRadio>& o) { return ::android::hardware::details::describeInterface(IRadio::descriptor, o.get()); }

namespace {
// The first text has the same value as BsRadio.cpp's kTag.
const ::hx::ServiceTexts kTexts = {"vendor.corvexa.hardware.radio@2.9::Radio", "IRadio"};
}

// BsRadio is the same-process wrapper given to the service members.
HX_SERVICE_MEMBERS_DEF(IRadio, BsRadio, "vendor.corvexa.hardware.radio@2.9", "IRadio", kTexts)

namespace {
// This runs at load and registers the factories for the stub and the wrapper.
__attribute__((constructor)) void static_constructor() {
    ::hx::members::registerFactories<IRadio, BnHwRadio, BsRadio>();
}
// This runs at unload and removes the registrations by descriptor.
__attribute__((destructor)) void static_destructor() { ::hx::members::unregisterFactories(IRadio::descriptor); }
}  // namespace

}  // namespace vendor::corvexa::hardware::radio::V2_9
