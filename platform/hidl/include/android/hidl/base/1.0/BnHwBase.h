// Base of every stub: a local binder serving one implementation, with the
// unmarshallers of the base-interface methods.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

// A stub is the local binder that receives transactions for one implementation. toBinderLocal
// makes it through a factory registered by descriptor and keeps only a weak reference to it in
// gBnMap, while the stub keeps its implementation strongly.
class BnHwBase : public ::android::hardware::BHwBinder,
                 public ::android::hardware::details::HidlInstrumentor {
public:
    // The strong reference keeps the implementation alive for as long as the stub exists, so no
    // transaction the stub serves can find it gone.
    explicit BnHwBase(const ::android::sp<IBase>& _hidl_impl);
    // Also takes two strings, passed to HidlInstrumentor, that name a package and an interface.
    BnHwBase(const ::android::sp<IBase>& _hidl_impl, const std::string& HidlInstrumentor_package,
             const std::string& HidlInstrumentor_interface);
    ~BnHwBase() override;

    // Codes no derived stub knows: UNKNOWN_TRANSACTION.
    ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,
                                   ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,
                                   ::android::hardware::TransactCallback _hidl_cb) override;

    // Unmarshallers: (the stub, the request, the reply, the reply callback). Each checks
    // the token (BAD_TYPE), calls the implementation and replies.
    static ::android::status_t _hidl_interfaceChain(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                    ::android::hardware::Parcel* _hidl_reply,
                                                    ::android::hardware::TransactCallback _hidl_cb);
    // Static and taking the stub as an explicit BnHwBase*, so a stub of any derived interface can
    // pass itself to serve the inherited base methods and reach the implementation through
    // getImpl().
    static ::android::status_t _hidl_debug(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                           ::android::hardware::Parcel* _hidl_reply,
                                           ::android::hardware::TransactCallback _hidl_cb);
    // Its reply is the descriptor that getDescriptor reads on the proxy side; toBinderLocal and
    // wrapPassthroughImpl pick their factories by that descriptor.
    static ::android::status_t _hidl_interfaceDescriptor(BnHwBase* _hidl_this,
                                                         const ::android::hardware::Parcel& _hidl_data,
                                                         ::android::hardware::Parcel* _hidl_reply,
                                                         ::android::hardware::TransactCallback _hidl_cb);
    // Each reply entry is a 32-byte array, the same size as IBase::kHash.
    static ::android::status_t _hidl_getHashChain(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                  ::android::hardware::Parcel* _hidl_reply,
                                                  ::android::hardware::TransactCallback _hidl_cb);
    // Answers the two-way ping code; the caller learns only that the peer replied.
    static ::android::status_t _hidl_ping(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                          ::android::hardware::Parcel* _hidl_reply,
                                          ::android::hardware::TransactCallback _hidl_cb);
    // The reply's DebugInfo has a fixed 24-byte layout, checked by static_assert in types.h, so
    // both sides must agree on it.
    static ::android::status_t _hidl_getDebugInfo(BnHwBase* _hidl_this, const ::android::hardware::Parcel& _hidl_data,
                                                  ::android::hardware::Parcel* _hidl_reply,
                                                  ::android::hardware::TransactCallback _hidl_cb);
    // Serves a one-way code, so the caller does not wait for a reply.
    static ::android::status_t _hidl_notifySyspropsChanged(BnHwBase* _hidl_this,
                                                           const ::android::hardware::Parcel& _hidl_data,
                                                           ::android::hardware::Parcel* _hidl_reply,
                                                           ::android::hardware::TransactCallback _hidl_cb);

    // The implementation this stub serves.
    ::android::sp<IBase> getImpl() const { return _hidl_mImpl; }

private:
    ::android::sp<IBase> _hidl_mImpl;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
