// Definitions of the test interfaces, through the kit.
#define HX_FAMILY "test_table.h"

// Each include of interface.inc reads the HX_ macros then in force; between includes only the ones
// that change are undefined, so the namespace token and package carry over from IFooCallback to
// IFoo 1.0.
#define HX_NS_TOKEN t10
#define HX_IFACE IFooCallback
#define HX_STEM FooCallback
#define HX_PACKAGE "hxtest@1.0"
#define HX_OWN HX_TEST_1_0_IFOOCALLBACK
#define HX_CHAIN HX_TEST_CHAIN_IFOOCALLBACK_1_0
#define HX_DIGEST "0000000000000000000000000000000000000000000000000000000000000001"
#include <hx/interface.inc>
#undef HX_IFACE
#undef HX_STEM
#undef HX_OWN
#undef HX_CHAIN
#undef HX_DIGEST

#define HX_IFACE IFoo
#define HX_STEM Foo
#define HX_OWN HX_TEST_1_0_IFOO
#define HX_CHAIN HX_TEST_CHAIN_IFOO_1_0
#define HX_DIGEST "0000000000000000000000000000000000000000000000000000000000000002"
#include <hx/interface.inc>
#undef HX_NS_TOKEN
#undef HX_PACKAGE
#undef HX_OWN
#undef HX_CHAIN
#undef HX_DIGEST

// Only the namespace token and package change for 1.1; HX_IFACE and HX_STEM stay IFoo and Foo from
// the block before.
#define HX_NS_TOKEN t11
#define HX_PACKAGE "hxtest@1.1"
#define HX_OWN HX_TEST_1_1_IFOO
#define HX_CHAIN HX_TEST_CHAIN_IFOO_1_1
#define HX_DIGEST "0000000000000000000000000000000000000000000000000000000000000003"
#include <hx/interface.inc>
