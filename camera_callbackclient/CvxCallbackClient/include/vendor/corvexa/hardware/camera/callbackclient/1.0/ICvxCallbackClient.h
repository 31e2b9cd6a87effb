// ICvxCallbackClient of vendor.corvexa.hardware.camera.callbackclient@1.0: served by one
// camera process for another, which asks whether a callback client exists, creates and
// destroys one, and hands one its output surfaces together with its own
// ICvxBufferCallback. Every method is two-way and answers with the camera Status.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.methods.h>

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <camera_glue/Rows.h>
#include <hx/members.h>
#include <hx/unit.h>

#include <string>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

struct BpHwCvxCallbackClient;
struct BnHwCvxCallbackClient;
struct BsCvxCallbackClient;

struct ICvxCallbackClient : public ::android::hidl::base::V1_0::IBase {
    typedef ::android::hidl::base::V1_0::IBase hx_parent;

    HX_INTERFACE_MEMBERS(ICvxCallbackClient)

    HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_PURE)

#define HX_SELF ICvxCallbackClient
    HX_X_CAST_FROM_DECL(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)
#undef HX_SELF

    HX_SERVICE_MEMBERS(ICvxCallbackClient)
};

std::string toString(const ::android::sp<ICvxCallbackClient>& o);

HX_DECLARING_ALIASES(CvxCallbackClient)

namespace glue {
template <>
struct ProxyOf<ICvxCallbackClient> {
    typedef BpHwCvxCallbackClient type;
};
}  // namespace glue

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
