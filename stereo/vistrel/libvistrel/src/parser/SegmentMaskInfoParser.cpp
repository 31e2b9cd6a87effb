/*
 * Binds the fields of a SegmentMaskInfo to metadata items through two tables. One maps the eight
 * size, reference-point and box fields to simple properties of the segment schema, and the other
 * maps the mask bytes to the "JPSMASK" payload. The constructor builds both item lists, attaches
 * them to the standard and customized collections and creates one operator each for the standard,
 * extended and customized sources. readRecord and writeRecord run the simple values first and the
 * payload second. Each step does nothing when its list was never built.
 */
#include "parser/SegmentMaskInfoParser.h"

#include "Namespaces.h"
#include "meta/MetaOperatorFactory.h"
#include "parser/TextForm.h"

namespace stereo {

namespace {

// The log tag this parser hands to ParserCommon.
constexpr const char kTag[] = "Vistrel/SegmentMaskInfoParser";
// Prefix of every simple property in the segment schema.
constexpr const char kPrefix[] = "CSegment";

using Record = SegmentMaskInfo;

// In the order the properties are stored.
const SimpleBinding<Record> kSimpleValues[] = {
    {ns::SEGMENT, kPrefix, "SegmentMaskWidth", &Record::maskWidth},
    {ns::SEGMENT, kPrefix, "SegmentMaskHeight", &Record::maskHeight},
    {ns::SEGMENT, kPrefix, "SegmentX", &Record::segmentX},
    {ns::SEGMENT, kPrefix, "SegmentY", &Record::segmentY},
    {ns::SEGMENT, kPrefix, "SegmentLeft", &Record::segmentLeft},
    {ns::SEGMENT, kPrefix, "SegmentTop", &Record::segmentTop},
    {ns::SEGMENT, kPrefix, "SegmentRight", &Record::segmentRight},
    {ns::SEGMENT, kPrefix, "SegmentBottom", &Record::segmentBottom},
};

// The stereo buffer's mask payload: a new segment mask replaces it.
const BufferBinding<Record> kCustomizedItems[] = {
    {"", "", "JPSMASK", &Record::maskBuffer},
};

}  // namespace

// Delegates with INVALID_BUFFER in place of the extended packet.
SegmentMaskInfoParser::SegmentMaskInfoParser(const StereoBuffer& standardXmp, CustomizedBufMap* customizedMap,
                                             SegmentMaskInfo* info)
    : SegmentMaskInfoParser(standardXmp, INVALID_BUFFER, customizedMap, info) {}

// Marked CREATED_FROM_BUFFER because it makes its operators itself from the buffers and map it is
// given.
SegmentMaskInfoParser::SegmentMaskInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                             CustomizedBufMap* customizedMap, SegmentMaskInfo* info)
    : ParserCommon(kTag, "pSegmentMaskInfo", CREATED_FROM_BUFFER), pSegmentMaskInfo(info) {
    // The lists must exist before the collections below copy their pointers; otherwise the
    // collections would hold null.
    initSimpleValue();
    initCustDataItem();
    // Only simple values are attached to the standard collection, and the extended collection gets
    // no item list here.
    collection(STANDARD).simpleValues = pListOfSimpleValue;
    setOperator(STANDARD, MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, standardXmp,
                                                                   nullptr));
    // No item of this parser belongs to the extended packet: its operator only answers
    // for the standard one (see XmpMetaOperator::pairWith).
    setOperator(EXTENDED, MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, extendedXmp,
                                                                   nullptr));
    // The mask payload item goes to the customized collection, read and written through the
    // operator over the map.
    collection(CUSTOMIZED).custDataItems = pListOfCustomDataItem;
    setOperator(CUSTOMIZED, MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::CUSTOMIZED_OPERATOR,
                                                                     INVALID_BUFFER, customizedMap));
}

// The caller fills in the name and value; the item is bound to the standard packet and the segment
// schema.
SimpleItem* SegmentMaskInfoParser::getSimpleValueInstance() {
    return newSimpleItem(DEST_STANDARD_XMP, ns::SEGMENT, kPrefix, "");
}

// Builds the list only once, so a second call keeps the existing items.
void SegmentMaskInfoParser::initSimpleValue() {
    if (pListOfSimpleValue == nullptr) pListOfSimpleValue = makeSimpleItems(DEST_STANDARD_XMP, kSimpleValues);
}

// Same guard for the payload list, which has one item, "JPSMASK".
void SegmentMaskInfoParser::initCustDataItem() {
    if (pListOfCustomDataItem == nullptr)
        pListOfCustomDataItem = makeBufferItems(DEST_STANDARD_XMP, kCustomizedItems);
}

// Properties are read before the payload.
void SegmentMaskInfoParser::readRecord() {
    readSimpleValue();
    readCustDataItem();
}

// Writes in the same order as reading.
void SegmentMaskInfoParser::writeRecord() {
    writeSimpleValue();
    writeCustDataItem();
}

// Copies each bound property's value into the record field named by its table entry.
void SegmentMaskInfoParser::readSimpleValue() {
    if (listReady(pListOfSimpleValue, "<readSimpleValue> pListOfSimpleValue is empty, cannot read"))
        readSimpleItems(*pListOfSimpleValue, kSimpleValues, *pSegmentMaskInfo);
}

// Fills maskBuffer from the "JPSMASK" payload when the list is ready.
void SegmentMaskInfoParser::readCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<readCustDataItem> pListOfCustomDataItem is empty, cannot read"))
        readBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pSegmentMaskInfo);
}

// Turns each bound record field back into its property's value.
void SegmentMaskInfoParser::writeSimpleValue() {
    if (listReady(pListOfSimpleValue, "<writeSimpleValue> pListOfSimpleValue is empty, cannot write"))
        writeSimpleItems(*pListOfSimpleValue, kSimpleValues, *pSegmentMaskInfo);
}

// Hands maskBuffer to the "JPSMASK" item for the customized operator to store.
void SegmentMaskInfoParser::writeCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<writeCustDataItem> pListOfCustomDataItem is empty, cannot write"))
        writeBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pSegmentMaskInfo);
}

// The mask bytes are passed as a named buffer so they can be dumped beside the record's text.
void SegmentMaskInfoParser::dumpValuesAndBuffers(const std::string& direction) {
    dumpRecord(*pSegmentMaskInfo, "SegmentMaskInfo", direction, {{"maskBuffer", pSegmentMaskInfo->maskBuffer}});
}

// Lists the scalar fields one per line; the mask appears only as its byte count.
std::string SegmentMaskInfo::toString() const {
    return TextForm("SegmentMaskInfo:")
        .line("maskWidth  = ", maskWidth)
        .line("maskHeight = ", maskHeight)
        .line("segmentX = ", segmentX)
        .line("segmentY = ", segmentY)
        .line("segmentLeft = ", segmentLeft)
        .line("segmentTop = ", segmentTop)
        .line("segmentRight = ", segmentRight)
        .line("segmentBottom = ", segmentBottom)
        .line("maskBuffer length = ", maskBuffer.size)
        .str();
}

}  // namespace stereo
