// BpHwRadio: forwarders to the declaring versions' marshallers, and the marshaller of
// setupXcapUserAgentString (code 279).
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>

#include <hx/radio/IRadio.h>
#include <radio_common/Declared.h>

namespace vendor::corvexa::hardware::radio::V2_9 {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::IInterface;
using ::android::hardware::Parcel;
using ::android::hardware::Return;

HX_PROXY_DEF(BpHwRadio, IRadio, "vendor.corvexa.hardware.radio@2.9", "IRadio", deathRecipientsMutex)

#define HX_STEM Radio
HX_CHAIN_IRADIO_2_9(HX_X_PROXY_FORWARD)
#undef HX_STEM

// Parcel: the interface token, the serial, the 16-byte string object, and its
// characters as a buffer embedded in that object at offset 0. Sent one-way; the reply
// is never read. The first failing step ends the call with its status.
Return<void> BpHwRadio::_hidl_setupXcapUserAgentString(IInterface* _hidl_this,
                                                       ::android::hardware::details::HidlInstrumentor*,
                                                       int32_t serial, const hidl_string& userAgent) {
    return common::sendOneway(_hidl_this, IRadio::descriptor, 279, "HIDL::IRadio::setupXcapUserAgentString::client",
                              [&](Parcel& _hidl_data) {
                                  status_t _hidl_err = _hidl_data.writeInt32(serial);
                                  size_t _hidl_userAgent_parent = 0;
                                  if (_hidl_err == OK) {
                                      _hidl_err = _hidl_data.writeBuffer(&userAgent, sizeof(userAgent),
                                                                         &_hidl_userAgent_parent);
                                  }
                                  if (_hidl_err == OK) {
                                      _hidl_err = ::android::hardware::writeEmbeddedToParcel(
                                          userAgent, &_hidl_data, _hidl_userAgent_parent, 0);
                                  }
                                  return _hidl_err;
                              });
}

}  // namespace vendor::corvexa::hardware::radio::V2_9
