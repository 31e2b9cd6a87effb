// IRadioResponse methods declared by android.hardware.radio@1.1, codes 130-135.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_RADIO_1_1_IRADIORESPONSE(X, ns) \
  X(ns, 130, setCarrierInfoForImsiEncryptionResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 131, setSimCardPowerResponse_1_1, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 132, startNetworkScanResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 133, stopNetworkScanResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 134, startKeepaliveResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r11::KeepaliveStatus)) \
  X(ns, 135, stopKeepaliveResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo))
