// IRadio methods declared by vendor.corvexa.hardware.radio@2.9, code 279.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see platform/parents/radio/chains.h.
#pragma once

#define HX_VCVX_2_9_IRADIO(X, ns) \
  X(ns, 279, setupXcapUserAgentString, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string))
