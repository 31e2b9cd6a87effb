// BnHwCvxBufferCallback: dispatch by transaction code, and the unmarshallers of the four
// methods.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxBufferCallback.h>

namespace vendor::corvexa::hardware::camera::callbackclient::V1_0 {

#define HX_STEM CvxBufferCallback
#define HX_IFACE ICvxBufferCallback
HX_STUB_DEF(BnHwCvxBufferCallback, ICvxBufferCallback, CVX_PACKAGE, "ICvxBufferCallback",
            HX_CHAIN_ICVXBUFFERCALLBACK_1_0)
HX_CHAIN_ICVXBUFFERCALLBACK_1_0(CVX_X_STUB_STATIC_DEF)
#undef HX_STEM
#undef HX_IFACE

}  // namespace vendor::corvexa::hardware::camera::callbackclient::V1_0
