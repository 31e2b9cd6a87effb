// Values of method arguments for tests: a text rendering, equality and sample values,
// all driven by the same field visitors as the serializer.
#pragma once

#include <hx/codec.h>

#include <sstream>
#include <string>
#include <tuple>
#include <utility>

namespace hx __attribute__((visibility("hidden"))) {

template <typename T>
void renderTo(std::ostream& out, const T& v) {
    if constexpr (std::is_same<T, bool>::value) {
        out << (v ? "true" : "false");
    } else if constexpr (std::is_enum<T>::value) {
        out << "E" << static_cast<int64_t>(v);
    } else if constexpr (std::is_arithmetic<T>::value) {
        out << +v;
    } else if constexpr (std::is_same<T, hidl_string>::value) {
        out << '"' << std::string(v) << '"';
    } else if constexpr (IsVec<T>::value) {
        out << '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out << ", ";
            renderTo(out, v[i]);
        }
        out << ']';
    } else if constexpr (IsSp<T>::value) {
        out << (v == nullptr ? "null" : v->isRemote() ? "remote" : "local");
    } else {
        out << '{';
        bool first = true;
        visitFields(v, [&](const auto& f, size_t) {
            if (!first) out << ", ";
            first = false;
            renderTo(out, f);
        });
        out << '}';
    }
}

template <typename T>
std::string render(const T& v) {
    std::ostringstream out;
    renderTo(out, v);
    return out.str();
}

// "a, b, c" for a list of arguments.
template <typename... A>
std::string renderArgs(const A&... args) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : ", "), renderTo(out, args), first = false), ...);
    return out.str();
}

template <typename T>
bool equal(const T& a, const T& b) {
    return render(a) == render(b);
}

// A value that depends on `seed`; different seeds give different values, so a value
// that lands in the wrong place shows.
template <typename T>
T sample(uint32_t seed) {
    if constexpr (std::is_same<T, bool>::value) {
        return (seed & 1) != 0;
    } else if constexpr (std::is_enum<T>::value) {
        return static_cast<T>(seed % 100000);
    } else if constexpr (std::is_same<T, int64_t>::value) {
        return -static_cast<int64_t>(seed) * 1000000007LL;
    } else if constexpr (std::is_same<T, uint64_t>::value) {
        return uint64_t(seed) * 0x100000001ull + (1ull << 63);
    } else if constexpr (std::is_arithmetic<T>::value) {
        return static_cast<T>(seed);
    } else if constexpr (std::is_same<T, hidl_string>::value) {
        return hidl_string("s" + std::to_string(seed));
    } else if constexpr (IsVec<T>::value) {
        typedef typename IsVec<T>::Element E;
        return T{sample<E>(seed * 3 + 1), sample<E>(seed * 3 + 2)};
    } else if constexpr (IsSp<T>::value) {
        return nullptr;
    } else {
        T t{};
        uint32_t k = 0;
        visitFields(t, [&](auto& f, size_t) { f = sample<std::decay_t<decltype(f)>>(seed * 11 + ++k); });
        return t;
    }
}

// One sample per argument type; argument i of a call with seed s gets seed s * 16 + i.
template <typename... T, size_t... I>
std::tuple<T...> samplesAt(uint32_t seed, std::index_sequence<I...>) {
    return std::tuple<T...>{sample<T>(seed * 16 + uint32_t(I))...};
}
template <typename... T>
std::tuple<T...> samples(uint32_t seed) {
    return samplesAt<T...>(seed, std::index_sequence_for<T...>());
}

}  // namespace hx

// Test implementation of a method: records (code, name, rendered arguments) through the
// class's record() and returns what it returns.
#define HX_X_RECORD(ns, code, name, kind, arity, types) \
    HX_RETURN name(HX_PARAMS(arity, types)) override { return record(code, #name, ::hx::renderArgs(HX_ARGS(arity))); }

namespace hx __attribute__((visibility("hidden"))) {
// One generated call of a table row with sample arguments: `call` makes it on an object
// of interface I with the arguments of `seed` and gives their rendering.
template <typename I>
struct SampleCall {
    uint32_t code;
    const char* name;
    bool oneway;
    std::function<::android::hardware::Return<void>(I* target, uint32_t seed, std::string* rendered)> call;
};

// The call of method m with sample arguments (one instantiation per signature).
template <typename I, typename C, typename... P>
std::function<::android::hardware::Return<void>(I*, uint32_t, std::string*)> sampler(
    ::android::hardware::Return<void> (C::*m)(P...)) {
    return [m](I* target, uint32_t seed, std::string* rendered) {
        auto args = samples<std::decay_t<P>...>(seed);
        *rendered = std::apply([](const auto&... a) { return renderArgs(a...); }, args);
        return std::apply([&](const auto&... a) { return (target->*m)(a...); }, args);
    };
}
}  // namespace hx

// Row -> SampleCall entry (HX_SAMPLE_TARGET names the interface the calls are made on).
#define HX_X_SAMPLE_CALL(ns, code, name, kind, arity, types)                              \
    ::hx::SampleCall<HX_SAMPLE_TARGET>{code, #name, ::hx::isOneway(::hx::Kind::kind),     \
                                       ::hx::sampler<HX_SAMPLE_TARGET>(&HX_SAMPLE_TARGET::name)},
