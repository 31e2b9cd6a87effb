// IRadio methods declared by android.hardware.radio@1.1, codes 131-136.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_RADIO_1_1_IRADIO(X, ns) \
  X(ns, 131, setCarrierInfoForImsiEncryption, ONEWAY, 2, (int32_t, ::hx::r11::ImsiEncryptionInfo)) \
  X(ns, 132, setSimCardPower_1_1, ONEWAY, 2, (int32_t, ::hx::r11::CardPowerState)) \
  X(ns, 133, startNetworkScan, ONEWAY, 2, (int32_t, ::hx::r11::NetworkScanRequest)) \
  X(ns, 134, stopNetworkScan, ONEWAY, 1, (int32_t)) \
  X(ns, 135, startKeepalive, ONEWAY, 2, (int32_t, ::hx::r11::KeepaliveRequest)) \
  X(ns, 136, stopKeepalive, ONEWAY, 2, (int32_t, int32_t))
