// BnHwRadio: the hwbinder stub of IRadio 2.9. Each code goes to the unmarshaller of its
// declaring version; setupXcapUserAgentString is unmarshalled here.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>

#include <android/hidl/base/1.0/BnHwBase.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BnHwRadio : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwRadio(const ::android::sp<IRadio>& _hidl_impl);
    ~BnHwRadio() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    HX_STUB_MEMBERS

    HX_VCVX_2_9_IRADIO(HX_X_STUB_STATIC, _)

private:
    ::android::sp<IRadio> impl;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
