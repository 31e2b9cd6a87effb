// IRadioResponse methods declared by vendor.corvexa.hardware.radio@2.8, code 236.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_8_IRADIORESPONSE(X, ns) \
  X(ns, 236, supplyDeviceNetworkDepersonalizationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t))
