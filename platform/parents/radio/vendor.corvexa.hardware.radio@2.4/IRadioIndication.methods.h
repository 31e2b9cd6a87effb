// IRadioIndication methods declared by vendor.corvexa.hardware.radio@2.4, code 115.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_4_IRADIOINDICATION(X, ns) \
  X(ns, 115, onWifiPingRequest, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>))
