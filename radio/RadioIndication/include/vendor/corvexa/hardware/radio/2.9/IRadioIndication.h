// IRadioIndication of vendor.corvexa.hardware.radio@2.9: the radio HAL's unsolicited
// indications to its client. Version 2.9 declares no method: its 117 one-way methods are
// those of its twelve parents, in the places their declaring versions gave them.
#pragma once

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <chains_2_9.h>
#include <hx/radio/interfaces.h>
#include <radio_common/Members.h>
#include <radio_common/Unit.h>

#include <string>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadioIndication;
struct BnHwRadioIndication;
struct BsRadioIndication;

struct IRadioIndication : public ::vendor::corvexa::hardware::radio::V2_8::IRadioIndication {
    typedef ::vendor::corvexa::hardware::radio::V2_8::IRadioIndication hx_parent;

    RADIO_INTERFACE_MEMBERS(IRadioIndication)

#define RADIO_SELF IRadioIndication
    HX_VERSIONS_IRADIOINDICATION(RADIO_X_CAST_FROM_DECL)
    RADIO_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef RADIO_SELF

    RADIO_SERVICE_MEMBERS(IRadioIndication)
};

std::string toString(const ::android::sp<IRadioIndication>& o);

}  // namespace vendor::corvexa::hardware::radio::V2_9
