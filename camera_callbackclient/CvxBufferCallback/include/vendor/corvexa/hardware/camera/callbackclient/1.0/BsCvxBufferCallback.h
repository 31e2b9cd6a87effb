// BsCvxBufferCallback: the same-process wrapper of an ICvxBufferCallback implementation.
// Every method reaches the implementation at once, on the caller's thread; the wrapper's
// task runner carries only notifySyspropsChanged.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>

#include <hidl/HidlSupport.h>
#include <hidl/TaskRunner.h>
#include <hx/wrapper.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BsCvxBufferCallback : public ICvxBufferCallback, public ::android::hardware::details::HidlInstrumentor {
    explicit BsCvxBufferCallback(const ::android::sp<ICvxBufferCallback> impl);
    ~BsCvxBufferCallback() override;

    CVX_PASSTHROUGH_MEMBERS

    HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_OVERRIDE)

private:
    const ::android::sp<ICvxBufferCallback> impl;
    ::android::hardware::details::TaskRunner onewayQueue;
};

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
