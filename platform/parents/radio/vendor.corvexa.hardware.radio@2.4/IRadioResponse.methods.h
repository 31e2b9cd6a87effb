// IRadioResponse methods declared by vendor.corvexa.hardware.radio@2.4, code 234.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_4_IRADIORESPONSE(X, ns) \
  X(ns, 234, setWifiPingResultResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo))
