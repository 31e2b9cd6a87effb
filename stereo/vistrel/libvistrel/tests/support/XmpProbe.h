// XMP packets made for fixtures, straight through the toolkit, and the toolkit's own read
// of a packet.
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

// The toolkit's own read of a property (a path of the toolkit) of a packet as it stands,
// without the library in between: through the process's toolkit, as an app calls it,
// within a start and stop of its own. "<absent>" when the packet does not parse or lacks
// the property.
std::string toolkitRead(const std::string& packet, const char* nameSpace, const std::string& path);

}  // namespace testing
}  // namespace stereo
