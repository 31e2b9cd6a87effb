// BnHwRadioIndication: the hwbinder stub of IRadioIndication 2.9. Each code goes to the
// unmarshaller of its declaring version.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>

#include <android/hidl/base/1.0/BnHwBase.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BnHwRadioIndication : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwRadioIndication(const ::android::sp<IRadioIndication>& _hidl_impl);
    ~BnHwRadioIndication() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    HX_STUB_MEMBERS

private:
    ::android::sp<IRadioIndication> impl;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
