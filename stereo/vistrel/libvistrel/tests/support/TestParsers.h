// Parsers for tests of the accessor, plugged into every slot of the factory while a
// ScopedTestParsers lives. They follow the library's parser contract: read() fills the
// record from the photo's metadata, write() stores the scripted payloads into the
// photo's customized map (making a map of its own when the photo had none), and
// serialize() hands back the scripted packets and the map.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestingHooks.h"
#include "pack/PackInfo.h"

namespace stereo {
namespace testing {

struct ParserScript {
    // Payloads write() stores under their tags.
    std::map<std::string, std::vector<uint8_t>> payloads;
    // Packets serialize() returns; when `keepStandard` is set the photo's own standard
    // packet is returned instead of `standardXmp`.
    bool keepStandard = true;
    std::string standardXmp;
    std::string extendedXmp;
};

class ScopedTestParsers {
public:
    ScopedTestParsers();
    ~ScopedTestParsers();
    ParserScript& script() { return mScript; }
    // What the last read() saw: the photo's standard and extended packets.
    static std::string lastStandard();
    static std::string lastExtended();
    static int reads();

private:
    ParserScript mScript;
    std::vector<std::unique_ptr<ScopedParserCreator>> mCreators;
};

}  // namespace testing
}  // namespace stereo
