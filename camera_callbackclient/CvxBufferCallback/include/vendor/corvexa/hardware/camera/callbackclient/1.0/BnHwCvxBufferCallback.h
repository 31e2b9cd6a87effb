// BnHwCvxBufferCallback: the hwbinder stub of ICvxBufferCallback, in the process that
// implements the callback. Each code goes to its unmarshaller, which this library
// defines; dequeueBuffer's reply leaves from inside the implementation's callback.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>

#include <android/hidl/base/1.0/BnHwBase.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BnHwCvxBufferCallback : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwCvxBufferCallback(const ::android::sp<ICvxBufferCallback>& _hidl_impl);
    ~BnHwCvxBufferCallback() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    HX_STUB_MEMBERS

    HX_CHAIN_ICVXBUFFERCALLBACK_1_0(HX_X_STUB_STATIC)

private:
    ::android::sp<ICvxBufferCallback> impl;
};

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
