// The members that every interface library shares (the radio and the camera library),
// whatever interface its class carries: the defaults of every interface class, the
// base-interface members of every proxy with its death-recipient list, ping and
// getDebugInfo of every stub, and addOnewayTask and setHALInstrumentation of every
// passthrough wrapper.
//
// A class that has the member declares it with the HX_*_MEMBERS macro in its body and
// defines it with HX_*_MEMBERS_DEF in its unit, so the library exports the member
// under every class name. Each definition hands the call to one body: the interface
// class defaults to IBase's, the proxy and stub members to the kit's (hx/proxy.h,
// hx/stub.h), the wrapper members to those in namespace hx::members (hidden,
// members.cpp). Each library compiles members.cpp into itself (host_hx_members): the
// libraries share the source, never code or state at run time.
#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Status.h>
#include <hidl/TaskRunner.h>
#include <hwbinder/IBinder.h>
#include <hx/identity.h>
#include <hx/proxy.h>
#include <hx/stub.h>

#include <functional>
#include <mutex>
#include <vector>

// Members the library keeps to itself (not exported by name).
#define HX_INTERNAL __attribute__((visibility("hidden")))

namespace hx __attribute__((visibility("hidden"))) {
namespace members {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;

// Pending one-way calls a passthrough wrapper accepts before it refuses more.
constexpr size_t kOnewayQueueLimit = 3000;

using ::android::hardware::details::DeathRecipientList;

struct PassthroughMembers {
    // Queues the task; EX_TRANSACTION_FAILED "Passthrough oneway function queue exceeds
    // maximum size." when the queue holds its limit (the task is dropped).
    static Return<void> addOnewayTask(::android::hardware::details::TaskRunner& queue,
                                      const std::function<void()>& task);
    static Return<void> setHALInstrumentation(::android::hardware::details::HidlInstrumentor* self);
};

}  // namespace members
}  // namespace hx

// --- interface classes

// The base-interface methods every interface class, proxy and passthrough wrapper
// overrides, but isRemote and setHALInstrumentation; ATTR goes before each (empty, or
// HX_INTERNAL).
#define HX_BASE_METHODS(ATTR)                                                                            \
    ATTR ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;          \
    ATTR ::android::hardware::Return<void> debug(                                                        \
        const ::android::hardware::hidl_handle& fd,                                                      \
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) override;        \
    ATTR ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override; \
    ATTR ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;              \
    ATTR ::android::hardware::Return<bool> linkToDeath(                                                  \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) override; \
    ATTR ::android::hardware::Return<void> ping() override;                                              \
    ATTR ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;              \
    ATTR ::android::hardware::Return<void> notifySyspropsChanged() override;                             \
    ATTR ::android::hardware::Return<bool> unlinkToDeath(                                                \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

// In the body of interface class `Iface`: isRemote, the base-interface methods, the
// identity (descriptor, digest) and the identity castFrom.
#define HX_INTERFACE_MEMBERS(Iface)                                                                      \
    bool isRemote() const override;                                                                      \
    ::android::hardware::Return<void> setHALInstrumentation() override;                                  \
    HX_BASE_METHODS()                                                                                    \
    static const char* descriptor;                                                                       \
    static const ::hx::Digest kHash;                                                                     \
    static ::android::hardware::Return<::android::sp<Iface>> castFrom(const ::android::sp<Iface>& parent, \
                                                                      bool emitError = false);

#define HX_INTERFACE_MEMBERS_DEF(Iface)                                                                   \
    bool Iface::isRemote() const { return false; }                                                        \
    ::android::hardware::Return<void> Iface::interfaceChain(interfaceChain_cb _hidl_cb) {                 \
        return ::hx::replyInterfaceChain<Iface>(_hidl_cb);                                                \
    }                                                                                                     \
    ::android::hardware::Return<void> Iface::debug(                                                       \
        const ::android::hardware::hidl_handle& fd,                                                       \
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) {                 \
        return ::android::hidl::base::V1_0::IBase::debug(fd, options);                                    \
    }                                                                                                     \
    ::android::hardware::Return<void> Iface::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {       \
        return ::hx::replyDescriptor<Iface>(_hidl_cb);                                                    \
    }                                                                                                     \
    ::android::hardware::Return<void> Iface::getHashChain(getHashChain_cb _hidl_cb) {                     \
        return ::hx::replyHashChain<Iface>(_hidl_cb);                                                     \
    }                                                                                                     \
    ::android::hardware::Return<void> Iface::setHALInstrumentation() {                                    \
        return ::android::hidl::base::V1_0::IBase::setHALInstrumentation();                               \
    }                                                                                                     \
    ::android::hardware::Return<bool> Iface::linkToDeath(                                                 \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) {     \
        return ::android::hidl::base::V1_0::IBase::linkToDeath(recipient, cookie);                        \
    }                                                                                                     \
    ::android::hardware::Return<void> Iface::ping() { return ::android::hidl::base::V1_0::IBase::ping(); } \
    ::android::hardware::Return<void> Iface::getDebugInfo(getDebugInfo_cb _hidl_cb) {                     \
        return ::android::hidl::base::V1_0::IBase::getDebugInfo(_hidl_cb);                                \
    }                                                                                                     \
    ::android::hardware::Return<void> Iface::notifySyspropsChanged() {                                    \
        return ::android::hidl::base::V1_0::IBase::notifySyspropsChanged();                               \
    }                                                                                                     \
    ::android::hardware::Return<bool> Iface::unlinkToDeath(                                               \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) {                      \
        return ::android::hidl::base::V1_0::IBase::unlinkToDeath(recipient);                              \
    }                                                                                                     \
    ::android::hardware::Return<::android::sp<Iface>> Iface::castFrom(const ::android::sp<Iface>& parent, bool) { \
        return parent;                                                                                    \
    }

// castFrom from one parent interface, as a row of HX_VERSIONS_<IFACE>(V): in the class
// body with HX_SELF naming the class; the definition also needs HX_PROXY.
#define HX_X_CAST_FROM_DECL(ns, package, Parent)                                             \
    static ::android::hardware::Return<::android::sp<HX_SELF>> castFrom(                     \
        const ::android::sp<ns::Parent>& parent, bool emitError = false);
#define HX_X_CAST_FROM_DEF(ns, package, Parent)                                                              \
    ::android::hardware::Return<::android::sp<HX_SELF>> HX_SELF::castFrom(                                   \
        const ::android::sp<ns::Parent>& parent, bool emitError) {                                           \
        return ::android::hardware::details::castInterface<HX_SELF, ns::Parent, HX_PROXY>(parent, descriptor, \
                                                                                          emitError);         \
    }

// --- proxies

// In the body of a proxy class: isRemote and the ten base-interface methods. The class
// also declares its lock and its DeathRecipientList `deathRecipients`.
#define HX_PROXY_MEMBERS                                                  \
    bool isRemote() const override;                                       \
    ::android::hardware::Return<void> setHALInstrumentation() override;   \
    HX_BASE_METHODS()

// Their definitions (hx/proxy.h); `lock` names the class's mutex.
#define HX_PROXY_MEMBERS_DEF(Bp, lock) HX_PROXY_BASE_BODIES(Bp::, , lock)

// The proxy's constructor and internal destructor, and its base-interface members.
#define HX_PROXY_DEF(Bp, Iface, PACKAGE, NAME, lock)                                                \
    Bp::Bp(const ::android::sp<::android::hardware::IBinder>& _hidl_impl)                           \
        : ::android::hardware::BpInterface<Iface>(_hidl_impl),                                      \
          ::android::hardware::details::HidlInstrumentor(PACKAGE, NAME) {}                          \
    Bp::~Bp() = default;                                                                            \
    HX_PROXY_MEMBERS_DEF(Bp, lock)

// --- stubs

// The stub of interface Iface: HX_STUB_MEMBERS in its body, HX_STUB_DEF in its unit
// (hx/stub.h): constructor, destructor, dispatch of every row of CHAIN (the unit defines
// HX_STEM first), ping and getDebugInfo.
