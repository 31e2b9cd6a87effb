// BpHwRadio: the hwbinder proxy of IRadio 2.9. Every inherited method hands the call to
// the marshaller of its declaring version; setupXcapUserAgentString is marshalled here.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>

#include <hidl/HidlSupport.h>
#include <hwbinder/IInterface.h>

#include <mutex>

namespace vendor::corvexa::hardware::radio::V2_9 {

struct BpHwRadio : public ::android::hardware::BpInterface<IRadio>,
                   public ::android::hardware::details::HidlInstrumentor {
    explicit BpHwRadio(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);
    HX_INTERNAL ~BpHwRadio() override;

    HX_PROXY_MEMBERS

    HX_CHAIN_IRADIO_2_9(HX_X_OVERRIDE)

    HX_VCVX_2_9_IRADIO(HX_X_PROXY_STATIC, _)

private:
    std::mutex deathRecipientsMutex;
    ::android::hardware::details::DeathRecipientList deathRecipients;
};

}  // namespace vendor::corvexa::hardware::radio::V2_9
