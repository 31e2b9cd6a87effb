// IRadioIndication of vendor.corvexa.hardware.radio@2.9: the radio HAL's unsolicited
// indications to its client. Version 2.9 declares no method: its 117 one-way methods are
// those of its twelve parents, in the places their declaring versions gave them.
#pragma once

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <chains_2_9.h>
#include <hx/members.h>
#include <hx/radio/interfaces.h>
#include <hx/unit.h>

#include <string>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadioIndication;
struct BnHwRadioIndication;
struct BsRadioIndication;

struct IRadioIndication : public ::vendor::corvexa::hardware::radio::V2_8::IRadioIndication {
    typedef ::vendor::corvexa::hardware::radio::V2_8::IRadioIndication hx_parent;

    HX_INTERFACE_MEMBERS(IRadioIndication)

#define HX_SELF IRadioIndication
    HX_VERSIONS_IRADIOINDICATION(HX_X_CAST_FROM_DECL)
    HX_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF

    HX_SERVICE_MEMBERS(IRadioIndication)
};

std::string toString(const ::android::sp<IRadioIndication>& o);

}  // namespace vendor::corvexa::hardware::radio::V2_9
