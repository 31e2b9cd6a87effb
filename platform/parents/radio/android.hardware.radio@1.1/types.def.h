// Argument types of android.hardware.radio@1.1 (::hx::r11), as data; one entry per line.
// See ../chains.h for how each list is expanded.
#pragma once

#define HX_TYPES_RADIO_1_1(ENUM, STRUCT, IFACE) \
  ENUM(CardPowerState) \
  STRUCT(ImsiEncryptionInfo) \
  STRUCT(KeepaliveRequest) \
  STRUCT(KeepaliveStatus) \
  STRUCT(NetworkScanRequest) \
  STRUCT(NetworkScanResult)

#define HX_FIXED_RADIO_1_1(F)

#define HX_SHAPED_RADIO_1_1(F)
