// BpHwCvxCallbackClient: the proxy's members and the marshallers of the four methods.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxCallbackClient.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

HX_PROXY_DEF(BpHwCvxCallbackClient, ICvxCallbackClient, CVX_PACKAGE, "ICvxCallbackClient", deathRecipientsLock)

#define HX_STEM CvxCallbackClient
#define HX_IFACE ICvxCallbackClient
HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_PROXY_FORWARD)
HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_PROXY_STATIC_DEF)
#undef HX_STEM
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
