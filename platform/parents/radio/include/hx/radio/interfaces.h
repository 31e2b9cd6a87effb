// The interface classes of the parent radio packages (android.hardware.radio@1.0 and
// @1.1, the maker's @2.0 to @2.8), every version. Their proxies and stubs are declared
// per interface in IRadio.h, IRadioIndication.h, IRadioResponse.h and shells.h.
#pragma once

#include <hx/kit.h>
#include <hx/radio/types.h>

#define HX_INTERFACE_ROW HX_DECLARE_INTERFACE
#include <hx/radio/defs/IRadio.def>
#include <hx/radio/defs/IRadioIndication.def>
#include <hx/radio/defs/IRadioResponse.def>
#include <hx/radio/defs/shells.def>
#undef HX_INTERFACE_ROW

// The IMS response interface's chain starts with IRadioResponse 1.0 and 1.1: in those
// packages its methods are IRadioResponse's.
namespace android::hardware::radio::V1_0 {
typedef BpHwRadioResponse hx_bp_ImsRadioResponse;
typedef BnHwRadioResponse hx_bn_ImsRadioResponse;
}  // namespace android::hardware::radio::V1_0
namespace android::hardware::radio::V1_1 {
typedef BpHwRadioResponse hx_bp_ImsRadioResponse;
typedef BnHwRadioResponse hx_bn_ImsRadioResponse;
}  // namespace android::hardware::radio::V1_1
