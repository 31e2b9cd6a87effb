// IImsRadioResponse methods declared by vendor.corvexa.hardware.radio@2.9, code 184.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see platform/parents/radio/chains.h.
#pragma once

#define HX_VCVX_2_9_IIMSRADIORESPONSE(X, ns) \
  X(ns, 184, setupXcapUserAgentStringResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo))
