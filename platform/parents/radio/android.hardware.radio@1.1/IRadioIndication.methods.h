// IRadioIndication methods declared by android.hardware.radio@1.1, codes 46-48.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_RADIO_1_1_IRADIOINDICATION(X, ns) \
  X(ns, 46, carrierInfoForImsiEncryption, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 47, networkScanResult, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r11::NetworkScanResult)) \
  X(ns, 48, keepaliveStatus, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r11::KeepaliveStatus))
