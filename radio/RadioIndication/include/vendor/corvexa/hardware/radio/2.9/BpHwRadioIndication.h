// BpHwRadioIndication: the hwbinder proxy of IRadioIndication 2.9. Every method hands
// the call to the marshaller of its declaring version.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>

#include <hidl/HidlSupport.h>
#include <hwbinder/IInterface.h>

#include <mutex>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadioIndication : public ::android::hardware::BpInterface<IRadioIndication>,
                             public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwRadioIndication(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);
    HX_INTERNAL ~BpHwRadioIndication() override;

    HX_PROXY_MEMBERS

    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_OVERRIDE)

private:
    std::mutex deathRecipientsMutex;
    ::android::hardware::details::DeathRecipientList deathRecipients;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
