// Expansion of method-table rows.
//
// A table row is X(ns, code, name, kind, arity, (T1, ..., Tn)): the namespace that
// declares the method, its transaction code, its name, TWOWAY / ONEWAY_CB / ONEWAY, the
// argument count and the argument types. The macros below turn one row into one piece
// of an interface, proxy, stub or passthrough wrapper; an expanding file passes one of
// them as X to a table or chain macro, e.g. HX_CHAIN_IRADIO_2_8(HX_X_OVERRIDE).
//
// The expansion is in namespace hx, hidden: every library that expands tables keeps its
// own copy and binds to no other library's.
//
// Macros whose expansion needs the class being written read HX_STEM (e.g. Radio), which
// the expanding file defines first:
//   proxy    HX_BP  = BpHw<stem>,  statics of the declaring package: ns::hx_bp_<stem>
//   stub     HX_BN  = BnHw<stem>,  statics of the declaring package: ns::hx_bn_<stem>
// Every package that declares rows of an interface defines those two aliases for it
// (HX_DECLARING_ALIASES), so an interface whose chain crosses interfaces (the IMS
// response interface over IRadioResponse 1.0 and 1.1) reaches the right class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#define HX_CAT(a, b) HX_CAT_I(a, b)
#define HX_CAT_I(a, b) a##b
#define HX_STR(a) HX_STR_I(a)
#define HX_STR_I(a) #a
#define HX_UNPAREN(...) __VA_ARGS__
#define HX_EMPTY_TABLE(X, ns)
#define HX_EMPTY_CHAIN(X)

namespace hx __attribute__((visibility("hidden"))) {

enum class Kind { TWOWAY, ONEWAY_CB, ONEWAY };

constexpr bool isOneway(Kind k) { return k != Kind::TWOWAY; }

// Checks of a whole chain: its codes run from 1 in order without a gap
// (codesFromOne({CHAIN(HX_X_CODE)})), and how many of its rows are two-way
// (countTwoWay({CHAIN(HX_X_KIND)})).
constexpr bool codesFromOne(std::initializer_list<uint32_t> codes) {
    uint32_t next = 1;
    for (uint32_t c : codes)
        if (c != next++) return false;
    return true;
}
constexpr size_t countTwoWay(std::initializer_list<Kind> kinds) {
    size_t n = 0;
    for (Kind k : kinds) n += k == Kind::TWOWAY;
    return n;
}

// How an argument is passed: scalars and enumerations by value, everything else by
// constant reference.
template <typename T>
using Param = typename std::conditional<std::is_arithmetic<T>::value || std::is_enum<T>::value, T, const T&>::type;

}  // namespace hx

// --- parameter and argument lists, by arity (up to 13)
#define HX_PARAMS(arity, types) HX_CAT(HX_PARAMS_, arity) types
#define HX_TAIL_PARAMS(arity, types) HX_CAT(HX_TPARAMS_, arity) types
#define HX_ARGS(arity) HX_CAT(HX_ARGS_, arity)
#define HX_TAIL_ARGS(arity) HX_CAT(HX_TARGS_, arity)

#define HX_P(T, n) ::hx::Param<T> a##n
#define HX_PARAMS_0()
#define HX_PARAMS_1(T1) HX_P(T1, 1)
#define HX_PARAMS_2(T1, T2) HX_PARAMS_1(T1), HX_P(T2, 2)
#define HX_PARAMS_3(T1, T2, T3) HX_PARAMS_2(T1, T2), HX_P(T3, 3)
#define HX_PARAMS_4(T1, T2, T3, T4) HX_PARAMS_3(T1, T2, T3), HX_P(T4, 4)
#define HX_PARAMS_5(T1, T2, T3, T4, T5) HX_PARAMS_4(T1, T2, T3, T4), HX_P(T5, 5)
#define HX_PARAMS_6(T1, T2, T3, T4, T5, T6) HX_PARAMS_5(T1, T2, T3, T4, T5), HX_P(T6, 6)
#define HX_PARAMS_7(T1, T2, T3, T4, T5, T6, T7) HX_PARAMS_6(T1, T2, T3, T4, T5, T6), HX_P(T7, 7)
#define HX_PARAMS_8(T1, T2, T3, T4, T5, T6, T7, T8) HX_PARAMS_7(T1, T2, T3, T4, T5, T6, T7), HX_P(T8, 8)
#define HX_PARAMS_9(T1, T2, T3, T4, T5, T6, T7, T8, T9) HX_PARAMS_8(T1, T2, T3, T4, T5, T6, T7, T8), HX_P(T9, 9)
#define HX_PARAMS_10(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10) \
    HX_PARAMS_9(T1, T2, T3, T4, T5, T6, T7, T8, T9), HX_P(T10, 10)
#define HX_PARAMS_11(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11) \
    HX_PARAMS_10(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10), HX_P(T11, 11)
#define HX_PARAMS_12(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12) \
    HX_PARAMS_11(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11), HX_P(T12, 12)
#define HX_PARAMS_13(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12, T13) \
    HX_PARAMS_12(T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12), HX_P(T13, 13)

#define HX_TPARAMS_0()
#define HX_TPARAMS_1(...) , HX_PARAMS_1(__VA_ARGS__)
#define HX_TPARAMS_2(...) , HX_PARAMS_2(__VA_ARGS__)
#define HX_TPARAMS_3(...) , HX_PARAMS_3(__VA_ARGS__)
#define HX_TPARAMS_4(...) , HX_PARAMS_4(__VA_ARGS__)
#define HX_TPARAMS_5(...) , HX_PARAMS_5(__VA_ARGS__)
#define HX_TPARAMS_6(...) , HX_PARAMS_6(__VA_ARGS__)
#define HX_TPARAMS_7(...) , HX_PARAMS_7(__VA_ARGS__)
#define HX_TPARAMS_8(...) , HX_PARAMS_8(__VA_ARGS__)
#define HX_TPARAMS_9(...) , HX_PARAMS_9(__VA_ARGS__)
#define HX_TPARAMS_10(...) , HX_PARAMS_10(__VA_ARGS__)
#define HX_TPARAMS_11(...) , HX_PARAMS_11(__VA_ARGS__)
#define HX_TPARAMS_12(...) , HX_PARAMS_12(__VA_ARGS__)
#define HX_TPARAMS_13(...) , HX_PARAMS_13(__VA_ARGS__)

#define HX_ARGS_0
#define HX_ARGS_1 a1
#define HX_ARGS_2 HX_ARGS_1, a2
#define HX_ARGS_3 HX_ARGS_2, a3
#define HX_ARGS_4 HX_ARGS_3, a4
#define HX_ARGS_5 HX_ARGS_4, a5
#define HX_ARGS_6 HX_ARGS_5, a6
#define HX_ARGS_7 HX_ARGS_6, a7
#define HX_ARGS_8 HX_ARGS_7, a8
#define HX_ARGS_9 HX_ARGS_8, a9
#define HX_ARGS_10 HX_ARGS_9, a10
#define HX_ARGS_11 HX_ARGS_10, a11
#define HX_ARGS_12 HX_ARGS_11, a12
#define HX_ARGS_13 HX_ARGS_12, a13

#define HX_TARGS_0
#define HX_TARGS_1 , HX_ARGS_1
#define HX_TARGS_2 , HX_ARGS_2
#define HX_TARGS_3 , HX_ARGS_3
#define HX_TARGS_4 , HX_ARGS_4
#define HX_TARGS_5 , HX_ARGS_5
#define HX_TARGS_6 , HX_ARGS_6
#define HX_TARGS_7 , HX_ARGS_7
#define HX_TARGS_8 , HX_ARGS_8
#define HX_TARGS_9 , HX_ARGS_9
#define HX_TARGS_10 , HX_ARGS_10
#define HX_TARGS_11 , HX_ARGS_11
#define HX_TARGS_12 , HX_ARGS_12
#define HX_TARGS_13 , HX_ARGS_13

// The argument types of a row as a template argument list: std::tuple<HX_TYPES(types)>.
#define HX_TYPES(types) HX_UNPAREN types

#define HX_BP HX_CAT(BpHw, HX_STEM)
#define HX_BN HX_CAT(BnHw, HX_STEM)
#define HX_RETURN ::android::hardware::Return<void>

#define HX_X_CODE(ns, code, name, kind, arity, types) code,
#define HX_X_KIND(ns, code, name, kind, arity, types) ::hx::Kind::kind,

// --- declarations (inside a class body)

// Interface class: the method, pure virtual.
#define HX_X_PURE(ns, code, name, kind, arity, types) virtual HX_RETURN name(HX_PARAMS(arity, types)) = 0;
// Proxy, passthrough wrapper, implementation: the method, overridden.
#define HX_X_OVERRIDE(ns, code, name, kind, arity, types) HX_RETURN name(HX_PARAMS(arity, types)) override;
// Proxy: the marshaller of a method the class's package declares.
#define HX_X_PROXY_STATIC(ns, code, name, kind, arity, types)                                        \
    static HX_RETURN _hidl_##name(::android::hardware::IInterface* _hidl_this,                        \
                                  ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor \
                                      HX_TAIL_PARAMS(arity, types));
// Stub: the unmarshaller of a method the class's package declares.
#define HX_X_STUB_STATIC(ns, code, name, kind, arity, types)                                          \
    static ::android::status_t _hidl_##name(::android::hidl::base::V1_0::BnHwBase* _hidl_this,        \
                                            const ::android::hardware::Parcel& _hidl_data,            \
                                            ::android::hardware::Parcel* _hidl_reply,                 \
                                            ::android::hardware::TransactCallback _hidl_cb);

// --- definitions (at namespace scope, in the namespace of the class; HX_STEM set)

// Proxy method: hands the call to the marshaller of the declaring package.
#define HX_X_PROXY_FORWARD(ns, code, name, kind, arity, types)                             \
    HX_RETURN HX_BP::name(HX_PARAMS(arity, types)) {                                        \
        return ns::HX_CAT(hx_bp_, HX_STEM)::_hidl_##name(this, this HX_TAIL_ARGS(arity));   \
    }

// Proxy marshaller of an own row (HX_IFACE names the interface class).
#define HX_X_PROXY_STATIC_DEF(ns, code, name, kind, arity, types)                                              \
    HX_RETURN HX_BP::_hidl_##name(::android::hardware::IInterface* _hidl_this,                                \
                                  ::android::hardware::details::HidlInstrumentor* HX_TAIL_PARAMS(arity, types)) { \
        return ::hx::proxyCall<::hx::Kind::kind>(_hidl_this, HX_IFACE::descriptor, code,                      \
                                                 "HIDL::" HX_STR(HX_IFACE) "::" #name "::client" HX_TAIL_ARGS(arity)); \
    }

// Stub unmarshaller of an own row.
#define HX_X_STUB_STATIC_DEF(ns, code, name, kind, arity, types)                                           \
    ::android::status_t HX_BN::_hidl_##name(::android::hidl::base::V1_0::BnHwBase* _hidl_this,            \
                                            const ::android::hardware::Parcel& _hidl_data,                \
                                            ::android::hardware::Parcel* _hidl_reply,                     \
                                            ::android::hardware::TransactCallback _hidl_cb) {             \
        return ::hx::stubCall<::hx::Kind::kind>(_hidl_this, _hidl_data, _hidl_reply, _hidl_cb,            \
                                                HX_IFACE::descriptor,                                      \
                                                "HIDL::" HX_STR(HX_IFACE) "::" #name "::server", &HX_IFACE::name); \
    }

// Stub dispatch, inside `switch (_hidl_code)` of onTransact: the one-way flag must match
// the kind (else UNKNOWN_ERROR, nothing read), then the declaring package's unmarshaller.
#define HX_X_STUB_CASE(ns, code, name, kind, arity, types)                                  \
    case code:                                                                              \
        if (!::hx::flagsMatch(::hx::Kind::kind, _hidl_flags)) return ::android::UNKNOWN_ERROR; \
        _hidl_err = ns::HX_CAT(hx_bn_, HX_STEM)::_hidl_##name(this, _hidl_data, _hidl_reply, _hidl_cb); \
        break;

// Passthrough wrapper (HX_BS names the class, HX_IFACE the interface): ONEWAY rows queue
// a task through hx::passthroughOneway; TWOWAY and ONEWAY_CB rows expand to nothing (they
// are written by hand).
#define HX_X_PASSTHROUGH(ns, code, name, kind, arity, types) HX_CAT(HX_PT_, kind)(name, arity, types)
#define HX_PT_TWOWAY(name, arity, types)
#define HX_PT_ONEWAY_CB(name, arity, types)
#define HX_PT_ONEWAY(name, arity, types)                                                                \
    HX_RETURN HX_BS::name(HX_PARAMS(arity, types)) {                                                    \
        return ::hx::passthroughOneway(this, impl, "HIDL::" HX_STR(HX_IFACE) "::" #name "::passthrough", \
                                       &HX_IFACE::name HX_TAIL_ARGS(arity));                            \
    }

// The aliases a package defines for every interface it declares rows of, naming its
// proxy and stub classes (see above).
#define HX_DECLARING_ALIASES(Stem)          \
    typedef BpHw##Stem hx_bp_##Stem;        \
    typedef BnHw##Stem hx_bn_##Stem;
