// The interface kit: the classes of one interface version from its row
//   (ns, Iface, Stem, "package", own rows, chain, parent class, "digest")
// the interface class, its hwbinder proxy and its stub (declared here), and their
// definitions (interface.inc). `ns` is a token whose namespace HX_NS_<ns> names.
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/IInterface.h>
#include <hx/identity.h>
#include <hx/proxy.h>
#include <hx/rows.h>
#include <hx/stub.h>

#include <mutex>

#define HX_NS(ns) HX_CAT(HX_NS_, ns)

// The interface class: own methods pure virtual after those of its parent; descriptor,
// digest and chain; the casts. hx_makeProxy makes its proxy on a remote binder.
#define HX_DECLARE_INTERFACE(ns, Iface, Stem, package, OWN, CHAIN, Parent, digest)                          \
    namespace HX_NS(ns) {                                                                                   \
    struct Iface : public Parent {                                                                          \
        typedef Parent hx_parent;                                                                           \
        ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;              \
        ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;    \
        ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;                  \
        OWN(HX_X_PURE, _)                                                                                   \
        static const char* descriptor;                                                                      \
        static const ::hx::Digest kHash;                                                                    \
        static ::android::hardware::Return<::android::sp<Iface>> castFrom(const ::android::sp<Iface>& parent, \
                                                                          bool emitError = false);          \
        static ::android::hardware::Return<::android::sp<Iface>> castFrom(                                  \
            const ::android::sp<::android::hidl::base::V1_0::IBase>& parent, bool emitError = false);       \
    };                                                                                                      \
    ::android::sp<Iface> hx_makeProxy(Iface*, const ::android::sp<::android::hardware::IBinder>& binder);   \
    class BpHw##Stem;                                                                                       \
    class BnHw##Stem;                                                                                       \
    HX_DECLARING_ALIASES(Stem)                                                                              \
    }

// The proxy: every method of the chain, each handed to the marshaller of its declaring
// package; the marshallers of the own methods.
#define HX_DECLARE_PROXY(ns, Iface, Stem, package, OWN, CHAIN, Parent, digest)                 \
    namespace HX_NS(ns) {                                                                      \
    class BpHw##Stem : public ::android::hardware::BpInterface<Iface>,                         \
                       public ::android::hardware::details::HidlInstrumentor {                 \
    public:                                                                                    \
        explicit BpHw##Stem(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);    \
        HX_PROXY_BASE_MEMBERS                                                                  \
        CHAIN(HX_X_OVERRIDE)                                                                   \
        OWN(HX_X_PROXY_STATIC, _)                                                              \
    };                                                                                         \
    }

// The stub: dispatch of every method of the chain to the unmarshaller of its declaring
// package; the unmarshallers of the own methods.
#define HX_DECLARE_STUB(ns, Iface, Stem, package, OWN, CHAIN, Parent, digest)                               \
    namespace HX_NS(ns) {                                                                                   \
    class BnHw##Stem : public ::android::hidl::base::V1_0::BnHwBase {                                       \
    public:                                                                                                 \
        explicit BnHw##Stem(const ::android::sp<Iface>& _hidl_impl);                                        \
        ~BnHw##Stem() override;                                                                             \
        ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,  \
                                       ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,      \
                                       ::android::hardware::TransactCallback _hidl_cb) override;            \
        HX_STUB_MEMBERS                                                                                     \
        OWN(HX_X_STUB_STATIC, _)                                                                            \
        ::android::sp<Iface> impl;                                                                          \
    };                                                                                                      \
    }
