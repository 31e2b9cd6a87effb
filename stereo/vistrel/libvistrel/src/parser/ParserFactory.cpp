#include "parser/ParserFactory.h"

#include "parser/GoogleStereoInfoParser.h"

namespace stereo {

namespace {

IParser* createGoogleStereoInfoParser(void* info, const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                      CustomizedBufMap*) {
    return new GoogleStereoInfoParser(standardXmp, extendedXmp, static_cast<GoogleStereoInfo*>(info));
}

}  // namespace

namespace parser_registry {
// Each parser takes its slot here as it joins the library.
std::atomic<ParserFactory::Creator> gCreators[ParserFactory::PARSER_TYPE_COUNT] = {
    createGoogleStereoInfoParser,  // GOOGLE_STEREO_INFO
    nullptr,                       // SEGMENT_MASK_INFO
    nullptr,                       // STEREO_BUFFER_INFO
    nullptr,                       // STEREO_CONFIG_INFO
    nullptr,                       // STEREO_DEPTH_INFO
    nullptr,                       // STEREO_CAPTURE_INFO
};
}  // namespace parser_registry

IParser* ParserFactory::getParserInstance(int type, void* info, const StereoBuffer& standardXmp,
                                          const StereoBuffer& extendedXmp, CustomizedBufMap* customizedMap) {
    if (type < 0 || type >= PARSER_TYPE_COUNT) return nullptr;
    const Creator create = parser_registry::gCreators[type].load();
    return create == nullptr ? nullptr : create(info, standardXmp, extendedXmp, customizedMap);
}

}  // namespace stereo
