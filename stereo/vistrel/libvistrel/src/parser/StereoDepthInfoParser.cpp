/*
 * Binds the fields of a StereoDepthInfo to metadata through three tables: simple properties, one
 * extended-packet buffer and customized payloads. Each constructor builds or takes the three
 * operators and hands them to build, which makes the item lists from the tables and attaches each
 * list to its collection in ParserCommon. readRecord and writeRecord walk the same three tables in
 * the same order, so each table entry is both read and written by its one binding. The stored
 * names XmpDepthWidth and XmpDepthHeight fill depthMapWidth and depthMapHeight, so the strings and
 * the field names differ.
 */
#include "parser/StereoDepthInfoParser.h"

#include "Namespaces.h"
#include "meta/MetaOperatorFactory.h"
#include "parser/TextForm.h"

namespace stereo {

namespace {

constexpr const char kTag[] = "Vistrel/StereoDepthInfoParser";
// The prefix of every simple value and of getSimpleValueInstance, so new items match the table's.
constexpr const char kPrefix[] = "CRefocus";

using Record = StereoDepthInfo;

// In the order the properties are stored.
const SimpleBinding<Record> kSimpleValues[] = {
    {ns::REFOCUS, kPrefix, "MetaBufferWidth", &Record::metaBufferWidth},
    {ns::REFOCUS, kPrefix, "MetaBufferHeight", &Record::metaBufferHeight},
    {ns::REFOCUS, kPrefix, "TouchCoordXLast", &Record::touchCoordXLast},
    {ns::REFOCUS, kPrefix, "TouchCoordYLast", &Record::touchCoordYLast},
    {ns::REFOCUS, kPrefix, "DepthOfFieldLast", &Record::depthOfFieldLast},
    {ns::REFOCUS, kPrefix, "DepthBufferWidth", &Record::depthBufferWidth},
    {ns::REFOCUS, kPrefix, "DepthBufferHeight", &Record::depthBufferHeight},
    {ns::REFOCUS, kPrefix, "XmpDepthWidth", &Record::depthMapWidth},
    {ns::REFOCUS, kPrefix, "XmpDepthHeight", &Record::depthMapHeight},
};

// build attaches this list to the extended collection, so the depth map is read from and written
// to the extended packet as a binary property of the GDepth schema.
const BufferBinding<Record> kBufferItems[] = {
    {ns::GDEPTH, "GDepth", "Data", &Record::depthMap},
};

// Payloads carry no namespace or prefix: the third field alone is the key under which each buffer
// sits in the customized map.
const BufferBinding<Record> kCustomizedItems[] = {
    {"", "", "DEPTHBF", &Record::depthBuffer},
    {"", "", "DEBUGBF", &Record::debugBuffer},
};

}  // namespace

// The customized operator gets INVALID_BUFFER in place of a packet and works on customizedMap
// alone.
StereoDepthInfoParser::StereoDepthInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                             CustomizedBufMap* customizedMap, StereoDepthInfo* info)
    : ParserCommon(kTag, "pStereoDepthInfo", CREATED_FROM_BUFFER), pStereoDepthInfo(info) {
    build(MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, standardXmp, nullptr),
          MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, extendedXmp, nullptr),
          MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::CUSTOMIZED_OPERATOR, INVALID_BUFFER,
                                                   customizedMap));
}

StereoDepthInfoParser::StereoDepthInfoParser(IMetaOperator* standardMetaOperator, IMetaOperator* extendedMetaOperator,
                                             IMetaOperator* customizedMetaOperator, StereoDepthInfo* info)
    : ParserCommon(kTag, "pStereoDepthInfo", CREATED_FROM_OPERATOR), pStereoDepthInfo(info) {
    build(standardMetaOperator, extendedMetaOperator, customizedMetaOperator);
}

// The lists must exist before they are attached: each collection field receives the list pointer
// as it is at that moment, so running the init calls after these assignments would leave the
// collections holding null lists.
void StereoDepthInfoParser::build(IMetaOperator* standard, IMetaOperator* extended, IMetaOperator* customized) {
    initSimpleValue();
    initBufferItem();
    initCustDataItem();
    collection(STANDARD).simpleValues = pListOfSimpleValue;
    collection(EXTENDED).bufferItems = pListOfBufferItem;
    collection(CUSTOMIZED).custDataItems = pListOfCustomDataItem;
    setOperator(STANDARD, standard);
    setOperator(EXTENDED, extended);
    setOperator(CUSTOMIZED, customized);
}

// Uses the same schema and prefix as the table's properties, so a caller sets only the name and
// the value.
SimpleItem* StereoDepthInfoParser::getSimpleValueInstance() {
    return newSimpleItem(DEST_STANDARD_XMP, ns::REFOCUS, kPrefix, "");
}

void StereoDepthInfoParser::initSimpleValue() {
    // The null check keeps a list already made, so a second call neither rebuilds nor replaces it.
    if (pListOfSimpleValue == nullptr) pListOfSimpleValue = makeSimpleItems(DEST_STANDARD_XMP, kSimpleValues);
}

void StereoDepthInfoParser::initBufferItem() {
    if (pListOfBufferItem == nullptr) pListOfBufferItem = makeBufferItems(DEST_EXTENDED_XMP, kBufferItems);
}

void StereoDepthInfoParser::initCustDataItem() {
    if (pListOfCustomDataItem == nullptr)
        pListOfCustomDataItem = makeBufferItems(DEST_STANDARD_XMP, kCustomizedItems);
}

void StereoDepthInfoParser::readRecord() {
    readSimpleValue();
    readBufferItem();
    readCustDataItem();
}

void StereoDepthInfoParser::writeRecord() {
    writeSimpleValue();
    writeBufferItem();
    writeCustDataItem();
}

void StereoDepthInfoParser::readSimpleValue() {
    // The same table that initSimpleValue made the list from is passed again, so the items and the
    // bindings line up entry by entry.
    if (listReady(pListOfSimpleValue, "<readSimpleValue> pListOfSimpleValue is empty, cannot read"))
        readSimpleItems(*pListOfSimpleValue, kSimpleValues, *pStereoDepthInfo);
}

void StereoDepthInfoParser::readBufferItem() {
    if (listReady(pListOfBufferItem, "<readBufferItem> pListOfBufferItem is empty, cannot read"))
        readBufferItems(*pListOfBufferItem, kBufferItems, *pStereoDepthInfo);
}

void StereoDepthInfoParser::readCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<readCustDataItem> pListOfCustomDataItem is empty, cannot read"))
        readBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pStereoDepthInfo);
}

void StereoDepthInfoParser::writeSimpleValue() {
    if (listReady(pListOfSimpleValue, "<writeSimpleValue> pListOfSimpleValue is empty, cannot write"))
        writeSimpleItems(*pListOfSimpleValue, kSimpleValues, *pStereoDepthInfo);
}

void StereoDepthInfoParser::writeBufferItem() {
    if (listReady(pListOfBufferItem, "<writeBufferItem> pListOfBufferItem is empty, cannot write"))
        writeBufferItems(*pListOfBufferItem, kBufferItems, *pStereoDepthInfo);
}

void StereoDepthInfoParser::writeCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<writeCustDataItem> pListOfCustomDataItem is empty, cannot write"))
        writeBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pStereoDepthInfo);
}

// Passes each buffer with its field name, so the dump can show all three beside the record.
void StereoDepthInfoParser::dumpValuesAndBuffers(const std::string& direction) {
    dumpRecord(*pStereoDepthInfo, "StereoDepthInfo", direction,
               {{"depthBuffer", pStereoDepthInfo->depthBuffer},
                {"depthMap", pStereoDepthInfo->depthMap},
                {"debugBuffer", pStereoDepthInfo->debugBuffer}});
}

// Buffers appear by size only, not by content, so the text stays short however large a depth map
// is.
std::string StereoDepthInfo::toString() const {
    return TextForm("StereoDepthInfo:")
        .line("metaBufferWidth  = ", metaBufferWidth)
        .line("metaBufferHeight = ", metaBufferHeight)
        .line("touchCoordXLast = ", touchCoordXLast)
        .line("touchCoordYLast = ", touchCoordYLast)
        .line("depthOfFieldLast = ", depthOfFieldLast)
        .line("depthBufferWidth = ", depthBufferWidth)
        .line("depthBufferHeight = ", depthBufferHeight)
        .line("depthMapWidth = ", depthMapWidth)
        .line("depthMapHeight = ", depthMapHeight)
        .line("depthBuffer length = ", depthBuffer.size)
        .line("depthMap length = ", depthMap.size)
        .line("debugBuffer length = ", debugBuffer.size)
        .str();
}

}  // namespace stereo
