// BnHwImsRadioResponse: the hwbinder stub of IImsRadioResponse 2.9. Each code goes to the
// unmarshaller of its declaring version; setupXcapUserAgentStringResponse is unmarshalled
// here.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>

#include <android/hidl/base/1.0/BnHwBase.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BnHwImsRadioResponse : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwImsRadioResponse(const ::android::sp<IImsRadioResponse>& _hidl_impl);
    ~BnHwImsRadioResponse() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    HX_STUB_MEMBERS

    HX_VCVX_2_9_IIMSRADIORESPONSE(HX_X_STUB_STATIC, _)

private:
    ::android::sp<IImsRadioResponse> impl;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
