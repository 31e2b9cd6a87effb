// BpHwCvxBufferCallback: the hwbinder proxy of ICvxBufferCallback, in the process that
// calls the callback. Each method hands the call to its marshaller, which this library
// defines.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>

#include <hidl/HidlSupport.h>
#include <hwbinder/IInterface.h>

#include <mutex>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BpHwCvxBufferCallback : public ::android::hardware::BpInterface<ICvxBufferCallback>,
                               public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwCvxBufferCallback(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);
    ~BpHwCvxBufferCallback() override;

    HX_PROXY_MEMBERS

    HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_OVERRIDE)

    HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_PROXY_STATIC)

private:
    std::mutex deathRecipientsLock;
    ::android::hardware::details::DeathRecipientList deathRecipients;
};

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
