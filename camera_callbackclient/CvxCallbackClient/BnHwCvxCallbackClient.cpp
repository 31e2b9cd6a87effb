// BnHwCvxCallbackClient: dispatch by transaction code, and the unmarshallers of the four
// methods.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxCallbackClient.h>

// The proxy of the buffer callbacks that arrive with setOutputSurfaces.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

#define HX_STEM CvxCallbackClient
#define HX_IFACE ICvxCallbackClient
HX_STUB_DEF(BnHwCvxCallbackClient, ICvxCallbackClient, CVX_PACKAGE, "ICvxCallbackClient",
            HX_CHAIN_ICVXCALLBACKCLIENT_1_0)
HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_STUB_STATIC_DEF)
#undef HX_STEM
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
