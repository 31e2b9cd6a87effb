// Argument types of the parent radio packages, expanded from their type lists, and the
// forward declarations of every parent interface.
#pragma once

#include <hx/codec.h>
#include <hx/rows.h>

#include <radio/chains.h>
#include <radio/hx_namespaces.h>
#include <radio/android.hardware.radio@1.0/types.def.h>
#include <radio/android.hardware.radio@1.1/types.def.h>
#include <radio/vendor.corvexa.hardware.radio@2.0/types.def.h>
#include <radio/vendor.corvexa.hardware.radio@2.5/types.def.h>

// Real namespaces of the package aliases (a namespace alias cannot be reopened).
#define HX_NS_r10 android::hardware::radio::V1_0
#define HX_NS_r11 android::hardware::radio::V1_1
#define HX_NS_v20 vendor::corvexa::hardware::radio::V2_0
#define HX_NS_v21 vendor::corvexa::hardware::radio::V2_1
#define HX_NS_v22 vendor::corvexa::hardware::radio::V2_2
#define HX_NS_v23 vendor::corvexa::hardware::radio::V2_3
#define HX_NS_v24 vendor::corvexa::hardware::radio::V2_4
#define HX_NS_v25 vendor::corvexa::hardware::radio::V2_5
#define HX_NS_v26 vendor::corvexa::hardware::radio::V2_6
#define HX_NS_v27 vendor::corvexa::hardware::radio::V2_7
#define HX_NS_v28 vendor::corvexa::hardware::radio::V2_8
#define HX_NS_v29 vendor::corvexa::hardware::radio::V2_9

// Interface classes are declared with the interface kit; here only their names.
#define HX_INTERFACE_ROW(ns, Iface, Stem, package, OWN, CHAIN, Parent, digest) \
    namespace HX_CAT(HX_NS_, ns) {                                             \
    struct Iface;                                                              \
    }
#include <hx/radio/defs/IRadio.def>
#include <hx/radio/defs/IRadioIndication.def>
#include <hx/radio/defs/IRadioResponse.def>
#include <hx/radio/defs/shells.def>
#undef HX_INTERFACE_ROW

#define HX_TYPES_NO_IFACE(Name, kind)

namespace android::hardware::radio::V1_0 {
HX_TYPES_RADIO_1_0(HX_DEFINE_ENUM, HX_DEFINE_PLACEHOLDER, HX_TYPES_NO_IFACE)
HX_FIXED_RADIO_1_0(HX_DEFINE_FIXED)
HX_SHAPED_RADIO_1_0(HX_DEFINE_SHAPED)
}  // namespace android::hardware::radio::V1_0

namespace android::hardware::radio::V1_1 {
HX_TYPES_RADIO_1_1(HX_DEFINE_ENUM, HX_DEFINE_PLACEHOLDER, HX_TYPES_NO_IFACE)
HX_FIXED_RADIO_1_1(HX_DEFINE_FIXED)
HX_SHAPED_RADIO_1_1(HX_DEFINE_SHAPED)
}  // namespace android::hardware::radio::V1_1

namespace vendor::corvexa::hardware::radio::V2_0 {
HX_TYPES_VCVX_2_0(HX_DEFINE_ENUM, HX_DEFINE_PLACEHOLDER, HX_TYPES_NO_IFACE)
HX_FIXED_VCVX_2_0(HX_DEFINE_FIXED)
HX_SHAPED_VCVX_2_0(HX_DEFINE_SHAPED)
}  // namespace vendor::corvexa::hardware::radio::V2_0

namespace vendor::corvexa::hardware::radio::V2_5 {
HX_TYPES_VCVX_2_5(HX_DEFINE_ENUM, HX_DEFINE_PLACEHOLDER, HX_TYPES_NO_IFACE)
HX_FIXED_VCVX_2_5(HX_DEFINE_FIXED)
HX_SHAPED_VCVX_2_5(HX_DEFINE_SHAPED)
}  // namespace vendor::corvexa::hardware::radio::V2_5
