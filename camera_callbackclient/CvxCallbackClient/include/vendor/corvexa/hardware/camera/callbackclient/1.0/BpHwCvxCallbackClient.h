// BpHwCvxCallbackClient: the hwbinder proxy of ICvxCallbackClient, in the process that
// creates callback clients in another. Each method hands the call to its marshaller, which
// this library defines; a local buffer callback travels as the binder of its stub.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.h>

#include <hidl/HidlSupport.h>
#include <hwbinder/IInterface.h>

#include <mutex>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BpHwCvxCallbackClient : public ::android::hardware::BpInterface<ICvxCallbackClient>,
                               public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwCvxCallbackClient(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);
    ~BpHwCvxCallbackClient() override;

    HX_PROXY_MEMBERS

    HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_OVERRIDE)

    HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_PROXY_STATIC)

private:
    std::mutex deathRecipientsLock;
    ::android::hardware::details::DeathRecipientList deathRecipients;
};

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
