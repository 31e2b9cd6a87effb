// BsRadioResponse: the same-process wrapper of an IRadioResponse implementation. Every
// response is queued on the wrapper's own task runner and reaches the implementation in
// order, on the runner's thread.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <hidl/HidlSupport.h>
#include <hidl/TaskRunner.h>
#include <hx/wrapper.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BsRadioResponse : public IRadioResponse, public ::android::hardware::details::HidlInstrumentor {
    explicit BsRadioResponse(const ::android::sp<IRadioResponse> impl);
    HX_INTERNAL ~BsRadioResponse() override;

    HX_PASSTHROUGH_MEMBERS

    HX_CHAIN_IRADIORESPONSE_2_9(HX_X_INTERNAL_OVERRIDE)

private:
    const ::android::sp<IRadioResponse> impl;
    ::android::hardware::details::TaskRunner onewayQueue;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
