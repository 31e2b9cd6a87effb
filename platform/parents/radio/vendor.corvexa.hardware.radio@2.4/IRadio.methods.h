// IRadio methods declared by vendor.corvexa.hardware.radio@2.4, code 274.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_4_IRADIO(X, ns) \
  X(ns, 274, setWifiPingResult, ONEWAY, 5, (int32_t, int32_t, int32_t, int32_t, int32_t))
