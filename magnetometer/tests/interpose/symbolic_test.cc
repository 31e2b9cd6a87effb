// The library's own calls to generic names bind to its own definitions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using namespace velmor_test;

TEST(VelmorBinding, OwnCallsIgnoreGlobalInterposers) {
    void* interposer = dlopen(VELMOR_INTERPOSER_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(interposer, nullptr) << dlerror();
    auto calls = reinterpret_cast<int (*)()>(dlsym(interposer, "interposer_calls"));
    ASSERT_NE(calls, nullptr);
    // The interposer really is first in the global scope.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "dot"), dlsym(interposer, "dot"));

    LibInstance lib;
    lib.init();
    SyntheticDevice dev(kFieldA);
    Driver d(lib);
    const auto tumble = TumbleAttitudes(kFieldA);
    for (int k = 0; k < 40; ++k) {
        d.Feed(dev.At(tumble[k % 36], k));
        d.Orientation();
    }
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(d.Feed(dev.At(tumble[0], 40)).accuracy, 3);
    // The table also points at the library's own entry points.
    EXPECT_EQ(reinterpret_cast<void*>(lib.api().Calibrating), lib.symbol("VELMOR_Calibrating"));
}
