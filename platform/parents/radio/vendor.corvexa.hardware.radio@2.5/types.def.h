// Argument types of vendor.corvexa.hardware.radio@2.5 (::hx::v25), as data; one entry per line.
// See ../chains.h for how each list is expanded.
#pragma once

#define HX_TYPES_VCVX_2_5(ENUM, STRUCT, IFACE) \
  IFACE(ISubsidyLockResponse, SHELL) \
  IFACE(ISubsidyLockIndication, SHELL)

#define HX_FIXED_VCVX_2_5(F)

#define HX_SHAPED_VCVX_2_5(F)
