// BsCvxCallbackClient: the same-process wrapper of an ICvxCallbackClient implementation.
// Every method reaches the implementation at once, on the caller's thread; the wrapper's
// task runner carries only notifySyspropsChanged. A local buffer callback reaches the
// implementation wrapped in a BsCvxBufferCallback.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.h>

#include <hidl/HidlSupport.h>
#include <hidl/TaskRunner.h>
#include <hx/wrapper.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BsCvxCallbackClient : public ICvxCallbackClient, public ::android::hardware::details::HidlInstrumentor {
    explicit BsCvxCallbackClient(const ::android::sp<ICvxCallbackClient> impl);
    ~BsCvxCallbackClient() override;

    CVX_PASSTHROUGH_MEMBERS

    HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_OVERRIDE)

private:
    const ::android::sp<ICvxCallbackClient> impl;
    ::android::hardware::details::TaskRunner onewayQueue;
};

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
