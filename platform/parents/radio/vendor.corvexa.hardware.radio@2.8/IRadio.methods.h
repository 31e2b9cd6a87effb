// IRadio methods declared by vendor.corvexa.hardware.radio@2.8, code 278.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_8_IRADIO(X, ns) \
  X(ns, 278, supplyDeviceNetworkDepersonalization, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string))
