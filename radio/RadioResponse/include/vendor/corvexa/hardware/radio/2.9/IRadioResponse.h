// IRadioResponse of vendor.corvexa.hardware.radio@2.9: the solicited responses of the
// radio HAL to its client, one per request kind. Version 2.9 declares no method: its 236
// one-way methods are those of its twelve parents, in the places their declaring
// versions gave them.
#pragma once

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <chains_2_9.h>
#include <hx/members.h>
#include <hx/radio/interfaces.h>
#include <hx/unit.h>

#include <string>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadioResponse;
struct BnHwRadioResponse;
struct BsRadioResponse;

struct IRadioResponse : public ::vendor::corvexa::hardware::radio::V2_8::IRadioResponse {
    typedef ::vendor::corvexa::hardware::radio::V2_8::IRadioResponse hx_parent;

    HX_INTERFACE_MEMBERS(IRadioResponse)

#define HX_SELF IRadioResponse
    HX_VERSIONS_IRADIORESPONSE(HX_X_CAST_FROM_DECL)
    HX_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF

    HX_SERVICE_MEMBERS(IRadioResponse)
};

std::string toString(const ::android::sp<IRadioResponse>& o);

}  // namespace vendor::corvexa::hardware::radio::V2_9
