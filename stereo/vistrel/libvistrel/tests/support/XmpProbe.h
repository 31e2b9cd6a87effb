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

// The opening of a standard packet up to its description's attributes, the first of
// them xmp:Rating 3: the caller adds attributes, then "/>" or ">" and elements.
extern const char kRatedPacketHead[];
// What closes a packet whose description was opened with ">".
extern const char kPacketTail[];

// The name of namespace `i` of packet `packet` of the test stream `stream`: new to the
// process for every triple.
std::string newNamespace(const std::string& stream, int packet, int i);
// A standard packet (xmp:Rating 3, refocus JpsWidth `packet`) whose bag items declare
// `count` namespaces newNamespace(stream, packet, 0 ... count - 1), all under the prefix
// p (1,000 of them: about 53 KB).
std::string packetOfNewNamespaces(const std::string& stream, int packet, int count);

// The toolkit's own read of a property (a path of the toolkit) of a packet as it stands,
// without the library in between: through the process's toolkit, as an app calls it,
// within a start and stop of its own. "<absent>" when the packet does not parse or lacks
// the property.
std::string toolkitRead(const std::string& packet, const char* nameSpace, const std::string& path);

// The main copies of the toolkit that `threads` threads use while each holds a use of
// one at once, one a thread: the address of the copy's functions (null for a thread that
// got none).
std::vector<const void*> mainCopiesHeldAtOnce(int threads);

}  // namespace testing
}  // namespace stereo
