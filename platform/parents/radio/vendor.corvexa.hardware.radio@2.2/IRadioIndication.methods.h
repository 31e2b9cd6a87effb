// IRadioIndication methods declared by vendor.corvexa.hardware.radio@2.2, code 114.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_2_IRADIOINDICATION(X, ns) \
  X(ns, 114, onCardDetectedInd, ONEWAY, 1, (::hx::r10::RadioIndicationType))
