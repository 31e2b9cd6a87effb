// IRadio methods declared by vendor.corvexa.hardware.radio@2.5, codes 275-276.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_VCVX_2_5_IRADIO(X, ns) \
  X(ns, 275, setResponseFunctionsSubsidyLock, ONEWAY_CB, 2, (::android::sp<::hx::v25::ISubsidyLockResponse>, ::android::sp<::hx::v25::ISubsidyLockIndication>)) \
  X(ns, 276, sendSubsidyLockRequest, ONEWAY, 3, (int32_t, int32_t, ::android::hardware::hidl_vec<uint8_t>))
