// BsRadio: the same-process wrapper of an IRadio implementation. One-way calls are queued
// on the wrapper's own task runner and run in order on its thread; the two-way calls and
// the base-interface methods run on the caller's thread. The callback objects of the
// set-response methods are replaced by their own passthrough wrappers.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>

#include <hidl/HidlSupport.h>
#include <hidl/TaskRunner.h>
#include <hx/wrapper.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BsRadio : public IRadio, public ::android::hardware::details::HidlInstrumentor {
    explicit BsRadio(const ::android::sp<IRadio> impl);
    HX_INTERNAL ~BsRadio() override;

    HX_PASSTHROUGH_MEMBERS

    HX_CHAIN_IRADIO_2_9(HX_X_INTERNAL_OVERRIDE)

private:
    const ::android::sp<IRadio> impl;
    ::android::hardware::details::TaskRunner onewayQueue;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
