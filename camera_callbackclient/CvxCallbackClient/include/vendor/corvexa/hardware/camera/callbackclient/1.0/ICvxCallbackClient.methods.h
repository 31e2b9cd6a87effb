// ICvxCallbackClient methods declared by vendor.corvexa.hardware.camera.callbackclient@1.0,
// codes 1 to 4, all two-way. One row per line, in code order:
// X(ns, code, name, kind, arity, (argument types)); see camera_glue/Rows.h.
#pragma once

#define HX_CAMERA_CALLBACKCLIENT_1_0_ICVXCALLBACKCLIENT(X, ns) \
  X(ns, 1, existCallbackClient,   TWOWAY, 0, ()) \
  X(ns, 2, createCallbackClient,  TWOWAY, 1, (int64_t)) \
  X(ns, 3, setOutputSurfaces,     TWOWAY, 3, (int64_t, ::android::sp<ns::ICvxBufferCallback>, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 4, destroyCallbackClient, TWOWAY, 1, (int64_t))

#define HX_CHAIN_ICVXCALLBACKCLIENT_1_0(X) \
    HX_CAMERA_CALLBACKCLIENT_1_0_ICVXCALLBACKCLIENT(X, ::vendor::corvexa::hardware::camera::callbackclient::V1_0)
