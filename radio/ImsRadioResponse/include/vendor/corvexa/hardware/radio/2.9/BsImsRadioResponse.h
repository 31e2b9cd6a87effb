// BsImsRadioResponse: the same-process wrapper of an IImsRadioResponse implementation.
// Every response is queued on the wrapper's own task runner and reaches the
// implementation in order, on the runner's thread.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>

#include <hidl/HidlSupport.h>
#include <hidl/TaskRunner.h>
#include <hx/wrapper.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BsImsRadioResponse : public IImsRadioResponse, public ::android::hardware::details::HidlInstrumentor {
    explicit BsImsRadioResponse(const ::android::sp<IImsRadioResponse> impl);
    HX_INTERNAL ~BsImsRadioResponse() override;

    HX_PASSTHROUGH_MEMBERS

    HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_INTERNAL_OVERRIDE)

private:
    const ::android::sp<IImsRadioResponse> impl;
    ::android::hardware::details::TaskRunner onewayQueue;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
