// IRadio of vendor.corvexa.hardware.radio@2.9: the radio HAL's request interface. The
// 278 inherited methods keep the places their declaring versions gave them;
// setupXcapUserAgentString (code 279) follows them.
#pragma once

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <chains_2_9.h>
#include <hx/members.h>
#include <hx/radio/interfaces.h>
#include <hx/unit.h>

#include <string>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadio;
struct BnHwRadio;
struct BsRadio;

struct IRadio : public ::vendor::corvexa::hardware::radio::V2_8::IRadio {
    typedef ::vendor::corvexa::hardware::radio::V2_8::IRadio hx_parent;

    HX_INTERFACE_MEMBERS(IRadio)

    HX_VCVX_2_9_IRADIO(HX_X_PURE, _)

#define HX_SELF IRadio
    HX_VERSIONS_IRADIO(HX_X_CAST_FROM_DECL)
    HX_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF

    HX_SERVICE_MEMBERS(IRadio)
};

std::string toString(const ::android::sp<IRadio>& o);

// The statics of the rows that this package declares: BpHwRadio and BnHwRadio.
HX_DECLARING_ALIASES(Radio)

}  // namespace vendor::corvexa::hardware::radio::V2_9
