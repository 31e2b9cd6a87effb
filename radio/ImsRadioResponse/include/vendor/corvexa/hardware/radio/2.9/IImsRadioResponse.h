// IImsRadioResponse of vendor.corvexa.hardware.radio@2.9: the radio HAL's responses to
// the maker's IMS requests. Its 183 inherited methods keep the places their declaring
// versions gave them (the published IRadioResponse 1.0 and 1.1, then the IMS response
// interface 2.0); setupXcapUserAgentStringResponse (code 184) follows them.
#pragma once

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <chains_2_9.h>
#include <hx/members.h>
#include <hx/radio/interfaces.h>
#include <hx/unit.h>

#include <string>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwImsRadioResponse;
struct BnHwImsRadioResponse;
struct BsImsRadioResponse;

struct IImsRadioResponse : public ::vendor::corvexa::hardware::radio::V2_0::IImsRadioResponse {
    typedef ::vendor::corvexa::hardware::radio::V2_0::IImsRadioResponse hx_parent;

    HX_INTERFACE_MEMBERS(IImsRadioResponse)

    HX_VCVX_2_9_IIMSRADIORESPONSE(HX_X_PURE, _)

#define HX_SELF IImsRadioResponse
    HX_VERSIONS_IIMSRADIORESPONSE(HX_X_CAST_FROM_DECL)
    HX_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF

    HX_SERVICE_MEMBERS(IImsRadioResponse)
};

std::string toString(const ::android::sp<IImsRadioResponse>& o);

// The statics of the rows that this package declares: BpHwImsRadioResponse and
// BnHwImsRadioResponse.
HX_DECLARING_ALIASES(ImsRadioResponse)

}  // namespace vendor::corvexa::hardware::radio::V2_9
