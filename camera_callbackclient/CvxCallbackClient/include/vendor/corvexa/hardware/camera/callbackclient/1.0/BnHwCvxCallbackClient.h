// BnHwCvxCallbackClient: the hwbinder stub of ICvxCallbackClient, in the process that
// serves callback clients. Each code goes to its unmarshaller, which this library
// defines; a buffer callback that arrives as a binder reaches the implementation as a
// BpHwCvxBufferCallback.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.h>

#include <android/hidl/base/1.0/BnHwBase.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BnHwCvxCallbackClient : public ::android::hidl::base::V1_0::BnHwBase {
    explicit BnHwCvxCallbackClient(const ::android::sp<ICvxCallbackClient>& _hidl_impl);
    ~BnHwCvxCallbackClient() override;

    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    HX_STUB_MEMBERS

    HX_CHAIN_ICVXCALLBACKCLIENT_1_0(HX_X_STUB_STATIC)

private:
    ::android::sp<ICvxCallbackClient> impl;
};

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
