// Loading the library registers the stub and passthrough factories of its units, in link
// order; unloading removes them again, in the reverse order.
#include "unload_check.h"

namespace {

TEST(Unload, FactoriesComeAndGoWithTheLibrary) {
    hxtest::checkFactoriesComeAndGo(RADIO_LIBRARY, "vendor.corvexa.hardware.radio@2.9::",
                                    {"IImsRadioResponse", "IRadio", "IRadioIndication", "IRadioResponse"});
}

}  // namespace
