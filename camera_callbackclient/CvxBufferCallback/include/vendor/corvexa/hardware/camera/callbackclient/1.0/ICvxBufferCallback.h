// ICvxBufferCallback of vendor.corvexa.hardware.camera.callbackclient@1.0: the buffer
// callback that a camera process hands to the process serving its callback client. Its
// holder dequeues, enqueues and cancels buffers and sets timestamps through it, naming
// the surface by a 32-bit identifier each time. Every method is two-way.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.methods.h>

#include <android/hardware/camera/common/1.0/types.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <camera_glue/Rows.h>
#include <hx/members.h>
#include <hx/unit.h>

#include <functional>
#include <string>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BpHwCvxBufferCallback;
struct BnHwCvxBufferCallback;
struct BsCvxBufferCallback;

struct ICvxBufferCallback : public ::android::hidl::base::V1_0::IBase {
    typedef ::android::hidl::base::V1_0::IBase hx_parent;

    // The results of dequeueBuffer: the buffer's handle lives only while the callback runs.
    typedef std::function<void(::android::hardware::camera::common::V1_0::Status status, uint64_t bufferId,
                               const ::android::hardware::hidl_handle& buffer, uint32_t extraValue)>
        dequeueBuffer_cb;

    HX_INTERFACE_MEMBERS(ICvxBufferCallback)

    HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_PURE)

#define HX_SELF ICvxBufferCallback
    HX_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF

    HX_SERVICE_MEMBERS(ICvxBufferCallback)
};

std::string toString(const ::android::sp<ICvxBufferCallback>& o);

HX_DECLARING_ALIASES(CvxBufferCallback)

namespace glue {
template <>
struct ProxyOf<ICvxBufferCallback> {
    typedef BpHwCvxBufferCallback type;
};
}  // namespace glue

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
