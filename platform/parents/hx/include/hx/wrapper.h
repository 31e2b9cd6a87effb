// The passthrough side shared by the wrappers of every interface library (radio and
// camera): the relay of synchronous callbacks (relaySyncCallback), the task of
// notifySyspropsChanged, the base-interface methods of a wrapper, and the wrapping of the
// callback objects that a method carries (the camera's callbacks, the radio's set-response
// methods).
//
// Every method that would reach the implementation refuses a wrapper without one with
// EX_NULL_POINTER, before any trace section or task. A one-way call that queues nothing
// (full queue, callback that cannot be wrapped) ends its trace section itself.
#pragma once

#include <hx/members.h>

#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTrace.h>
#include <hx/passthrough.h>
#include <log/log.h>

#include <memory>
#include <mutex>

namespace hx __attribute__((visibility("hidden"))) {
namespace members {

using ::android::hardware::Status;

// A wrapper without an implementation.
Status nullImplementation();
// A local callback object for which no passthrough wrapper can be made.
Status cannotWrap();

// What the relays of one call share: whether the call is still running. The wrapper
// clears it when the implementation returns, so a relay the implementation kept and
// calls later does nothing (the caller's callback is gone by then).
struct RelayState {
    explicit RelayState(const char* tag) : tag(tag) {}
    // Ends the call's trace section and runs `deliver`, or, after the call, reports the
    // first late call at debug level and drops it.
    template <typename Deliver>
    void relay(const Deliver& deliver) {
        std::lock_guard<std::mutex> guard(lock);
        if (!active) {
            if (!reportedLate) {
                reportedLate = true;
                __android_log_print(ANDROID_LOG_DEBUG, tag,
                                    "relaySyncCallback: called after the call returned; ignored");
            }
            return;
        }
        ::android::hardware::details::hidlTraceEnd();
        deliver();
    }
    void close() {
        std::lock_guard<std::mutex> guard(lock);
        active = false;
    }

    const char* const tag;
    std::mutex lock;
    bool active = true;
    bool reportedLate = false;
};

// relaySyncCallback: handed to the implementation in place of the caller's callback `Cb`;
// it refers to that callback (no copy) and passes the results on by reference, whatever
// their number and types.
template <typename Cb>
struct RelaySyncCallback {
    std::shared_ptr<RelayState> state;
    const Cb* callback;

    template <typename... Result>
    void operator()(const Result&... result) const {
        state->relay([&] { (*callback)(result...); });
    }
};

// interfaceChain, interfaceDescriptor, getHashChain and getDebugInfo of a wrapper: `call`
// runs the implementation's method with the relay.
template <typename Cb, typename Call>
Return<void> passthroughSync(bool haveImpl, const char* traceName, const char* tag, const Cb& cb, Call call) {
    if (!cb) return ::hx::nullCallback();
    if (!haveImpl) return nullImplementation();
    ::android::hardware::details::hidlTraceBegin(traceName);
    auto state = std::make_shared<RelayState>(tag);
    Return<void> ret = call(Cb(RelaySyncCallback<Cb>{state, &cb}));
    state->close();
    return ret;
}

// debug, ping, linkToDeath and unlinkToDeath of a wrapper: the implementation on the
// caller's thread, inside the section.
template <typename R, typename Call>
Return<R> passthroughDirect(bool haveImpl, const char* traceName, Call call) {
    if (!haveImpl) return Return<R>(nullImplementation());
    ::android::hardware::details::hidlTraceBegin(traceName);
    Return<R> ret = call();
    ::android::hardware::details::hidlTraceEnd();
    return ret;
}

// notifySyspropsChangedTask: queued by every wrapper's notifySyspropsChanged.
struct NotifySyspropsChangedTask {
    sp<IBase> impl;
    void operator()() const;
};

template <typename Bs>
Return<void> passthroughNotifySyspropsChanged(Bs* self, const sp<IBase>& impl, const char* traceName) {
    if (impl == nullptr) return nullImplementation();
    ::android::hardware::details::hidlTraceBegin(traceName);
    Return<void> queued = self->addOnewayTask(NotifySyspropsChangedTask{impl});
    if (!queued.isOk()) ::android::hardware::details::hidlTraceEnd();
    return queued;
}

// A callback argument of parameter type P as the implementation gets it: null and remote
// objects unchanged, a local one replaced by the passthrough wrapper that the factory of
// its descriptor makes, cast back to P. False when there is no such wrapper.
template <typename P>
bool wrapCallback(const sp<P>& cb, sp<P>* out) {
    if (cb == nullptr || cb->isRemote()) {
        *out = cb;
        return true;
    }
    sp<IBase> wrapped = ::android::hardware::details::wrapPassthrough(cb);
    *out = P::castFrom(wrapped, false).withDefault(nullptr);
    return *out != nullptr;
}

// A set-response method: both callbacks wrapped (the response first; the indication is
// not looked at when the response fails), then `deliver` with the wrapped pair. On a
// failure the section ends here and nothing is delivered.
template <typename I, typename R, typename N, typename Deliver>
Return<void> setResponse(const sp<I>& impl, const char* traceName, const sp<R>& response, const sp<N>& indication,
                         Deliver deliver) {
    if (impl == nullptr) return nullImplementation();
    ::android::hardware::details::hidlTraceBegin(traceName);
    sp<R> r;
    sp<N> n;
    if (!wrapCallback(response, &r) || !wrapCallback(indication, &n)) {
        ::android::hardware::details::hidlTraceEnd();
        return cannotWrap();
    }
    return deliver(r, n);
}

// Two-way: the implementation on the caller's thread, inside the section.
template <typename I, typename Decl, typename R, typename N>
Return<void> setResponseTwoWay(const sp<I>& impl, const char* traceName,
                               Return<void> (Decl::*method)(const sp<R>&, const sp<N>&), const sp<R>& response,
                               const sp<N>& indication) {
    return setResponse(impl, traceName, response, indication, [&](const sp<R>& r, const sp<N>& n) {
        Return<void> ret = ((*impl).*method)(r, n);
        ::android::hardware::details::hidlTraceEnd();
        return ret;
    });
}

// One-way: queued with the wrapped objects; the task ends the section.
template <typename Bs, typename I, typename Decl, typename R, typename N>
Return<void> setResponseOneway(Bs* self, const sp<I>& impl, const char* traceName,
                               Return<void> (Decl::*method)(const sp<R>&, const sp<N>&), const sp<R>& response,
                               const sp<N>& indication) {
    typedef Return<void> (Decl::*Method)(const sp<R>&, const sp<N>&);
    return setResponse(impl, traceName, response, indication, [&](const sp<R>& r, const sp<N>& n) {
        Return<void> queued = self->addOnewayTask(
            std::function<void()>(::hx::Task<I, Method, sp<R>, sp<N>>{impl, ::hx::hold(r, n), method}));
        if (!queued.isOk()) ::android::hardware::details::hidlTraceEnd();
        return queued;
    });
}

}  // namespace members
}  // namespace hx

// In the body of a passthrough wrapper: addOnewayTask and setHALInstrumentation
// (exported), the other base-interface methods (internal; reached through the virtual
// table). isRemote is the interface class's. The class declares `impl` and `onewayQueue`.
#define HX_PASSTHROUGH_MEMBERS                                                      \
    ::android::hardware::Return<void> addOnewayTask(std::function<void()> task);    \
    ::android::hardware::Return<void> setHALInstrumentation() override;             \
    HX_BASE_METHODS(HX_INTERNAL)

// Definitions for wrapper `Bs`; NAME is the interface's name in trace sections ("IRadio"),
// TAG the unit's log tag.
#define HX_PASSTHROUGH_TRACE(NAME, method) "HIDL::" NAME "::" #method "::passthrough"
#define HX_PASSTHROUGH_SYNC_DEF(Bs, NAME, TAG, method)                                                    \
    ::android::hardware::Return<void> Bs::method(method##_cb _hidl_cb) {                                  \
        return ::hx::members::passthroughSync(                                                            \
            impl != nullptr, HX_PASSTHROUGH_TRACE(NAME, method), TAG, _hidl_cb,                           \
            [this](const method##_cb& relay) { return impl->method(relay); });                            \
    }
#define HX_PASSTHROUGH_MEMBERS_DEF(Bs, NAME, TAG)                                                          \
    ::android::hardware::Return<void> Bs::addOnewayTask(std::function<void()> task) {                      \
        return ::hx::members::PassthroughMembers::addOnewayTask(onewayQueue, task);                        \
    }                                                                                                      \
    ::android::hardware::Return<void> Bs::setHALInstrumentation() {                                        \
        return ::hx::members::PassthroughMembers::setHALInstrumentation(this);                             \
    }                                                                                                      \
    HX_PASSTHROUGH_SYNC_DEF(Bs, NAME, TAG, interfaceChain)                                                 \
    HX_PASSTHROUGH_SYNC_DEF(Bs, NAME, TAG, interfaceDescriptor)                                            \
    HX_PASSTHROUGH_SYNC_DEF(Bs, NAME, TAG, getHashChain)                                                   \
    HX_PASSTHROUGH_SYNC_DEF(Bs, NAME, TAG, getDebugInfo)                                                   \
    ::android::hardware::Return<void> Bs::debug(                                                           \
        const ::android::hardware::hidl_handle& fd,                                                        \
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options) {                  \
        return ::hx::members::passthroughDirect<void>(                                                     \
            impl != nullptr, HX_PASSTHROUGH_TRACE(NAME, debug), [&] { return impl->debug(fd, options); }); \
    }                                                                                                      \
    ::android::hardware::Return<void> Bs::ping() {                                                         \
        return ::hx::members::passthroughDirect<void>(                                                     \
            impl != nullptr, HX_PASSTHROUGH_TRACE(NAME, ping), [&] { return impl->ping(); });              \
    }                                                                                                      \
    ::android::hardware::Return<bool> Bs::linkToDeath(                                                     \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) {      \
        return ::hx::members::passthroughDirect<bool>(                                                     \
            impl != nullptr, HX_PASSTHROUGH_TRACE(NAME, linkToDeath),                                      \
            [&] { return impl->linkToDeath(recipient, cookie); });                                         \
    }                                                                                                      \
    ::android::hardware::Return<bool> Bs::unlinkToDeath(                                                   \
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) {                       \
        return ::hx::members::passthroughDirect<bool>(                                                     \
            impl != nullptr, HX_PASSTHROUGH_TRACE(NAME, unlinkToDeath),                                    \
            [&] { return impl->unlinkToDeath(recipient); });                                               \
    }                                                                                                      \
    ::android::hardware::Return<void> Bs::notifySyspropsChanged() {                                        \
        return ::hx::members::passthroughNotifySyspropsChanged(                                            \
            this, impl, HX_PASSTHROUGH_TRACE(NAME, notifySyspropsChanged));                                \
    }

// The wrapper's constructor (the queue started with its limit), its internal destructor
// and its base-interface members.
#define HX_PASSTHROUGH_DEF(Bs, Iface, PACKAGE, NAME, TAG)                                     \
    Bs::Bs(const ::android::sp<Iface> impl)                                                   \
        : ::android::hardware::details::HidlInstrumentor(PACKAGE, NAME), impl(impl) {         \
        onewayQueue.start(::hx::members::kOnewayQueueLimit);                                  \
    }                                                                                         \
    Bs::~Bs() = default;                                                                      \
    HX_PASSTHROUGH_MEMBERS_DEF(Bs, NAME, TAG)

// A one-way row of a wrapper's chain, internal like the other wrapper methods; the
// ONEWAY rows are defined with HX_X_PASSTHROUGH, the others by hand.
#define HX_X_INTERNAL_OVERRIDE(ns, code, name, kind, arity, types) \
    HX_INTERNAL HX_RETURN name(HX_PARAMS(arity, types)) override;
