// XMP packets made for fixtures, straight through the toolkit.
#pragma once

#include <string>
#include <vector>

namespace stereo {
namespace testing {

// A simple property: namespace, its prefix, name and value.
struct XmpProp {
    const char* nameSpace;
    const char* prefix;
    const char* name;
    std::string value;
};

// A serialized packet holding the given properties, each namespace registered with its
// prefix.
std::string packetWith(const std::vector<XmpProp>& props);

}  // namespace testing
}  // namespace stereo
