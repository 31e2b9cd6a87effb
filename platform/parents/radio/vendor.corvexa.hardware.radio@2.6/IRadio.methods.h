// IRadio methods declared by vendor.corvexa.hardware.radio@2.6, code 277.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_6_IRADIO(X, ns) \
  X(ns, 277, setSmsFwkReady, ONEWAY, 1, (int32_t))
