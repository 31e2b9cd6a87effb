// BpHwCvxBufferCallback: the proxy's members and the marshallers of the four methods.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

HX_PROXY_DEF(BpHwCvxBufferCallback, ICvxBufferCallback, CVX_PACKAGE, "ICvxBufferCallback", deathRecipientsLock)

#define HX_STEM CvxBufferCallback
#define HX_IFACE ICvxBufferCallback
HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_PROXY_FORWARD)
HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_PROXY_STATIC_DEF)
#undef HX_STEM
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
