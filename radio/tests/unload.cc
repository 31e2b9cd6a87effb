// Loading the library registers the stub and passthrough factories of its units, in
// link order; unloading removes them again, in the reverse order. The program does not
// link the library, so dlclose can unload it.
#include <hidl/Static.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using android::hardware::details::gBnConstructorMap;
using android::hardware::details::gBsConstructorMap;

const std::string kPackage = "vendor.corvexa.hardware.radio@2.9::";

// The changes of the map to keys of this package, as "s IRadio" or "e IRadio".
template <typename Map>
std::vector<std::string> changes(Map& map) {
    std::vector<std::string> out;
    for (const auto& e : map.takeJournal())
        if (e.key.compare(0, kPackage.size(), kPackage) == 0)
            out.push_back(std::string(1, e.op) + " " + e.key.substr(kPackage.size()));
    return out;
}

TEST(Unload, FactoriesComeAndGoWithTheLibrary) {
    // The library's units in link order, which is the order of their static constructors.
    const std::vector<std::string> units = {"IImsRadioResponse", "IRadio", "IRadioIndication", "IRadioResponse"};
    gBnConstructorMap.setJournaling(true);
    gBsConstructorMap.setJournaling(true);
    void* library = dlopen(RADIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    std::vector<std::string> loaded;
    for (const auto& u : units) {
        EXPECT_TRUE(gBnConstructorMap.contains(kPackage + u)) << u;
        EXPECT_TRUE(gBsConstructorMap.contains(kPackage + u)) << u;
        loaded.push_back("s " + u);
    }
    EXPECT_EQ(changes(gBnConstructorMap), loaded);
    EXPECT_EQ(changes(gBsConstructorMap), loaded);

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(RADIO_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    std::vector<std::string> unloaded;
    for (auto u = units.rbegin(); u != units.rend(); ++u) {
        EXPECT_FALSE(gBnConstructorMap.contains(kPackage + *u)) << *u;
        EXPECT_FALSE(gBsConstructorMap.contains(kPackage + *u)) << *u;
        unloaded.push_back("e " + *u);
    }
    EXPECT_EQ(changes(gBnConstructorMap), unloaded);
    EXPECT_EQ(changes(gBsConstructorMap), unloaded);
}

}  // namespace
