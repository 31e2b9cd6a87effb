// BnHwRadioIndication: dispatch by transaction code.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>

#include <hx/radio/IRadioIndication.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::TransactCallback;

BnHwRadioIndication::BnHwRadioIndication(const ::android::sp<IRadioIndication>& _hidl_impl)
    : BnHwBase(_hidl_impl, "vendor.corvexa.hardware.radio@2.9", "IRadioIndication"), impl(_hidl_impl) {
    ::hx::configureStub(this, _hidl_impl);
}

BnHwRadioIndication::~BnHwRadioIndication() { ::hx::forgetStub(this, impl.get()); }

status_t BnHwRadioIndication::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                         uint32_t _hidl_flags, TransactCallback _hidl_cb) {
    status_t _hidl_err = OK;
    switch (_hidl_code) {
#define HX_STEM RadioIndication
        HX_CHAIN_IRADIOINDICATION_2_9(HX_X_STUB_CASE)
#undef HX_STEM
        default:
            return ::hx::onOtherTransact(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb);
    }
    return ::hx::mapUnexpectedNull(_hidl_err, _hidl_reply);
}

RADIO_STUB_MEMBERS_DEF(BnHwRadioIndication)

}  // namespace vendor::corvexa::hardware::radio::V2_9
