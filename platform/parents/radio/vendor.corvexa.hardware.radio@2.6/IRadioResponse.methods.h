// IRadioResponse methods declared by vendor.corvexa.hardware.radio@2.6, code 235.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_6_IRADIORESPONSE(X, ns) \
  X(ns, 235, setSmsFwkReadyRsp, ONEWAY, 1, (::hx::r10::RadioResponseInfo))
