// Loading the library registers the stub and passthrough factories of its two units, the
// buffer callback's first; unloading removes them again, the callback client's first.
#include "unload_check.h"

namespace {

TEST(Unload, FactoriesComeAndGoWithTheLibrary) {
    hxtest::checkFactoriesComeAndGo(CAMERA_LIBRARY, "vendor.corvexa.hardware.camera.callbackclient@1.0::",
                                    {"ICvxBufferCallback", "ICvxCallbackClient"});
}

}  // namespace
