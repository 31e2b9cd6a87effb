// IRadio methods declared by vendor.corvexa.hardware.radio@2.3, codes 272-273.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_3_IRADIO(X, ns) \
  X(ns, 272, setWifiFlightModeEnabled, ONEWAY, 5, (int32_t, int32_t, ::android::hardware::hidl_string, int32_t, int32_t)) \
  X(ns, 273, setLocationInfoWlanMac, ONEWAY, 13, (int32_t, int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string))
