/*
 * Binds a StereoBufferInfo to two customized payloads, "JPSDATA" for the JPS bytes and "JPSMASK"
 * for the mask. Both constructors go through build, which makes the payload list and attaches it
 * and the given operator to the customized collection. That is the only collection this parser
 * fills. One constructor makes its own operator from the payload map. The other uses an operator
 * supplied by the caller, as a parent parser does when several parsers share operators.
 */
#include "parser/StereoBufferInfoParser.h"

#include "meta/MetaOperatorFactory.h"
#include "parser/TextForm.h"

namespace stereo {

namespace {

// Log tag passed to ParserCommon.
constexpr const char kTag[] = "Vistrel/StereoBufferInfoParser";

using Record = StereoBufferInfo;

// Payload names with their record fields; the namespace and prefix are empty because payloads have
// none.
const BufferBinding<Record> kCustomizedItems[] = {
    {"", "", "JPSDATA", &Record::jpsBuffer},
    {"", "", "JPSMASK", &Record::maskBuffer},
};

}  // namespace

// CREATED_FROM_BUFFER: the operator is made here from the map.
StereoBufferInfoParser::StereoBufferInfoParser(CustomizedBufMap* customizedMap, StereoBufferInfo* info)
    : ParserCommon(kTag, "pStereoBufferInfo", CREATED_FROM_BUFFER), pStereoBufferInfo(info) {
    build(MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::CUSTOMIZED_OPERATOR, INVALID_BUFFER,
                                                   customizedMap));
}

// CREATED_FROM_OPERATOR: the supplied operator is used as it is.
StereoBufferInfoParser::StereoBufferInfoParser(IMetaOperator* customizedMetaOperator, StereoBufferInfo* info)
    : ParserCommon(kTag, "pStereoBufferInfo", CREATED_FROM_OPERATOR), pStereoBufferInfo(info) {
    build(customizedMetaOperator);
}

// The list is made before it is attached, so the collection never copies a null pointer from a
// first call.
void StereoBufferInfoParser::build(IMetaOperator* customized) {
    initCustDataItem();
    collection(CUSTOMIZED).custDataItems = pListOfCustomDataItem;
    setOperator(CUSTOMIZED, customized);
}

// Builds the two payload items only once.
void StereoBufferInfoParser::initCustDataItem() {
    if (pListOfCustomDataItem == nullptr)
        pListOfCustomDataItem = makeBufferItems(DEST_STANDARD_XMP, kCustomizedItems);
}

// Fills jpsBuffer and maskBuffer from their payloads.
void StereoBufferInfoParser::readCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<readCustDataItem> pListOfCustomDataItem is empty, cannot read"))
        readBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pStereoBufferInfo);
}

// Hands both buffers to their payload items for writing.
void StereoBufferInfoParser::writeCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<writeCustDataItem> pListOfCustomDataItem is empty, cannot wite"))
        writeBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pStereoBufferInfo);
}

// Dumps the record with both buffers named for the dump.
void StereoBufferInfoParser::dumpValuesAndBuffers(const std::string& direction) {
    dumpRecord(*pStereoBufferInfo, "StereoBufferInfo", direction,
               {{"maskBuffer", pStereoBufferInfo->maskBuffer}, {"jpsBuffer", pStereoBufferInfo->jpsBuffer}});
}

// Only the byte counts of the two buffers are printed.
std::string StereoBufferInfo::toString() const {
    return TextForm("StereoBufferInfo:")
        .line("jpsBuffer length = ", jpsBuffer.size)
        .line("maskBuffer length = ", maskBuffer.size)
        .str();
}

}  // namespace stereo
