// BnHwRadio: dispatch by transaction code, and the unmarshaller of
// setupXcapUserAgentString (code 279).
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>

#include <hidl/HidlTrace.h>
#include <hx/radio/IRadio.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;
using ::android::hardware::TransactCallback;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;

#define HX_STEM Radio
RADIO_STUB_DEF(BnHwRadio, IRadio, "vendor.corvexa.hardware.radio@2.9", "IRadio", HX_CHAIN_IRADIO_2_9)
#undef HX_STEM

// Reads what BpHwRadio::_hidl_setupXcapUserAgentString writes; any failing read ends the
// call with its status before the implementation is reached. A stub whose
// implementation is not an IRadio 2.9 gives BAD_TYPE.
status_t BnHwRadio::_hidl_setupXcapUserAgentString(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                                   Parcel* _hidl_reply, TransactCallback) {
    if (!_hidl_data.enforceInterface(IRadio::descriptor)) return ::android::BAD_TYPE;
    int32_t serial = 0;
    status_t _hidl_err = _hidl_data.readInt32(&serial);
    if (_hidl_err != OK) return _hidl_err;
    size_t _hidl_userAgent_parent = 0;
    const hidl_string* userAgent = nullptr;
    _hidl_err = _hidl_data.readBuffer(sizeof(*userAgent), &_hidl_userAgent_parent,
                                      reinterpret_cast<const void**>(&userAgent));
    if (_hidl_err != OK) return _hidl_err;
    _hidl_err = ::android::hardware::readEmbeddedFromParcel(*userAgent, _hidl_data, _hidl_userAgent_parent, 0);
    if (_hidl_err != OK) return _hidl_err;
    sp<IBase> base = _hidl_this->getImpl();
    IRadio* target = dynamic_cast<IRadio*>(base.get());
    if (target == nullptr) return ::android::BAD_TYPE;
    ::android::hardware::details::hidlTraceBegin("HIDL::IRadio::setupXcapUserAgentString::server");
    target->setupXcapUserAgentString(serial, *userAgent);
    ::android::hardware::details::hidlTraceEnd();
    ::android::hardware::writeToParcel(::android::hardware::Status::ok(), _hidl_reply);
    return OK;
}

}  // namespace vendor::corvexa::hardware::radio::V2_9
