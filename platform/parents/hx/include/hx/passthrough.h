// Passthrough side: the task of a one-way call, holding the implementation and copies of
// the arguments, and the queuing of it.
#pragma once

#include <hidl/HidlTrace.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace hx __attribute__((visibility("hidden"))) {

// Copies of the arguments of one call, in order. Destroyed last argument first (a
// lambda capture or std::tuple does not promise that order).
template <typename... A>
struct Holder;
template <>
struct Holder<> {};
template <typename A, typename... R>
struct Holder<A, R...> {
    A first;
    Holder<R...> rest;
};

template <typename... A>
Holder<std::decay_t<A>...> hold(const A&... a);
inline Holder<> hold() { return Holder<>{}; }
template <typename A, typename... R>
Holder<std::decay_t<A>, std::decay_t<R>...> holdFirst(const A& a, const R&... r) {
    return Holder<std::decay_t<A>, std::decay_t<R>...>{a, hold(r...)};
}
template <typename... A>
Holder<std::decay_t<A>...> hold(const A&... a) {
    return holdFirst(a...);
}

template <size_t I, typename H>
const auto& held(const H& h) {
    if constexpr (I == 0) {
        return h.first;
    } else {
        return held<I - 1>(h.rest);
    }
}

// A queued one-way call: a strong reference to the implementation (not to the wrapper)
// and copies of the arguments. Running it calls the implementation, drops the Return
// unread and ends the trace section the wrapper began.
template <typename I, typename Method, typename... A>
struct Task {
    ::android::sp<I> impl;
    Holder<A...> args;
    Method method;

    void operator()() const { run(std::index_sequence_for<A...>()); }

private:
    template <size_t... Is>
    void run(std::index_sequence<Is...>) const {
        ((*impl).*method)(held<Is>(args)...);
        ::android::hardware::details::hidlTraceEnd();
    }
};

// One-way call through a passthrough wrapper: refuses a null implementation with
// EX_NULL_POINTER before tracing or queuing; begins the section, queues the task through
// the wrapper's addOnewayTask, and ends the section itself when the queue refuses it.
template <typename Self, typename I, typename Method, typename... A>
::android::hardware::Return<void> passthroughOneway(Self* self, const ::android::sp<I>& impl, const char* traceName,
                                                    Method method, const A&... args) {
    using ::android::hardware::Status;
    if (impl == nullptr) return Status::fromExceptionCode(Status::EX_NULL_POINTER);
    ::android::hardware::details::hidlTraceBegin(traceName);
    ::android::hardware::Return<void> queued = self->addOnewayTask(
        std::function<void()>(Task<I, Method, std::decay_t<A>...>{impl, hold(args...), method}));
    if (!queued.isOk()) ::android::hardware::details::hidlTraceEnd();
    return queued;
}

}  // namespace hx
