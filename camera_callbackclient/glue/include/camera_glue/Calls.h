// The calls of the camera interfaces, one template per side for every row of their method
// tables: the proxy's marshaller, the stub's unmarshaller and the passthrough wrapper's
// direct call.
//
// Every camera method is two-way. A method answers either with the camera Status (its
// Return carries it) or, when its last argument is a synchronous callback, through that
// callback (its Return is void). On the wire the request carries the interface token and
// the arguments; the reply carries the transport status and then the results: the Status,
// or the callback's arguments in order.
//
// Items: 32/64-bit scalars and the Status (32 bits) as single items; a vector as its
// 16-byte object with the elements embedded at offset 0; an interface as a strong binder
// (a local object through its stub, a proxy through its remote binder, null as null; a
// received one is turned into an object with fromBinder); a native handle without
// duplicating its descriptors.
#pragma once

#include <android/hardware/camera/common/1.0/types.h>
#include <android/hidl/base/1.0/BnHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTrace.h>
#include <hidl/Status.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hx/codec.h>
#include <hx/identity.h>
#include <hx/stub.h>
#include <hx/wrapper.h>
#include <log/log.h>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {
namespace glue __attribute__((visibility("hidden"))) {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_handle;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
namespace pattern = ::hx::members;

typedef ::android::hardware::camera::common::V1_0::Status CameraStatus;

// --- the shape of a method

// A synchronous callback: a function object that returns nothing.
template <typename T>
struct SyncCallback : std::false_type {};
template <typename... R>
struct SyncCallback<std::function<void(R...)>> : std::true_type {
    typedef std::tuple<std::decay_t<R>...> Results;
};

// Whether the last of the argument types is a synchronous callback.
template <typename... A>
struct EndsWithCallback : std::false_type {};
template <typename A>
struct EndsWithCallback<A> : SyncCallback<std::decay_t<A>> {};
template <typename A, typename B, typename... R>
struct EndsWithCallback<A, B, R...> : EndsWithCallback<B, R...> {};

// The result of a method with arguments A...: void when it answers through a callback,
// else the camera Status.
template <typename... A>
using Result = std::conditional_t<EndsWithCallback<A...>::value, Return<void>, Return<CameraStatus>>;

// The proxy class of interface I (declared with each interface class).
template <typename I>
struct ProxyOf;

// --- items

template <typename T>
struct Item : ::hx::Codec<T> {};

template <>
struct Item<hidl_handle> {
    static status_t write(Parcel* p, const hidl_handle& h) { return p->writeNativeHandleNoDup(h.getNativeHandle()); }
    // The handle lives in the parcel; the hidl_handle refers to it without owning it.
    struct Reader {
        hidl_handle value;
        status_t read(const Parcel& p) {
            const native_handle_t* h = nullptr;
            status_t st = p.readNullableNativeHandleNoDup(&h);
            value = h;
            return st;
        }
        const hidl_handle& get() const { return value; }
    };
};

template <typename I>
struct Item<sp<I>> {
    // A local object without a stub factory cannot be sent: UNKNOWN_ERROR, nothing written.
    static status_t write(Parcel* p, const sp<I>& v) { return ::hx::Codec<sp<I>>::write(p, v); }
    struct Reader {
        sp<I> value;
        status_t read(const Parcel& p) {
            sp<::android::hardware::IBinder> binder;
            status_t st = p.readNullableStrongBinder(&binder);
            if (st == OK) value = ::android::hardware::fromBinder<I, typename ProxyOf<I>::type>(binder);
            return st;
        }
        const sp<I>& get() const { return value; }
    };
};

template <typename Tuple>
struct ReadersOf;
template <typename... T>
struct ReadersOf<std::tuple<T...>> {
    typedef std::tuple<typename Item<T>::Reader...> type;
};

// Reads every item in order; the first failure ends the reads.
template <typename Readers>
status_t readAll(const Parcel& p, Readers& readers) {
    status_t st = OK;
    std::apply([&](auto&... r) { ((st = st == OK ? r.read(p) : st), ...); }, readers);
    return st;
}

// Writes the first N of `args` in order; the first failure ends the writes.
template <typename Tuple, size_t... I>
status_t writeAll(Parcel* p, const Tuple& args, std::index_sequence<I...>) {
    status_t st = OK;
    ((st = st == OK ? Item<std::decay_t<std::tuple_element_t<I, Tuple>>>::write(p, std::get<I>(args)) : st), ...);
    return st;
}

// The request items of a method with arguments A...: all but a trailing callback.
template <typename... A>
constexpr size_t kRequestItems = sizeof...(A) - (EndsWithCallback<A...>::value ? 1 : 0);

template <typename Tuple, size_t... I>
std::tuple<std::tuple_element_t<I, Tuple>...> firstTypes(std::index_sequence<I...>);

// The readers of the first N argument types.
template <size_t N, typename... A>
using RequestReaders =
    typename ReadersOf<decltype(firstTypes<std::tuple<std::decay_t<A>...>>(std::make_index_sequence<N>()))>::type;

// References to the first elements of a tuple of references.
template <typename Tuple, size_t... I>
auto firstRefs(const Tuple& t, std::index_sequence<I...>) {
    return std::forward_as_tuple(std::get<I>(t)...);
}

// --- the reply

// Writes the reply of a call that reached the implementation: for a call that succeeded,
// an OK status and the results, each write stopping the others at its first failure; if
// one fails, the reply holds only the failed status instead, never a half-written OK.
// For a call whose implementation failed, only its status.
template <typename... R>
status_t writeReply(Parcel* reply, const ::android::hardware::Status& status, const R&... results) {
    if (!status.isOk()) return ::android::hardware::writeToParcel(status, reply);
    ::android::hardware::writeToParcel(::android::hardware::Status::ok(), reply);
    status_t st = OK;
    ((st = st == OK ? Item<R>::write(reply, results) : st), ...);
    if (st == OK) return OK;
    reply->freeData();
    ::android::hardware::writeToParcel(::android::hardware::Status::fromStatusT(st), reply);
    return st;
}

// --- proxy

// One call through a proxy: the token and the request items, the thread pool started
// when an interface travels (calls back into this process can then be served), the
// two-way transaction, the transport status, then the results: the Status, or the
// callback called with the values read (they live in the reply, valid during the
// callback only); an item left after them fails the call with BAD_VALUE, no value
// handed over. An empty callback is refused before anything is traced or sent. The
// first failing step ends the call with Status::fromStatusT of its error, the callback
// not called; a failed transport status comes back as it came. The section is ended on
// every path.
template <typename... A>
__attribute__((noinline)) Result<A...> proxyCall(::android::hardware::IInterface* self, const char* descriptor,
                                                 uint32_t code, const char* traceName, const A&... args) {
    using ::android::hardware::Status;
    constexpr bool kCallback = EndsWithCallback<A...>::value;
    constexpr size_t kRequest = kRequestItems<A...>;
    constexpr bool kSendsBinder = (false || ... || ::hx::IsSp<A>::value);
    auto all = std::forward_as_tuple(args...);
    if constexpr (kCallback) {
        if (!std::get<kRequest>(all)) return ::hx::nullCallback();
    }
    ::android::hardware::details::hidlTraceBegin(traceName);
    Parcel data, reply;
    status_t st = data.writeInterfaceToken(descriptor);
    if (st == OK) st = writeAll(&data, all, std::make_index_sequence<kRequest>());
    if (st == OK && kSendsBinder) ::android::hardware::ProcessState::self()->startThreadPool();
    if (st == OK) {
        sp<::android::hardware::IBinder> binder = ::android::hardware::IInterface::asBinder(self);
        st = binder != nullptr ? binder->transact(code, data, &reply, 0) : ::android::UNKNOWN_ERROR;
    }
    if (st == OK) {
        Status remote;
        st = ::android::hardware::readFromParcel(&remote, reply);
        if (st == OK && !remote.isOk()) {
            ::android::hardware::details::hidlTraceEnd();
            return remote;
        }
    }
    if constexpr (kCallback) {
        typedef std::decay_t<std::tuple_element_t<kRequest, std::tuple<A...>>> Cb;
        typename ReadersOf<typename SyncCallback<Cb>::Results>::type results;
        if (st == OK) st = readAll(reply, results);
        if (st == OK) st = reply.enforceNoDataAvail();
        if (st == OK) {
            std::apply([&](const auto&... r) { std::get<kRequest>(all)(r.get()...); }, results);
            ::android::hardware::details::hidlTraceEnd();
            return ::android::hardware::Void();
        }
    } else {
        typename Item<CameraStatus>::Reader status;
        if (st == OK) st = status.read(reply);
        if (st == OK) st = reply.enforceNoDataAvail();
        if (st == OK) {
            ::android::hardware::details::hidlTraceEnd();
            return status.get();
        }
    }
    ::android::hardware::details::hidlTraceEnd();
    return Status::fromStatusT(st);
}

// --- stub

template <typename Decl, typename Method, typename Readers, typename... Extra, size_t... I>
auto callImpl(Decl* impl, Method method, const Readers& readers, std::index_sequence<I...>, const Extra&... extra) {
    return (impl->*method)(std::get<I>(readers).get()..., extra...);
}

// One call arriving at a stub: the token (BAD_TYPE when it is another interface's), every
// request item read in place (the first failing read ends the call, the implementation not
// called; so does an item left after them, with BAD_VALUE), the implementation called
// through the declaring interface (a stub serving another interface gives BAD_TYPE). The
// reply is sent once, through the transaction's reply callback, after the section ended:
// - a Status method: the implementation's Status, or its failed transport status (the
//   server carries on);
// - a callback method: from inside the callback the implementation calls, so the caller
//   is answered while the implementation still runs. The implementation must call it
//   exactly once: a second call, or none by the time it returns, ends the process with
//   "<method>: _hidl_cb called a second time, but must be called once." or "<method>:
//   _hidl_cb not called, but must be called once." under the unit's log tag.
template <typename Decl, typename R, typename... P>
__attribute__((noinline)) status_t stubCall(::android::hidl::base::V1_0::BnHwBase* stub, const Parcel& data,
                                            Parcel* reply, const ::android::hardware::TransactCallback& cb,
                                            const char* descriptor, const char* traceName, const char* tag,
                                            const char* name, R (Decl::*method)(P...)) {
    constexpr size_t kRequest = kRequestItems<P...>;
    if (!data.enforceInterface(descriptor)) return ::android::BAD_TYPE;
    RequestReaders<kRequest, P...> readers;
    status_t st = readAll(data, readers);
    if (st == OK) st = data.enforceNoDataAvail();
    if (st != OK) return st;
    sp<::android::hidl::base::V1_0::IBase> base = stub->getImpl();
    Decl* impl = dynamic_cast<Decl*>(base.get());
    if (impl == nullptr) return ::android::BAD_TYPE;
    ::android::hardware::details::hidlTraceBegin(traceName);
    const auto send = [&] {
        ::android::hardware::details::hidlTraceEnd();
        if (cb) cb(*reply);
    };
    if constexpr (EndsWithCallback<P...>::value) {
        typedef std::decay_t<std::tuple_element_t<kRequest, std::tuple<P...>>> Cb;
        bool called = false;
        status_t result = OK;
        Cb results([&](const auto&... values) {
            if (called) __android_log_assert(nullptr, tag, "%s: _hidl_cb called a second time, but must be called once.", name);
            called = true;
            result = writeReply(reply, ::android::hardware::Status::ok(), values...);
            send();
        });
        callImpl(impl, method, readers, std::make_index_sequence<kRequest>(), results);
        if (!called) __android_log_assert(nullptr, tag, "%s: _hidl_cb not called, but must be called once.", name);
        return result;
    } else {
        Return<CameraStatus> ret = callImpl(impl, method, readers, std::make_index_sequence<kRequest>());
        st = ret.isOk() ? writeReply(reply, ::hx::replyStatus(ret), ret.withDefault(CameraStatus{}))
                        : writeReply(reply, ::hx::replyStatus(ret));
        send();
        return st;
    }
}

// --- passthrough

// An argument as the implementation gets it from a wrapper: as it is, but for an
// interface, which goes null or remote as it is and local wrapped in its own passthrough
// wrapper (ok false when there is none).
template <typename T>
struct Passed {
    explicit Passed(const T& v) : value(v) {}
    const T& get() const { return value; }
    const T& value;
    bool ok = true;
};
template <typename I>
struct Passed<sp<I>> {
    explicit Passed(const sp<I>& v) : ok(pattern::wrapCallback(v, &value)) {}
    const sp<I>& get() const { return value; }
    sp<I> value;
    bool ok;
};

// One call through a passthrough wrapper, on the caller's thread. A wrapper without an
// implementation refuses the call with EX_NULL_POINTER before any section.
// - A Status method: the section around the call; a local interface argument that cannot
//   be wrapped ends it with EX_TRANSACTION_FAILED "Cannot wrap passthrough interface.",
//   the implementation not called. The implementation's Return comes back unchanged.
// - A callback method: an empty callback is refused with EX_ILLEGAL_ARGUMENT; the
//   implementation gets a relay that ends the section and calls the caller's callback
//   with the same values, for as long as the call runs. It returns the implementation's
//   Return.
template <typename I, typename Decl, typename R, typename... P, typename... A>
R passthroughCall(const sp<I>& impl, const char* traceName, const char* tag, R (Decl::*method)(P...),
                  const A&... args) {
    auto all = std::forward_as_tuple(args...);
    constexpr size_t kRequest = kRequestItems<P...>;
    if constexpr (EndsWithCallback<P...>::value) {
        return pattern::passthroughSync(impl != nullptr, traceName, tag, std::get<kRequest>(all), [&](const auto& relay) {
            return std::apply([&](const auto&... request) { return ((*impl).*method)(request..., relay); },
                              firstRefs(all, std::make_index_sequence<kRequest>()));
        });
    } else {
        return pattern::passthroughDirect<CameraStatus>(impl != nullptr, traceName, [&]() -> R {
            std::tuple<Passed<std::decay_t<A>>...> passed{Passed<std::decay_t<A>>(args)...};
            const bool ok = std::apply([](const auto&... p) { return (true && ... && p.ok); }, passed);
            if (!ok) return pattern::cannotWrap();
            return std::apply([&](const auto&... p) { return ((*impl).*method)(p.get()...); }, passed);
        });
    }
}

}  // namespace glue
}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
