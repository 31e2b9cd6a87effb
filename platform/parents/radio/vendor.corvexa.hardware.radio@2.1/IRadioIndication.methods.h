// IRadioIndication methods declared by vendor.corvexa.hardware.radio@2.1, code 113.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_1_IRADIOINDICATION(X, ns) \
  X(ns, 113, onTxPowerIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>))
