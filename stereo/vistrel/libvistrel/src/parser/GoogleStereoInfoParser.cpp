/*
 * Binds the fields of a GoogleStereoInfo to XMP properties through two tables and runs them
 * through the read, write and serialize sequences of ParserCommon. The simple values are items of
 * the STANDARD collection and the two images are items of the EXTENDED collection. Both item lists
 * are built from the tables and owned by the parser. The two constructors differ only in who owns
 * the operators: those made here from buffers are deleted with the parser, while those passed in
 * are not. ParserCommon calls readRecord and writeRecord, which copy the simple values first and
 * then the buffers.
 */
#include "parser/GoogleStereoInfoParser.h"

#include "GoogleStereoInfo.h"
#include "Namespaces.h"
#include "meta/MetaOperatorFactory.h"
#include "parser/TextForm.h"

namespace stereo {

namespace {

constexpr const char kTag[] = "Vistrel/GoogleStereoInfoParser";

using Record = GoogleStereoInfo;

// In the order the properties are stored.
const SimpleBinding<Record> kSimpleValues[] = {
    {ns::GFOCUS, "GFocus", "BlurAtInfinity", &Record::focusBlurAtInfinity},
    {ns::GFOCUS, "GFocus", "FocalDistance", &Record::focusFocalDistance},
    {ns::GFOCUS, "GFocus", "FocalPointX", &Record::focusFocalPointX},
    {ns::GFOCUS, "GFocus", "FocalPointY", &Record::focusFocalPointY},
    {ns::GIMAGE, "GImage", "Mime", &Record::imageMime},
    {ns::GDEPTH, "GDepth", "Format", &Record::depthFormat},
    {ns::GDEPTH, "GDepth", "Near", &Record::depthNear},
    {ns::GDEPTH, "GDepth", "Far", &Record::depthFar},
    {ns::GDEPTH, "GDepth", "Mime", &Record::depthMime},
};

// Items are matched to fields by prefix plus name, so GImage:Data and GDepth:Data, like the two
// Mime properties above, go to different fields.
const BufferBinding<Record> kBufferItems[] = {
    {ns::GIMAGE, "GImage", "Data", &Record::clearImage},
    {ns::GDEPTH, "GDepth", "Data", &Record::depthMap},
};

}  // namespace

// CREATED_FROM_BUFFER makes the destructor delete the two operators built here from the packets.
GoogleStereoInfoParser::GoogleStereoInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                               GoogleStereoInfo* info)
    : ParserCommon(kTag, "pGoogleStereoInfo", CREATED_FROM_BUFFER), pGoogleStereoInfo(info) {
    build(MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, standardXmp, nullptr),
          MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, extendedXmp, nullptr));
}

// CREATED_FROM_OPERATOR leaves the operators to the caller; they must outlive the parser.
GoogleStereoInfoParser::GoogleStereoInfoParser(IMetaOperator* standardMetaOperator,
                                               IMetaOperator* extendedMetaOperator, GoogleStereoInfo* info)
    : ParserCommon(kTag, "pGoogleStereoInfo", CREATED_FROM_OPERATOR), pGoogleStereoInfo(info) {
    build(standardMetaOperator, extendedMetaOperator);
}

// The lists are built before the collections take them and before the operators are set, so
// setData hands each operator a collection that already holds its items. Only the second
// setOperator call can pair the two XMP operators, since the extended slot is still empty during
// the first.
void GoogleStereoInfoParser::build(IMetaOperator* standard, IMetaOperator* extended) {
    initSimpleValue();
    initBufferItem();
    collection(STANDARD).simpleValues = pListOfSimpleValue;
    collection(EXTENDED).bufferItems = pListOfBufferItem;
    setOperator(STANDARD, standard);
    setOperator(EXTENDED, extended);
}

SimpleItem* GoogleStereoInfoParser::getSimpleValueInstance() {
    // The item goes into no list here, so it is not among the items this parser reads, writes or
    // frees.
    return newSimpleItem(DEST_STANDARD_XMP, "", "", "");
}

BufferItem* GoogleStereoInfoParser::getBufferItemInstance() { return newBufferItem(DEST_EXTENDED_XMP, "", "", ""); }

void GoogleStereoInfoParser::initSimpleValue() {
    // Builds the list only once; later calls keep the list the collection already points to.
    if (pListOfSimpleValue == nullptr) pListOfSimpleValue = makeSimpleItems(DEST_STANDARD_XMP, kSimpleValues);
}

void GoogleStereoInfoParser::initBufferItem() {
    if (pListOfBufferItem == nullptr) pListOfBufferItem = makeBufferItems(DEST_EXTENDED_XMP, kBufferItems);
}

void GoogleStereoInfoParser::readRecord() {
    // Simple values first, then buffers, the order ParserCommon documents for readRecord.
    readSimpleValue();
    readBufferItem();
}

void GoogleStereoInfoParser::writeRecord() {
    writeSimpleValue();
    writeBufferItem();
}

void GoogleStereoInfoParser::readSimpleValue() {
    // An empty or missing list is logged and skipped, leaving the record untouched.
    if (listReady(pListOfSimpleValue, "<readSimpleValue> pListOfSimpleValue is empty, cannot read"))
        readSimpleItems(*pListOfSimpleValue, kSimpleValues, *pGoogleStereoInfo);
}

void GoogleStereoInfoParser::readBufferItem() {
    if (listReady(pListOfBufferItem, "<readBufferItem> pListOfBufferItem is empty, cannot read"))
        readBufferItems(*pListOfBufferItem, kBufferItems, *pGoogleStereoInfo);
}

void GoogleStereoInfoParser::writeSimpleValue() {
    if (listReady(pListOfSimpleValue, "<writeSimpleValue> pListOfSimpleValue is empty, cannot write"))
        writeSimpleItems(*pListOfSimpleValue, kSimpleValues, *pGoogleStereoInfo);
}

void GoogleStereoInfoParser::writeBufferItem() {
    if (listReady(pListOfBufferItem, "<writeBufferItem> pListOfBufferItem is empty, cannot write"))
        writeBufferItems(*pListOfBufferItem, kBufferItems, *pGoogleStereoInfo);
}

void GoogleStereoInfoParser::dumpValuesAndBuffers(const std::string& direction) {
    // Writes files only when buffer dumps are enabled. Each non-empty image becomes
    // GoogleStereoInfo_<field>_<direction>.raw next to the text form.
    dumpRecord(*pGoogleStereoInfo, "GoogleStereoInfo", direction,
               {{"clearImage", pGoogleStereoInfo->clearImage}, {"depthMap", pGoogleStereoInfo->depthMap}});
}

std::string GoogleStereoInfo::toString() const {
    // Images appear only by their byte count, so the text dump stays small whatever the buffers
    // hold.
    return TextForm("GoogleStereoInfo:", 15)
        .line("focusBlurAtInfinity = ", focusBlurAtInfinity)
        .line("focusFocalDistance = ", focusFocalDistance)
        .line("focusFocalPointX = ", focusFocalPointX)
        .line("focusFocalPointY = ", focusFocalPointY)
        .line("imageMime = ", imageMime)
        .line("depthFormat = ", depthFormat)
        .line("depthNear = ", depthNear)
        .line("depthFar = ", depthFar)
        .line("depthMime = ", depthMime)
        .line("clearImage length = ", clearImage.size)
        .line("depthMap length = ", depthMap.size)
        .str();
}

}  // namespace stereo
