// Proxy of IBase, and the marshallers of the base-interface methods that every proxy
// of the system calls (each sends its reserved transaction).
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlTransportSupport.h>
#include <hwbinder/IInterface.h>

#include <list>
#include <mutex>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

// Reserved transaction codes of the base interface: 0x0f followed by three letters.
enum : uint32_t {
    // The values are unique and listed in ascending order. Each must match what the stub side
    // dispatches on, so changing one breaks every peer built with the old value.
    kCodeInterfaceChain = 0x0f43484e,       // CHN, two-way
    kCodeDebug = 0x0f444247,                // DBG, two-way
    kCodeInterfaceDescriptor = 0x0f445343,  // DSC, two-way
    kCodeGetHashChain = 0x0f485348,         // HSH, two-way
    // One of two one-way codes; its method returns void and takes no callback, so the caller gets
    // nothing back from the peer.
    kCodeSetHALInstrumentation = 0x0f494e54,  // INT, one-way
    kCodeLinkToDeath = 0x0f4c5444,          // LTD, two-way
    // Two-way although it carries no callback, so a successful call shows that the peer answered.
    kCodePing = 0x0f504e47,                 // PNG, two-way
    kCodeGetDebugInfo = 0x0f524546,         // REF, two-way
    kCodeNotifySyspropsChanged = 0x0f535953,  // SYS, one-way
    kCodeUnlinkToDeath = 0x0f555444,        // UTD, two-way
};

// A proxy wraps a remote binder and answers every IBase method by sending a transaction.
// isRemote() returning true is what makes wrapPassthroughImpl leave a proxy unwrapped.
class BpHwBase : public ::android::hardware::BpInterface<IBase>,
                 public ::android::hardware::details::HidlInstrumentor {
public:
    // Transactions of this proxy go to the binder given here.
    explicit BpHwBase(const ::android::sp<::android::hardware::IBinder>& _hidl_impl);

    bool isRemote() const override { return true; }
    ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> debug(
        const ::android::hardware::hidl_handle& fd,
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) override;
    ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    ::android::hardware::Return<void> setHALInstrumentation() override;
    ::android::hardware::Return<bool> linkToDeath(
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) override;
    ::android::hardware::Return<void> ping() override;
    ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;
    ::android::hardware::Return<void> notifySyspropsChanged() override;
    ::android::hardware::Return<bool> unlinkToDeath(
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

    // Marshallers: (the interface to transact on, its instrumentor (unused), arguments).
    // An empty callback gives EX_ILLEGAL_ARGUMENT before anything is sent.
    static ::android::hardware::Return<void> _hidl_interfaceChain(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
        interfaceChain_cb _hidl_cb);
    // debug takes no callback, so it never meets the empty-callback check; the handle and the
    // options form the request.
    static ::android::hardware::Return<void> _hidl_debug(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
        const ::android::hardware::hidl_handle& fd,
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);
    // getDescriptor in Transport.cpp reads this result; a failed transaction there becomes an
    // empty descriptor, and so no stub or wrapper.
    static ::android::hardware::Return<void> _hidl_interfaceDescriptor(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
        interfaceDescriptor_cb _hidl_cb);
    // Each reply entry is a 32-byte array, the same size as IBase::kHash.
    static ::android::hardware::Return<void> _hidl_getHashChain(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
        getHashChain_cb _hidl_cb);
    // Sends the one-way code, so nothing comes back from the peer.
    static ::android::hardware::Return<void> _hidl_setHALInstrumentation(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
    // Sends the two-way code with no arguments and no callback.
    static ::android::hardware::Return<void> _hidl_ping(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);
    // The DebugInfo reply has a fixed 24-byte layout shared with the stub side.
    static ::android::hardware::Return<void> _hidl_getDebugInfo(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor,
        getDebugInfo_cb _hidl_cb);
    // Sends the one-way code, so nothing comes back from the peer.
    static ::android::hardware::Return<void> _hidl_notifySyspropsChanged(
        ::android::hardware::IInterface* _hidl_this,
        ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor);

private:
    // Each proxy has its own lock and list, so recipients of different proxies never contend.
    std::mutex deathRecipientsMutex;
    // Holds strong references to the adapter type that proxyLinkToDeath creates; each adapter
    // holds its recipient and proxy only weakly, so this list keeps no strong cycle back to the
    // proxy.
    std::vector<::android::sp<::android::hardware::hidl_binder_death_recipient>> deathRecipients;
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
