// Expansion of the camera method tables. A row is the interface kit's
//   X(ns, code, name, kind, arity, (T1, ..., Tn))
// (hx/rows.h); the camera rows differ from the radio ones in their result, which the
// argument types give (camera_glue/Calls.h): a Status, or void with a synchronous callback
// as the last argument. The macros that need the class being written read HX_STEM (e.g.
// CvxBufferCallback) and HX_IFACE (the interface class), which the expanding file defines
// first.
#pragma once

#include <camera_glue/Calls.h>
#include <hx/rows.h>

#define CVX_PACKAGE "vendor.corvexa.hardware.camera.callbackclient@1.0"
// The log tag of the unit being written.
#define CVX_TAG CVX_PACKAGE "::" HX_STR(HX_STEM)

#define CVX_GLUE ::vendor::corvexa::hardware::camera::callbackclient::V1_0::glue
#define CVX_RESULT(types) CVX_GLUE::Result<HX_TYPES(types)>
#define CVX_TRACE(name, side) "HIDL::" HX_STR(HX_IFACE) "::" #name "::" side

// --- declarations (inside a class body)

// Interface class: the method, pure virtual.
#define CVX_X_PURE(ns, code, name, kind, arity, types) virtual CVX_RESULT(types) name(HX_PARAMS(arity, types)) = 0;
// Proxy, passthrough wrapper, implementation: the method, overridden.
#define CVX_X_OVERRIDE(ns, code, name, kind, arity, types) CVX_RESULT(types) name(HX_PARAMS(arity, types)) override;
// Proxy: the marshaller (the stub's unmarshaller is the kit's HX_X_STUB_STATIC).
#define CVX_X_PROXY_STATIC(ns, code, name, kind, arity, types)                                       \
    static CVX_RESULT(types) _hidl_##name(::android::hardware::IInterface* _hidl_this,               \
                                          ::android::hardware::details::HidlInstrumentor* _hidl_this_instrumentor \
                                              HX_TAIL_PARAMS(arity, types));

// --- definitions (at namespace scope, in the namespace of the class)

// Proxy method: hands itself twice and the arguments to its marshaller.
#define CVX_X_PROXY_FORWARD(ns, code, name, kind, arity, types)       \
    CVX_RESULT(types) HX_BP::name(HX_PARAMS(arity, types)) {          \
        return HX_BP::_hidl_##name(this, this HX_TAIL_ARGS(arity));   \
    }

// Proxy marshaller.
#define CVX_X_PROXY_STATIC_DEF(ns, code, name, kind, arity, types)                                            \
    CVX_RESULT(types) HX_BP::_hidl_##name(::android::hardware::IInterface* _hidl_this,                       \
                                          ::android::hardware::details::HidlInstrumentor* HX_TAIL_PARAMS(arity, types)) { \
        return CVX_GLUE::proxyCall(_hidl_this, HX_IFACE::descriptor, code,                                    \
                                   CVX_TRACE(name, "client") HX_TAIL_ARGS(arity));                            \
    }

// Stub unmarshaller.
#define CVX_X_STUB_STATIC_DEF(ns, code, name, kind, arity, types)                                          \
    ::android::status_t HX_BN::_hidl_##name(::android::hidl::base::V1_0::BnHwBase* _hidl_this,            \
                                            const ::android::hardware::Parcel& _hidl_data,                \
                                            ::android::hardware::Parcel* _hidl_reply,                     \
                                            ::android::hardware::TransactCallback _hidl_cb) {             \
        return CVX_GLUE::stubCall(_hidl_this, _hidl_data, _hidl_reply, _hidl_cb, HX_IFACE::descriptor,    \
                                  CVX_TRACE(name, "server"), CVX_TAG, #name, &HX_IFACE::name);            \
    }

// Passthrough method (HX_BS names the wrapper): the implementation, on the caller's thread.
#define CVX_X_PASSTHROUGH(ns, code, name, kind, arity, types)                                              \
    CVX_RESULT(types) HX_BS::name(HX_PARAMS(arity, types)) {                                               \
        return CVX_GLUE::passthroughCall(impl, CVX_TRACE(name, "passthrough"), CVX_TAG,                    \
                                         &HX_IFACE::name HX_TAIL_ARGS(arity));                             \
    }

// In the body of a passthrough wrapper: addOnewayTask, setHALInstrumentation and the other
// base-interface methods (isRemote is the interface class's). The class declares `impl`
// and `onewayQueue`; HX_PASSTHROUGH_DEF defines them all.
#define CVX_PASSTHROUGH_MEMBERS                                                      \
    ::android::hardware::Return<void> addOnewayTask(std::function<void()> task);    \
    ::android::hardware::Return<void> setHALInstrumentation() override;             \
    HX_BASE_METHODS()
