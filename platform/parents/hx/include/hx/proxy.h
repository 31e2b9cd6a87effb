// Proxy side: the marshaller every proxy static uses, and the base-interface members of
// a proxy.
#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlTrace.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/ProcessState.h>
#include <hx/codec.h>

namespace hx __attribute__((visibility("hidden"))) {

// One method call through a proxy: the declaring descriptor, each argument, the
// transaction (flags 1 when one-way), and for a two-way call the reply's status, which
// is all the reply may hold (anything after an OK status gives BAD_VALUE). The
// first failing step ends the call with Status::fromStatusT of its error; nothing is
// sent when a write fails. The trace section is ended on every path. A call that sends
// a binder starts the thread pool first, so calls back can arrive.
template <Kind K, typename... Args>
__attribute__((noinline)) ::android::hardware::Return<void> proxyCall(::android::hardware::IInterface* self, const char* descriptor,
                                            uint32_t code, const char* traceName, const Args&... args) {
    using ::android::hardware::Status;
    constexpr bool kSendsBinder = (false || ... || IsSp<Args>::value);
    ::android::hardware::details::hidlTraceBegin(traceName);
    Parcel data, reply;
    status_t st = data.writeInterfaceToken(descriptor);
    ((st = st == OK ? Codec<Args>::write(&data, args) : st), ...);
    if (st == OK && kSendsBinder) ::android::hardware::ProcessState::self()->startThreadPool();
    if (st == OK) {
        ::android::sp<::android::hardware::IBinder> binder = ::android::hardware::IInterface::asBinder(self);
        st = binder != nullptr
                 ? binder->transact(code, data, &reply, isOneway(K) ? ::android::hardware::IBinder::FLAG_ONEWAY : 0)
                 : ::android::UNKNOWN_ERROR;
    }
    if (st == OK && !isOneway(K)) {
        Status remote;
        st = ::android::hardware::readFromParcel(&remote, reply);
        if (st == OK && !remote.isOk()) {
            ::android::hardware::details::hidlTraceEnd();
            return remote;
        }
        if (st == OK) st = reply.enforceNoDataAvail();
    }
    ::android::hardware::details::hidlTraceEnd();
    if (st != OK) return Status::fromStatusT(st);
    return ::android::hardware::Void();
}

}  // namespace hx

// The base-interface members of a proxy: isRemote and the ten methods, forwarded to the
// base package's marshallers; linkToDeath and unlinkToDeath go to the platform's proxy
// bookkeeping over the class's DeathRecipientList `deathRecipients` and its mutex `lock`.
// One text for both places a proxy defines them: in its class body (Q empty, OVERRIDE
// `override`) or out of line (Q the class name and `::`, OVERRIDE empty).
#define HX_PROXY_BASE_BODIES(Q, OVERRIDE, lock)                                                         \
    bool Q isRemote() const OVERRIDE { return true; }                                                   \
    ::android::hardware::Return<void> Q interfaceChain(interfaceChain_cb _hidl_cb) OVERRIDE {           \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceChain(this, this, _hidl_cb);       \
    }                                                                                                   \
    ::android::hardware::Return<void> Q debug(                                                          \
        const ::android::hardware::hidl_handle& fd,                                                     \
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) OVERRIDE {      \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_debug(this, this, fd, options);             \
    }                                                                                                   \
    ::android::hardware::Return<void> Q interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) OVERRIDE { \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_interfaceDescriptor(this, this, _hidl_cb);  \
    }                                                                                                   \
    ::android::hardware::Return<void> Q getHashChain(getHashChain_cb _hidl_cb) OVERRIDE {               \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_getHashChain(this, this, _hidl_cb);         \
    }                                                                                                   \
    ::android::hardware::Return<void> Q setHALInstrumentation() OVERRIDE {                              \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_setHALInstrumentation(this, this);          \
    }                                                                                                   \
    ::android::hardware::Return<bool> Q linkToDeath(                                                    \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) OVERRIDE { \
        return ::android::hardware::details::proxyLinkToDeath(this, remote(), lock,                     \
                                                              deathRecipients, recipient, cookie);      \
    }                                                                                                   \
    ::android::hardware::Return<void> Q ping() OVERRIDE {                                               \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_ping(this, this);                           \
    }                                                                                                   \
    ::android::hardware::Return<void> Q getDebugInfo(getDebugInfo_cb _hidl_cb) OVERRIDE {               \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_getDebugInfo(this, this, _hidl_cb);         \
    }                                                                                                   \
    ::android::hardware::Return<void> Q notifySyspropsChanged() OVERRIDE {                              \
        return ::android::hidl::base::V1_0::BpHwBase::_hidl_notifySyspropsChanged(this, this);          \
    }                                                                                                   \
    ::android::hardware::Return<bool> Q unlinkToDeath(                                                  \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) OVERRIDE {           \
        return ::android::hardware::details::proxyUnlinkToDeath(remote(), lock,                         \
                                                                deathRecipients, recipient);            \
    }

// The base-interface members of a proxy class, in its body, with the death-recipient list
// and its lock (named `lock`; HX_PROXY_BASE_MEMBERS names it deathRecipientsLock).
#define HX_PROXY_BASE_MEMBERS HX_PROXY_BASE_MEMBERS_WITH_LOCK(deathRecipientsLock)
#define HX_PROXY_BASE_MEMBERS_WITH_LOCK(lock)                                                           \
    HX_PROXY_BASE_BODIES(, override, lock)                                                              \
                                                                                                        \
private:                                                                                                \
    std::mutex lock;                                                                                    \
    ::android::hardware::details::DeathRecipientList deathRecipients;                                   \
                                                                                                        \
public:
