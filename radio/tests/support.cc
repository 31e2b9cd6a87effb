#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Static.h>
#include <hwbinder/sim.h>


namespace radio_test {

std::atomic<int> gRecordingAlive{0};

RecordingRadio::RecordingRadio() { ++gRecordingAlive; }
RecordingRadio::~RecordingRadio() { --gRecordingAlive; }
RecordingIndication::RecordingIndication() { ++gRecordingAlive; }
RecordingResponse::RecordingResponse() { ++gRecordingAlive; }
RecordingResponse::~RecordingResponse() { --gRecordingAlive; }
RecordingIndication::~RecordingIndication() { --gRecordingAlive; }

#define RADIO_TEST_X_RECORD_DEF(ns, code, name, kind, arity, types)                       \
    HX_RETURN RADIO_TEST_CLASS::name(HX_PARAMS(arity, types)) {                           \
        return record(code, #name, ::hx::renderArgs(HX_ARGS(arity)));                    \
    }
#define RADIO_TEST_CLASS RecordingRadio
HX_CHAIN_IRADIO_2_9(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS
#define RADIO_TEST_CLASS RecordingIndication
HX_CHAIN_IRADIOINDICATION_2_9(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS
#define RADIO_TEST_CLASS RecordingResponse
HX_CHAIN_IRADIORESPONSE_2_8(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS

const char kResponse29[] = "vendor.corvexa.hardware.radio@2.9::IRadioResponse";

Return<void> Response29::interfaceDescriptor(interfaceDescriptor_cb cb) {
    cb(kResponse29);
    return android::hardware::Void();
}

Return<void> Response29::interfaceChain(interfaceChain_cb cb) {
    using android::hardware::hidl_string;
    return RecordingResponse::interfaceChain([&](const android::hardware::hidl_vec<hidl_string>& parents) {
        std::vector<hidl_string> chain{kResponse29};
        chain.insert(chain.end(), parents.begin(), parents.end());
        cb(android::hardware::hidl_vec<hidl_string>(chain));
    });
}

ResponseFactory::ResponseFactory() {
    android::hardware::details::gBsConstructorMap.set(kResponse29, [](void* iface) -> sp<android::hidl::base::V1_0::IBase> {
        return new StandInBsRadioResponse(static_cast<android::hidl::base::V1_0::IBase*>(iface));
    });
}

ResponseFactory::~ResponseFactory() { android::hardware::details::gBsConstructorMap.erase(kResponse29); }

}  // namespace radio_test
