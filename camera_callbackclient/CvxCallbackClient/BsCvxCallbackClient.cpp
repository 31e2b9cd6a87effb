// BsCvxCallbackClient: the wrapper's construction, its base-interface methods and its four
// methods.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BsCvxCallbackClient.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

#define HX_STEM CvxCallbackClient
#define HX_IFACE ICvxCallbackClient
#define HX_BS BsCvxCallbackClient
HX_PASSTHROUGH_DEF(BsCvxCallbackClient, ICvxCallbackClient, CVX_PACKAGE, "ICvxCallbackClient", CVX_TAG)
HX_CHAIN_ICVXCALLBACKCLIENT_1_0(CVX_X_PASSTHROUGH)
#undef HX_STEM
#undef HX_IFACE
#undef HX_BS

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
