// ICvxBufferCallback methods declared by vendor.corvexa.hardware.camera.callbackclient@1.0,
// codes 1 to 4, all two-way. One row per line, in code order:
// X(ns, code, name, kind, arity, (argument types)); see camera_glue/Rows.h.
#pragma once

#define HX_CAMERA_CALLBACKCLIENT_1_0_ICVXBUFFERCALLBACK(X, ns) \
  X(ns, 1, dequeueBuffer, TWOWAY, 2, (int32_t, ns::ICvxBufferCallback::dequeueBuffer_cb)) \
  X(ns, 2, enqueueBuffer, TWOWAY, 2, (int32_t, uint64_t)) \
  X(ns, 3, cancelBuffer,  TWOWAY, 2, (int32_t, uint64_t)) \
  X(ns, 4, setTimestamp,  TWOWAY, 2, (int32_t, int64_t))

#define HX_CHAIN_ICVXBUFFERCALLBACK_1_0(X) \
    HX_CAMERA_CALLBACKCLIENT_1_0_ICVXBUFFERCALLBACK(X, ::vendor::corvexa::hardware::camera::callbackclient::V1_0)
