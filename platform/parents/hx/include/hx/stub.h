// Stub side: the unmarshaller every stub static uses, the dispatch of the reserved
// base-interface codes, and the members every stub shares.
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlTrace.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hx/codec.h>

#include <tuple>
#include <unistd.h>
#include <utility>

namespace hx __attribute__((visibility("hidden"))) {

// Whether the one-way flag of a transaction matches the kind of its method.
inline bool flagsMatch(Kind kind, uint32_t flags) {
    return isOneway(kind) == ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0);
}

template <typename Decl, typename Method, typename Readers, size_t... I>
::android::hardware::Return<void> callWith(Decl* impl, Method method, const Readers& readers,
                                           std::index_sequence<I...>) {
    return (impl->*method)(std::get<I>(readers).get()...);
}

// The status a stub's reply carries for a two-way call: the implementation's own transport
// status, OK when its Return is OK. The base interface's stubs follow the same rule.
inline ::android::hardware::Status replyStatus(const ::android::hardware::details::return_status& ret) {
    return ret.isOk() ? ::android::hardware::Status::ok() : ret.status();
}

// One method call arriving at a stub: the token (BAD_TYPE when it is another
// interface's), each argument read in place (the first failing read ends the call, the
// implementation not called; so does an item left after the arguments, with BAD_VALUE),
// the implementation called through the interface that
// declares the method (a stub serving another interface gives BAD_TYPE), then, for a
// two-way method, the implementation's status (replyStatus) sent through the reply
// callback. A one-way call has no reply: its implementation's status goes nowhere.
template <Kind K, typename Decl, typename... P>
__attribute__((noinline)) status_t stubCall(::android::hidl::base::V1_0::BnHwBase* stub, const Parcel& data, Parcel* reply,
                  const ::android::hardware::TransactCallback& cb, const char* descriptor, const char* traceName,
                  ::android::hardware::Return<void> (Decl::*method)(P...)) {
    if (!data.enforceInterface(descriptor)) return ::android::BAD_TYPE;
    std::tuple<typename Codec<std::decay_t<P>>::Reader...> readers;
    status_t st = OK;
    std::apply([&](auto&... r) { ((st = st == OK ? r.read(data) : st), ...); }, readers);
    if (st == OK) st = data.enforceNoDataAvail();
    if (st != OK) return st;
    ::android::sp<::android::hidl::base::V1_0::IBase> base = stub->getImpl();
    Decl* impl = dynamic_cast<Decl*>(base.get());
    if (impl == nullptr) return ::android::BAD_TYPE;
    ::android::hardware::details::hidlTraceBegin(traceName);
    ::android::hardware::Return<void> ret = callWith(impl, method, readers, std::index_sequence_for<P...>());
    ::android::hardware::details::hidlTraceEnd();
    if (!isOneway(K)) {
        st = ::android::hardware::writeToParcel(replyStatus(ret), reply);
        if (st == OK && cb) cb(*reply);
    }
    return st;
}

// After an unmarshaller: UNEXPECTED_NULL becomes an EX_NULL_POINTER status in the reply,
// and the call's result is that write's.
inline status_t mapUnexpectedNull(status_t st, Parcel* reply) {
    if (st != ::android::UNEXPECTED_NULL) return st;
    return ::android::hardware::writeToParcel(
        ::android::hardware::Status::fromExceptionCode(::android::hardware::Status::EX_NULL_POINTER), reply);
}

// Every code a stub's own dispatch does not know: the ten reserved base-interface codes
// (each refused with UNKNOWN_ERROR when its one-way flag is wrong), else the base stub's
// onTransact.
inline status_t onOtherTransact(::android::hidl::base::V1_0::BnHwBase* stub, uint32_t code, const Parcel& data,
                                Parcel* reply, uint32_t flags, ::android::hardware::TransactCallback cb) {
    using ::android::hidl::base::V1_0::BnHwBase;
    namespace base = ::android::hidl::base::V1_0;
    const bool oneway = (flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0;
    auto twoWay = [&](status_t (*fn)(BnHwBase*, const Parcel&, Parcel*, ::android::hardware::TransactCallback)) {
        if (oneway) return static_cast<status_t>(::android::UNKNOWN_ERROR);
        return mapUnexpectedNull(fn(stub, data, reply, cb), reply);
    };
    switch (code) {
        case base::kCodeInterfaceChain: return twoWay(&BnHwBase::_hidl_interfaceChain);
        case base::kCodeDebug: return twoWay(&BnHwBase::_hidl_debug);
        case base::kCodeInterfaceDescriptor: return twoWay(&BnHwBase::_hidl_interfaceDescriptor);
        case base::kCodeGetHashChain: return twoWay(&BnHwBase::_hidl_getHashChain);
        case base::kCodePing: return twoWay(&BnHwBase::_hidl_ping);
        case base::kCodeGetDebugInfo: return twoWay(&BnHwBase::_hidl_getDebugInfo);
        case base::kCodeSetHALInstrumentation:
            if (!oneway) return ::android::UNKNOWN_ERROR;
            stub->configureInstrumentation(true);
            return OK;
        case base::kCodeNotifySyspropsChanged:
            if (!oneway) return ::android::UNKNOWN_ERROR;
            return mapUnexpectedNull(BnHwBase::_hidl_notifySyspropsChanged(stub, data, reply, cb), reply);
        case base::kCodeLinkToDeath:
        case base::kCodeUnlinkToDeath:
            return oneway ? static_cast<status_t>(::android::UNKNOWN_ERROR) : OK;
        default:
            return stub->BnHwBase::onTransact(code, data, reply, flags, cb);
    }
}

// Construction of a stub: the scheduling values and requesting-SID flag registered for
// its implementation.
inline void configureStub(::android::hardware::BHwBinder* stub,
                          const ::android::sp<::android::hidl::base::V1_0::IBase>& impl) {
    using namespace ::android::hardware::details;
    const ::android::wp<::android::hidl::base::V1_0::IBase> key(impl);
    SchedPrio prio = gServicePrioMap.get(key, SchedPrio{0, 0});
    stub->setMinSchedulingPolicy(prio.sched_policy, prio.sched_priority);
    stub->setRequestingSid(gServiceSidMap.get(key, false));
}

// Destruction of a stub: its implementation's gBnMap entry goes, if it still names it.
inline void forgetStub(::android::hardware::BHwBinder* stub, const ::android::hidl::base::V1_0::IBase* impl) {
    ::android::hardware::details::gBnMap.eraseIfEqual(impl, ::android::wp<::android::hardware::BHwBinder>(stub));
}

// getDebugInfo of a stub: the process id and the stub's address when the build is
// debuggable, else -1 and 0; the build's architecture.
inline ::android::hardware::Return<void> stubDebugInfo(
    const void* stub, const ::android::hidl::base::V1_0::IBase::getDebugInfo_cb& cb) {
    using ::android::hidl::base::V1_0::DebugInfo;
    if (!cb)
        return ::android::hardware::Status::fromExceptionCode(::android::hardware::Status::EX_ILLEGAL_ARGUMENT,
                                                              "Null synchronous callback passed.");
    DebugInfo info = {};
    info.pid = ::android::hardware::details::debuggable() ? getpid() : -1;
    info.ptr = ::android::hardware::details::debuggable() ? reinterpret_cast<uintptr_t>(stub) : 0;
    info.arch = ::android::hidl::base::V1_0::kBuildArchitecture;
    cb(info);
    return ::android::hardware::Void();
}

}  // namespace hx

// The members every stub declares beside its dispatch: ping and getDebugInfo.
#define HX_STUB_MEMBERS                                            \
    ::android::hardware::Return<void> ping();                      \
    ::android::hardware::Return<void> getDebugInfo(                \
        ::android::hidl::base::V1_0::IBase::getDebugInfo_cb _hidl_cb);

// The stub Bn of interface Iface: constructor, destructor, dispatch of every row of CHAIN
// (the including file defines HX_STEM first), ping and getDebugInfo. A method code goes
// to the unmarshaller of its declaring package after the one-way flag check; every other
// code to the reserved base-interface codes or the base stub.
#define HX_STUB_DEF(Bn, Iface, PACKAGE, NAME, CHAIN)                                                        \
    Bn::Bn(const ::android::sp<Iface>& _hidl_impl)                                                         \
        : ::android::hidl::base::V1_0::BnHwBase(_hidl_impl, PACKAGE, NAME), impl(_hidl_impl) {             \
        ::hx::configureStub(this, _hidl_impl);                                                             \
    }                                                                                                      \
    Bn::~Bn() { ::hx::forgetStub(this, impl.get()); }                                                      \
    ::android::status_t Bn::onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data, \
                                       ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags,     \
                                       ::android::hardware::TransactCallback _hidl_cb) {                   \
        ::android::status_t _hidl_err = ::android::OK;                                                     \
        switch (_hidl_code) {                                                                              \
            CHAIN(HX_X_STUB_CASE)                                                                          \
            default:                                                                                       \
                return ::hx::onOtherTransact(this, _hidl_code, _hidl_data, _hidl_reply, _hidl_flags, _hidl_cb); \
        }                                                                                                  \
        return ::hx::mapUnexpectedNull(_hidl_err, _hidl_reply);                                            \
    }                                                                                                      \
    ::android::hardware::Return<void> Bn::ping() { return ::android::hardware::Void(); }                   \
    ::android::hardware::Return<void> Bn::getDebugInfo(                                                    \
        ::android::hidl::base::V1_0::IBase::getDebugInfo_cb _hidl_cb) {                                    \
        return ::hx::stubDebugInfo(this, _hidl_cb);                                                        \
    }
