// Loading an interface library registers the stub and passthrough factories of its units,
// in link order; unloading removes them again, in the reverse order. The test program
// must not link the library, so that dlclose can unload it.
#pragma once

#include <hidl/Static.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace hxtest {

// The changes of a factory map to keys of `package` ("pkg@1.0::"), as "s IFoo" or "e IFoo".
template <typename Map>
std::vector<std::string> factoryChanges(Map& map, const std::string& package) {
    std::vector<std::string> out;
    for (const auto& e : map.takeJournal())
        if (e.key.compare(0, package.size(), package) == 0)
            out.push_back(std::string(1, e.op) + " " + e.key.substr(package.size()));
    return out;
}

// `units`: the interface names in the order the library's units are linked.
inline void checkFactoriesComeAndGo(const char* library, const std::string& package,
                                    const std::vector<std::string>& units) {
    using ::android::hardware::details::gBnConstructorMap;
    using ::android::hardware::details::gBsConstructorMap;
    gBnConstructorMap.setJournaling(true);
    gBsConstructorMap.setJournaling(true);
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    std::vector<std::string> loaded;
    for (const auto& u : units) {
        EXPECT_TRUE(gBnConstructorMap.contains(package + u)) << u;
        EXPECT_TRUE(gBsConstructorMap.contains(package + u)) << u;
        loaded.push_back("s " + u);
    }
    EXPECT_EQ(factoryChanges(gBnConstructorMap, package), loaded);
    EXPECT_EQ(factoryChanges(gBsConstructorMap, package), loaded);

    ASSERT_EQ(dlclose(handle), 0);
    EXPECT_EQ(dlopen(library, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    std::vector<std::string> unloaded;
    for (auto u = units.rbegin(); u != units.rend(); ++u) {
        EXPECT_FALSE(gBnConstructorMap.contains(package + *u)) << *u;
        EXPECT_FALSE(gBsConstructorMap.contains(package + *u)) << *u;
        unloaded.push_back("e " + *u);
    }
    EXPECT_EQ(factoryChanges(gBnConstructorMap, package), unloaded);
    EXPECT_EQ(factoryChanges(gBsConstructorMap, package), unloaded);
}

}  // namespace hxtest
