// BsRadioIndication: the same-process wrapper of an IRadioIndication implementation.
// Every indication is queued on the wrapper's own task runner and reaches the
// implementation in order, on the runner's thread.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>

#include <hidl/HidlSupport.h>
#include <hidl/TaskRunner.h>
#include <hx/wrapper.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BsRadioIndication : public IRadioIndication, public ::android::hardware::details::HidlInstrumentor {
    explicit BsRadioIndication(const ::android::sp<IRadioIndication> impl);
    HX_INTERNAL ~BsRadioIndication() override;

    HX_PASSTHROUGH_MEMBERS

    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_INTERNAL_OVERRIDE)

private:
    const ::android::sp<IRadioIndication> impl;
    ::android::hardware::details::TaskRunner onewayQueue;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
