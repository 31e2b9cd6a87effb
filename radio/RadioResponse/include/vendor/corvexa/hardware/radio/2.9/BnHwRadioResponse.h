// BnHwRadioResponse: the hwbinder stub of IRadioResponse 2.9. Each code goes to the
// unmarshaller of its declaring version.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <android/hidl/base/1.0/BnHwBase.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BnHwRadioResponse : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwRadioResponse(const ::android::sp<IRadioResponse>& _hidl_impl);
    ~BnHwRadioResponse() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    HX_STUB_MEMBERS

private:
    ::android::sp<IRadioResponse> impl;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
