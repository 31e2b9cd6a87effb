// A small table of test interfaces, expanded with the kit the way the parent packages
// are: a callback interface, and two versions of IFoo (1.1 adds rows to 1.0's chain).
#pragma once

#include <hx/kit.h>
#include <hx/codec.h>

namespace hxtest::V1_0 {
// Forward declarations let the rows below name sp<IFooCallback> and V1_0::IFoo before the kit
// declares the interfaces.
struct IFooCallback;
struct IFoo;
}  // namespace hxtest::V1_0
namespace hxtest::V1_1 {
struct IFoo;
}

#define HX_NS_t10 hxtest::V1_0
#define HX_NS_t11 hxtest::V1_1

// Each row is X(ns, code, name, kind, arity, (argument types)), with arity counting the
// parenthesized types, e.g. 2 for onEvent's int32_t and hidl_string.
#define HX_TEST_1_0_IFOOCALLBACK(X, ns) \
  X(ns, 1, onEvent, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 2, ack, TWOWAY, 1, (int32_t)) \
  X(ns, 3, tell, TWOWAY, 1, (::android::hardware::hidl_string))

#define HX_TEST_1_0_IFOO(X, ns) \
  X(ns, 1, setCallback, TWOWAY, 1, (::android::sp<::hxtest::V1_0::IFooCallback>)) \
  X(ns, 2, send, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, ::hxtest::V1_0::Fixed)) \
  X(ns, 3, sendVec, ONEWAY, 2, (::android::hardware::hidl_vec<::hxtest::V1_0::Fixed>, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 4, sendWide, ONEWAY, 4, (int64_t, uint64_t, bool, ::hxtest::V1_0::Mode)) \
  X(ns, 5, sendBlob, ONEWAY, 2, (::hxtest::V1_0::Blob, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 6, noArgs, ONEWAY, 0, ())

// The 1.1 rows go on from code 7, after the six codes of 1.0.
#define HX_TEST_1_1_IFOO(X, ns) \
  X(ns, 7, sendNested, ONEWAY, 1, (::hxtest::V1_0::Outer)) \
  X(ns, 8, callMeBack, ONEWAY_CB, 2, (::android::sp<::hxtest::V1_0::IFooCallback>, int32_t))

#define HX_TEST_CHAIN_IFOOCALLBACK_1_0(X) HX_TEST_1_0_IFOOCALLBACK(X, ::hxtest::V1_0)
#define HX_TEST_CHAIN_IFOO_1_0(X) HX_TEST_1_0_IFOO(X, ::hxtest::V1_0)
// The 1.1 chain expands 1.0's rows in namespace V1_0 and then its own in V1_1, eight rows with
// codes 1 to 8.
#define HX_TEST_CHAIN_IFOO_1_1(X) HX_TEST_CHAIN_IFOO_1_0(X) HX_TEST_1_1_IFOO(X, ::hxtest::V1_1)

namespace hxtest::V1_0 {
// In each struct definition below, the number before the field tuples counts them: 2 for Fixed, 3
// for Outer; Outer's t sits at 24, right after inner, whose type Fixed is given size 24.
HX_DEFINE_ENUM(Mode)
HX_DEFINE_PLACEHOLDER(Blob)
HX_DEFINE_FIXED(Fixed, 24, 8, 2, (int32_t, a, 0), (::android::hardware::hidl_string, s, 8))
HX_DEFINE_FIXED(Outer, 48, 8, 3, (::hxtest::V1_0::Fixed, inner, 0), (::android::hardware::hidl_string, t, 24), (int32_t, z, 40))
}  // namespace hxtest::V1_0

// One row for each interface, repeating the values test_table.cpp defines before each include and
// adding the parent: IBase for both 1.0 interfaces, V1_0::IFoo for IFoo 1.1; the two places must
// agree.
#define HX_TEST_ROWS(ROW)                                                                                 \
    ROW(t10, IFooCallback, FooCallback, "hxtest@1.0", HX_TEST_1_0_IFOOCALLBACK, HX_TEST_CHAIN_IFOOCALLBACK_1_0, \
        ::android::hidl::base::V1_0::IBase, "0000000000000000000000000000000000000000000000000000000000000001") \
    ROW(t10, IFoo, Foo, "hxtest@1.0", HX_TEST_1_0_IFOO, HX_TEST_CHAIN_IFOO_1_0,                            \
        ::android::hidl::base::V1_0::IBase, "0000000000000000000000000000000000000000000000000000000000000002") \
    ROW(t11, IFoo, Foo, "hxtest@1.1", HX_TEST_1_1_IFOO, HX_TEST_CHAIN_IFOO_1_1, ::hxtest::V1_0::IFoo,      \
        "0000000000000000000000000000000000000000000000000000000000000003")

// The three rows are expanded once for each of the interface, proxy and stub declaring macros.
HX_TEST_ROWS(HX_DECLARE_INTERFACE)
HX_TEST_ROWS(HX_DECLARE_PROXY)
HX_TEST_ROWS(HX_DECLARE_STUB)
