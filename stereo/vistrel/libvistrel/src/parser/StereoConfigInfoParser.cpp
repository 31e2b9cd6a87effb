/*
 * Binds a StereoConfigInfo to several kinds of metadata item. The scalar fields become simple
 * properties of the refocus schema in the standard packet. The faces and focus box become struct
 * items there too: FACE_SLOT_COUNT face structures plus one focus structure. The LDC data and
 * clear image are stored as the "LDCDATA" and "CLRIMAG" payloads, with base64 copies in the
 * extended packet that are only read as a fallback. read parses the standard packet and the
 * payloads, reads the record, and parses the extended packet only if either buffer is still empty.
 * writeRecord writes the simple values, then the structures, then the payloads, and never the
 * extended copies.
 */
#include "parser/StereoConfigInfoParser.h"

#include <algorithm>
#include <iterator>

#include "Namespaces.h"
#include "meta/MetaOperatorFactory.h"
#include "parser/TextForm.h"
#include "util/NumberText.h"

namespace stereo {

namespace {

// Log tag passed to ParserCommon.
constexpr const char kTag[] = "Vistrel/StereoConfigInfoParser";
// Prefix of the refocus properties and of the face and focus structures.
constexpr const char kPrefix[] = "CRefocus";
// The face and focus fields live in namespaces whose URIs are the bare prefixes.
constexpr const char* kFaceNameSpace = ns::FACE;
// Prefix of the fields inside each face structure.
constexpr const char kFacePrefix[] = "FD";
constexpr const char* kFocusNameSpace = ns::FOCUS;
// Prefix of the fields inside the focus structure.
constexpr const char kFocusPrefix[] = "FOC";
// Base of the face structure names; the slot number is appended.
constexpr const char kFaceStructBase[] = "FDInfo";
// Name of the one focus structure.
constexpr const char kFocusStruct[] = "FocusInfo";

using Record = StereoConfigInfo;

// In the order the properties are stored ("MacDac" is the property of maxDac).
const SimpleBinding<Record> kSimpleValues[] = {
    {ns::REFOCUS, kPrefix, "JpsWidth", &Record::jpsWidth},
    {ns::REFOCUS, kPrefix, "JpsHeight", &Record::jpsHeight},
    {ns::REFOCUS, kPrefix, "MaskWidth", &Record::maskWidth},
    {ns::REFOCUS, kPrefix, "MaskHeight", &Record::maskHeight},
    {ns::REFOCUS, kPrefix, "PosX", &Record::posX},
    {ns::REFOCUS, kPrefix, "PosY", &Record::posY},
    {ns::REFOCUS, kPrefix, "ViewWidth", &Record::viewWidth},
    {ns::REFOCUS, kPrefix, "ViewHeight", &Record::viewHeight},
    {ns::REFOCUS, kPrefix, "Orientation", &Record::imageOrientation},
    {ns::REFOCUS, kPrefix, "DepthRotation", &Record::depthOrientation},
    {ns::REFOCUS, kPrefix, "MainCamPos", &Record::mainCamPos},
    {ns::REFOCUS, kPrefix, "TouchCoordX1st", &Record::touchCoordX1st},
    {ns::REFOCUS, kPrefix, "TouchCoordY1st", &Record::touchCoordY1st},
    {ns::REFOCUS, kPrefix, "FaceCount", &Record::faceCount},
    {ns::REFOCUS, kPrefix, "DOF", &Record::dofLevel},
    {ns::REFOCUS, kPrefix, "LdcWidth", &Record::ldcWidth},
    {ns::REFOCUS, kPrefix, "LdcHeight", &Record::ldcHeight},
    {ns::REFOCUS, kPrefix, "IsFace", &Record::isFace},
    {ns::REFOCUS, kPrefix, "FaceRatio", &Record::faceRatio},
    {ns::REFOCUS, kPrefix, "CurDac", &Record::curDac},
    {ns::REFOCUS, kPrefix, "MinDac", &Record::minDac},
    {ns::REFOCUS, kPrefix, "MacDac", &Record::maxDac},
    {ns::REFOCUS, kPrefix, "ConvOffset", &Record::convOffset},
};

// Fallback copies in the extended packet, read only.
const BufferBinding<Record> kBufferItems[] = {
    {ns::REFOCUS, kPrefix, "LDC", &Record::ldcBuffer},
    {ns::GIMAGE, "GImage", "Data", &Record::clearImage},
};

// Payload names for the same two buffers that kBufferItems reads from the extended packet.
const BufferBinding<Record> kCustomizedItems[] = {
    {"", "", "LDCDATA", &Record::ldcBuffer},
    {"", "", "CLRIMAG", &Record::clearImage},
};

// Pairs a field name with a pointer to an int32_t member, so one table drives both reading and
// writing of a structure.
template <class Fields>
struct StructField {
    const char* name;
    int32_t Fields::*field;
};

// Fields of each face structure FDInfo0, FDInfo1, FDInfo2, in item order.
const StructField<FaceDetectionInfo> kFaceFields[] = {
    {"FaceLeft", &FaceDetectionInfo::faceLeft},     {"FaceTop", &FaceDetectionInfo::faceTop},
    {"FaceRight", &FaceDetectionInfo::faceRight},   {"FaceBottom", &FaceDetectionInfo::faceBottom},
    {"FaceRip", &FaceDetectionInfo::faceRip},
};

// Fields of the focus structure, in item order.
const StructField<FocusInfo> kFocusFields[] = {
    {"FocusLeft", &FocusInfo::focusLeft},     {"FocusTop", &FocusInfo::focusTop},
    {"FocusRight", &FocusInfo::focusRight},   {"FocusBottom", &FocusInfo::focusBottom},
    {"FocusType", &FocusInfo::focusType},
};

// Example: slot 2 gives "FDInfo2".
std::string faceStructName(int slot) { return kFaceStructBase + NumberText::formatInt(slot); }

// Sets the fields of `fields` from the items of the structure `structName` that carry a
// field name and a value.
template <class Fields, size_t N>
void readStruct(const StructItemList& items, const std::string& structName, const StructField<Fields> (&table)[N],
                Fields& fields) {
    // Items with no field name or no value are skipped, so a field missing from the packet keeps
    // the value it had in `fields`.
    for (const StructItem* item : items) {
        if (item == nullptr || item->fieldName.empty() || item->value.empty() || item->structName != structName)
            continue;
        // Each item is matched by field name against the table, and its text is parsed as an
        // integer.
        for (const auto& f : table)
            if (item->fieldName == f.name) fields.*(f.field) = NumberText::parseInt(item->value);
    }
}

// Gives every item of the structure `structName` the text of its field.
template <class Fields, size_t N>
void writeStruct(StructItemList& items, const std::string& structName, const StructField<Fields> (&table)[N],
                 const Fields& fields) {
    // Every item of the structure is overwritten, including items whose value was empty before.
    for (StructItem* item : items) {
        if (item == nullptr || item->structName != structName) continue;
        for (const auto& f : table)
            if (item->fieldName == f.name) item->value = NumberText::formatInt(fields.*(f.field));
    }
}

}  // namespace

// Makes its own three operators from the packets and payload map.
StereoConfigInfoParser::StereoConfigInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                                               CustomizedBufMap* customizedMap, StereoConfigInfo* info)
    : ParserCommon(kTag, "pStereoConfigInfo", CREATED_FROM_BUFFER), pStereoConfigInfo(info) {
    // The packets are parsed on first use.
    build(MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, standardXmp, nullptr),
          MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::XMP_OPERATOR, extendedXmp, nullptr),
          MetaOperatorFactory::getOperatorInstance(MetaOperatorFactory::CUSTOMIZED_OPERATOR, INVALID_BUFFER,
                                                   customizedMap));
}

// Uses operators supplied by a caller that shares them between several parsers.
StereoConfigInfoParser::StereoConfigInfoParser(IMetaOperator* standardMetaOperator,
                                               IMetaOperator* extendedMetaOperator,
                                               IMetaOperator* customizedMetaOperator, StereoConfigInfo* info)
    : ParserCommon(kTag, "pStereoConfigInfo", CREATED_FROM_OPERATOR), pStereoConfigInfo(info) {
    build(standardMetaOperator, extendedMetaOperator, customizedMetaOperator);
}

// The lists are built before the collections copy their pointers. The standard collection gets the
// simple and struct lists, the extended one gets only the fallback buffers, and the customized one
// gets the payloads.
void StereoConfigInfoParser::build(IMetaOperator* standard, IMetaOperator* extended, IMetaOperator* customized) {
    initSimpleValue();
    initStructItem();
    initBufferItem();
    initCustDataItem();
    collection(STANDARD).simpleValues = pListOfSimpleValue;
    collection(STANDARD).structItems = pListOfStructItem;
    collection(EXTENDED).bufferItems = pListOfBufferItem;
    collection(CUSTOMIZED).custDataItems = pListOfCustomDataItem;
    setOperator(STANDARD, standard);
    setOperator(EXTENDED, extended);
    setOperator(CUSTOMIZED, customized);
}

// The caller fills in the name and value; the item is bound to the standard packet and the refocus
// schema.
SimpleItem* StereoConfigInfoParser::getSimpleValueInstance() {
    return newSimpleItem(DEST_STANDARD_XMP, ns::REFOCUS, kPrefix, "");
}

// A bare buffer item bound to the extended packet, with empty namespace, prefix and name.
BufferItem* StereoConfigInfoParser::getBufferItemInstance() { return newBufferItem(DEST_EXTENDED_XMP, "", "", ""); }

// The structure always lives in the refocus schema of the standard packet, while its fields take
// the namespace and prefix passed in. The structure and field names are left for the caller to
// set.
StructItem* StereoConfigInfoParser::getStructItemInstance(const std::string& fieldNameSpace,
                                                          const std::string& fieldPrefix) {
    StructItem* item = new StructItem;
    item->dest = DEST_STANDARD_XMP;
    item->structNameSpace = {DEST_STANDARD_XMP, ns::REFOCUS, kPrefix};
    item->fieldNameSpace = {DEST_STANDARD_XMP, fieldNameSpace, fieldPrefix};
    return item;
}

void StereoConfigInfoParser::initSimpleValue() {
    if (pListOfSimpleValue == nullptr) pListOfSimpleValue = makeSimpleItems(DEST_STANDARD_XMP, kSimpleValues);
}

// Built only once. The reserve covers five fields for each face slot plus the five focus fields.
void StereoConfigInfoParser::initStructItem() {
    if (pListOfStructItem != nullptr) return;
    pListOfStructItem = new StructItemList;
    pListOfStructItem->reserve(FACE_SLOT_COUNT * std::size(kFaceFields) + std::size(kFocusFields));
    // Slot-major order: all fields of FDInfo0, then all of FDInfo1, and so on, with the focus
    // fields after the last slot.
    for (int slot = 0; slot < FACE_SLOT_COUNT; ++slot)
        for (const auto& f : kFaceFields) {
            StructItem* item = getStructItemInstance(kFaceNameSpace, kFacePrefix);
            item->structName = faceStructName(slot);
            item->fieldName = f.name;
            pListOfStructItem->push_back(item);
        }
    for (const auto& f : kFocusFields) {
        StructItem* item = getStructItemInstance(kFocusNameSpace, kFocusPrefix);
        item->structName = kFocusStruct;
        item->fieldName = f.name;
        pListOfStructItem->push_back(item);
    }
}

void StereoConfigInfoParser::initBufferItem() {
    if (pListOfBufferItem == nullptr) pListOfBufferItem = makeBufferItems(DEST_EXTENDED_XMP, kBufferItems);
}

void StereoConfigInfoParser::initCustDataItem() {
    if (pListOfCustomDataItem == nullptr)
        pListOfCustomDataItem = makeBufferItems(DEST_STANDARD_XMP, kCustomizedItems);
}

// Overrides the base read so that the extended packet is parsed only when it is needed.
void StereoConfigInfoParser::read() {
    // The extended packet is not parsed at this point.
    for (Slot slot : {STANDARD, CUSTOMIZED})
        if (IMetaOperator* op = metaOperator(slot)) op->read();
    // The packets are parsed before this check, so a missing record still costs that parsing.
    if (!hasRecord()) {
        warn("<read> pStereoConfigInfo is null!");
        return;
    }
    // Fills the simple values, structures and payloads from what was just parsed.
    readRecord();
    // The base64 copies in the XMP are decoded only for what the payloads did not give.
    if (pStereoConfigInfo->clearImage.isEmpty() || pStereoConfigInfo->ldcBuffer.isEmpty())
        if (IMetaOperator* extended = metaOperator(EXTENDED)) {
            extended->read();
            readBufferItem();
        }
    // The dump runs after the optional extended read, so it shows the final buffers.
    dumpValuesAndBuffers("read");
}

// The extended buffer items are left out here; read adds them only when needed.
void StereoConfigInfoParser::readRecord() {
    readSimpleValue();
    readStructItem();
    readCustDataItem();
}

// The extended fallback copies are never written.
void StereoConfigInfoParser::writeRecord() {
    writeSimpleValue();
    writeStructItem();
    writeCustDataItem();
}

// Copies each bound property's value into its record field.
void StereoConfigInfoParser::readSimpleValue() {
    if (listReady(pListOfSimpleValue, "<readSimpleValue> pListOfSimpleValue is empty, cannot read"))
        readSimpleItems(*pListOfSimpleValue, kSimpleValues, *pStereoConfigInfo);
}

// Rebuilds the face list from the structures and fills the focus box.
void StereoConfigInfoParser::readStructItem() {
    if (!listReady(pListOfStructItem, "<readStructItem> pListOfStructItem is empty, cannot read")) return;
    Record& record = *pStereoConfigInfo;
    // Always FACE_SLOT_COUNT faces, whatever FaceCount says; missing ones are zero.
    if (record.fdInfoArray != nullptr) {
        for (FaceDetectionInfo* face : *record.fdInfoArray) delete face;
        record.fdInfoArray->clear();
    } else {
        record.fdInfoArray = new std::vector<FaceDetectionInfo*>;
    }
    record.fdInfoArray->reserve(FACE_SLOT_COUNT);
    // Each slot starts from a value-initialized face and takes only the fields present in its
    // structure.
    for (int slot = 0; slot < FACE_SLOT_COUNT; ++slot) {
        record.fdInfoArray->push_back(new FaceDetectionInfo());
        readStruct(*pListOfStructItem, faceStructName(slot), kFaceFields, *record.fdInfoArray->back());
    }
    // An existing focusInfo is reused, so focus fields absent from the packet keep their earlier
    // values.
    if (record.focusInfo == nullptr) record.focusInfo = new FocusInfo();
    readStruct(*pListOfStructItem, kFocusStruct, kFocusFields, *record.focusInfo);
}

// Reads the base64 copies of ldcBuffer and clearImage from the extended packet.
void StereoConfigInfoParser::readBufferItem() {
    if (listReady(pListOfBufferItem, "<readBufferItem> pListOfBufferItem is empty, cannot read"))
        readBufferItems(*pListOfBufferItem, kBufferItems, *pStereoConfigInfo, true);
}

// Fills ldcBuffer and clearImage from the "LDCDATA" and "CLRIMAG" payloads.
void StereoConfigInfoParser::readCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<readCustDataItem> pListOfCustomDataItem is empty, cannot read"))
        readBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pStereoConfigInfo);
}

// Turns each bound record field back into its property's value.
void StereoConfigInfoParser::writeSimpleValue() {
    if (listReady(pListOfSimpleValue, "<writeSimpleValue> pListOfSimpleValue is empty, cannot write"))
        writeSimpleItems(*pListOfSimpleValue, kSimpleValues, *pStereoConfigInfo);
}

// Writes at most FACE_SLOT_COUNT faces, then the focus box.
void StereoConfigInfoParser::writeStructItem() {
    if (!listReady(pListOfStructItem, "<writeStructItem> pListOfStructItem is empty, cannot write")) return;
    const Record& record = *pStereoConfigInfo;
    if (record.fdInfoArray != nullptr) {
        // Example: with five faces and three slots, only the first three are written. With one
        // face, the items of the later slots keep whatever value they already had.
        const int count = static_cast<int>(std::min<size_t>(FACE_SLOT_COUNT, record.fdInfoArray->size()));
        for (int slot = 0; slot < count; ++slot) {
            const FaceDetectionInfo* face = (*record.fdInfoArray)[slot];
            // A null entry leaves its slot's items unchanged.
            if (face == nullptr) {
                warn("(*pStereoConfigInfo->fdInfoArray)[%d] == nullptr", slot);
                continue;
            }
            writeStruct(*pListOfStructItem, faceStructName(slot), kFaceFields, *face);
        }
    }
    // Without focusInfo, the focus items keep their current values.
    if (record.focusInfo != nullptr) writeStruct(*pListOfStructItem, kFocusStruct, kFocusFields, *record.focusInfo);
}

// Hands both buffers to their payload items for writing.
void StereoConfigInfoParser::writeCustDataItem() {
    if (listReady(pListOfCustomDataItem, "<writeCustDataItem> pListOfCustomDataItem is empty, cannot write"))
        writeBufferItems(*pListOfCustomDataItem, kCustomizedItems, *pStereoConfigInfo);
}

// Dumps the record together with its two buffers.
void StereoConfigInfoParser::dumpValuesAndBuffers(const std::string& direction) {
    dumpRecord(*pStereoConfigInfo, "StereoConfigInfo", direction,
               {{"clearImage", pStereoConfigInfo->clearImage}, {"ldcBuffer", pStereoConfigInfo->ldcBuffer}});
}

// Example: left 10, top 20, right 30, bottom 40 and type 1 give
// "FocusInfo:(left,top,right,bottom|type): (10,20,30,40|1)".
std::string FocusInfo::toString() const {
    // One line: (left,top,right,bottom|type).
    return "FocusInfo:(left,top,right,bottom|type): (" + NumberText::formatInt(focusLeft) + "," +
           NumberText::formatInt(focusTop) + "," + NumberText::formatInt(focusRight) + "," +
           NumberText::formatInt(focusBottom) + "|" + NumberText::formatInt(focusType) + ")";
}

// One line per field.
std::string FaceDetectionInfo::toString() const {
    return TextForm("FaceDetectionInfo:")
        .line("faceLeft = ", faceLeft)
        .line("faceTop = ", faceTop)
        .line("faceRight = ", faceRight)
        .line("faceBottom = ", faceBottom)
        .line("faceRip = ", faceRip)
        .str();
}

// Prints the scalar fields, then the focus box, the remaining fields and finally each face.
std::string StereoConfigInfo::toString() const {
    TextForm text("StereoConfigInfo:");
    text.line("jpsWidth  = ", jpsWidth)
        .line("jpsHeight = ", jpsHeight)
        .line("maskWidth = ", maskWidth)
        .line("maskHeight = ", maskHeight)
        .line("posX = ", posX)
        .line("posY = ", posY)
        .line("viewWidth = ", viewWidth)
        .line("viewHeight = ", viewHeight)
        .line("imageOrientation = ", imageOrientation)
        .line("depthOrientation = ", depthOrientation)
        .line("mainCamPos = ", mainCamPos)
        .line("touchCoordX1st = ", touchCoordX1st)
        .line("touchCoordY1st = ", touchCoordY1st)
        .line("faceCount = ", faceCount);
    // The focus box is printed inline as its one-line form.
    if (focusInfo != nullptr) text.line("", focusInfo->toString());
    else text.line("focusInfo == null", "");
    text.line("dofLevel = ", dofLevel)
        .line("convOffset = ", convOffset)
        .line("ldcWidth = ", ldcWidth)
        .line("ldcHeight = ", ldcHeight)
        .line("ldcBuffer length = ", ldcBuffer.size)
        .line("clearImage length = ", clearImage.size)
        .line("isFace = ", isFace)
        .line("faceRatio = ", faceRatio)
        .line("curDac = ", curDac)
        .line("minDac = ", minDac)
        .line("maxDac = ", maxDac);
    // A null list and an empty list print differently: one line, or nothing at all.
    if (fdInfoArray == nullptr) {
        text.line("fdInfoArray = null", "");
    } else {
        // An entry left null (writing skips it) prints as "null".
        for (size_t i = 0; i < fdInfoArray->size(); ++i) {
            const FaceDetectionInfo* face = (*fdInfoArray)[i];
            const std::string label = "fdInfoArray[" + std::to_string(i) + "] = ";
            text.line(label.c_str(), face != nullptr ? face->toString() : std::string("null"));
        }
    }
    return text.str();
}

}  // namespace stereo
