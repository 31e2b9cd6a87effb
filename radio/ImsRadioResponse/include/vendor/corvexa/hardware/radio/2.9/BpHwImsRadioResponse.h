// BpHwImsRadioResponse: the hwbinder proxy of IImsRadioResponse 2.9. Every inherited
// method hands the call to the marshaller of its declaring version;
// setupXcapUserAgentStringResponse is marshalled here.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>

#include <hidl/HidlSupport.h>
#include <hwbinder/IInterface.h>

#include <mutex>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwImsRadioResponse : public ::android::hardware::BpInterface<IImsRadioResponse>,
                              public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwImsRadioResponse(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);
    HX_INTERNAL ~BpHwImsRadioResponse() override;

    HX_PROXY_MEMBERS

    HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_OVERRIDE)

    HX_VCVX_2_9_IIMSRADIORESPONSE(HX_X_PROXY_STATIC, _)

private:
    std::mutex deathRecipientsLock;
    ::android::hardware::details::DeathRecipientList deathRecipients;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
