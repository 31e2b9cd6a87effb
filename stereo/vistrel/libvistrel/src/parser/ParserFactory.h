// Makes the parser of a record kind from its numeric type.
#pragma once

#include <atomic>

#include "pack/PackInfo.h"
#include "parser/IParser.h"

namespace stereo {

class ParserFactory {
public:
    enum : int {
        GOOGLE_STEREO_INFO = 0,
        SEGMENT_MASK_INFO = 1,
        STEREO_BUFFER_INFO = 2,
        STEREO_CONFIG_INFO = 3,
        STEREO_DEPTH_INFO = 4,
        STEREO_CAPTURE_INFO = 5,
        PARSER_TYPE_COUNT = 6,
    };

    // Makes a parser of one type over a record (`info`, of the type's record class) and
    // the photo's metadata.
    using Creator = IParser* (*)(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                 CustomizedBufMap* customizedMap);

    // A new parser owned by the caller, or null for a type without a parser.
    static IParser* getParserInstance(int type, void* info, const StereoBuffer& standardXmp,
                                      const StereoBuffer& extendedXmp, CustomizedBufMap* customizedMap);
};

namespace parser_registry {
// The creator of each type, indexed by type; an empty slot has no parser.
extern std::atomic<ParserFactory::Creator> gCreators[ParserFactory::PARSER_TYPE_COUNT];
}  // namespace parser_registry

}  // namespace stereo
