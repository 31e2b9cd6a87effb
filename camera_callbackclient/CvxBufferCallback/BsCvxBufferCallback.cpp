// BsCvxBufferCallback: the wrapper's construction, its base-interface methods and its four
// methods.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BsCvxBufferCallback.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

#define HX_STEM CvxBufferCallback
#define HX_IFACE ICvxBufferCallback
#define HX_BS BsCvxBufferCallback
HX_PASSTHROUGH_DEF(BsCvxBufferCallback, ICvxBufferCallback, CVX_PACKAGE, "ICvxBufferCallback", CVX_TAG)
HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_PASSTHROUGH)
#undef HX_STEM
#undef HX_IFACE
#undef HX_BS

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
