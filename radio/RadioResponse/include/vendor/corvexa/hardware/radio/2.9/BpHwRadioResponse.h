// BpHwRadioResponse: the hwbinder proxy of IRadioResponse 2.9. Every method hands the
// call to the marshaller of its declaring version; this version marshals none itself.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <hidl/HidlSupport.h>
#include <hwbinder/IInterface.h>

#include <mutex>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadioResponse : public ::android::hardware::BpInterface<IRadioResponse>,
                           public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwRadioResponse(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);
    HX_INTERNAL ~BpHwRadioResponse() override;

    HX_PROXY_MEMBERS

    HX_CHAIN_IRADIORESPONSE_2_9(HX_X_OVERRIDE)

private:
    std::mutex deathRecipientsLock;
    ::android::hardware::details::DeathRecipientList deathRecipients;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
