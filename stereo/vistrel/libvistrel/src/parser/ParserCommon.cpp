/*
 * Holds the machinery that every record parser shares. Each parser has three operator slots, each
 * with a collection whose items the operator reads and writes, and it owns its item lists and,
 * when built from buffers, its operators. read lets every operator fill its items before the
 * record copies them; write copies the record into the items and then lets the operators store
 * them; serialize collects the resulting packets for the packer. Text conversions and the debug
 * dump files are also defined here.
 */
#include "parser/ParserCommon.h"

#include <android/log.h>
#include <memory>

#include "meta/XmpMetaOperator.h"
#include "util/NumberText.h"

namespace stereo {

// Default-constructed, so it holds no bytes.
const StereoBuffer INVALID_BUFFER;

ParserCommon::ParserCommon(const char* tag, const char* recordName, int type)
    : createType(type), mTag(tag), mRecordName(recordName) {
    mCollections[STANDARD].dest = DEST_STANDARD_XMP;
    mCollections[EXTENDED].dest = DEST_EXTENDED_XMP;
    // The customized slot shares the standard packet's destination.
    mCollections[CUSTOMIZED].dest = DEST_STANDARD_XMP;
}

ParserCommon::~ParserCommon() {
    // Operators handed in by the caller are never deleted here; each owned pointer is nulled after
    // deletion.
    if (createType == CREATED_FROM_BUFFER)
        for (IMetaOperator*& op : mOperators) {
            delete op;
            op = nullptr;
        }
    // One generic lambda serves all four list types: it frees each item, then the list, and skips
    // a null list.
    auto release = [](auto*& list) {
        if (list == nullptr) return;
        for (auto* item : *list) delete item;
        delete list;
        list = nullptr;
    };
    release(pListOfSimpleValue);
    release(pListOfBufferItem);
    release(pListOfStructItem);
    release(pListOfCustomDataItem);
}

void ParserCommon::setOperator(Slot slot, IMetaOperator* op) {
    mOperators[slot] = op;
    // The collection is a member of the parser, so the pointer given to the operator stays valid
    // as long as the parser does.
    if (op != nullptr) op->setData(&mCollections[slot]);
    // The photo's two packets are one model: each XMP operator falls back to the other
    // one and removes stale copies from it.
    auto* standard = dynamic_cast<XmpMetaOperator*>(mOperators[STANDARD]);
    auto* extended = dynamic_cast<XmpMetaOperator*>(mOperators[EXTENDED]);
    // Pairing needs both slots to hold XmpMetaOperators; any other operator type, or a null
    // operator, leaves them unpaired.
    if ((slot == STANDARD || slot == EXTENDED) && standard != nullptr && extended != nullptr)
        standard->pairWith(*extended);
}

void ParserCommon::read() {
    for (IMetaOperator* op : mOperators)
        if (op != nullptr) op->read();
    if (!hasRecord()) {
        warn("<read> %s is null!", mRecordName);
        return;
    }
    readRecord();
    dumpValuesAndBuffers("read");
}

void ParserCommon::write() {
    if (!hasRecord()) {
        warn("<write> %s is null!", mRecordName);
        return;
    }
    dumpValuesAndBuffers("write");
    writeRecord();
    // Slots are stored in order standard, extended, customized.
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        if (mOperators[slot] != nullptr && (slot != EXTENDED || writesExtendedXmp())) mOperators[slot]->write();
}

namespace {
// Why the packet an XMP operator writes anew could not be read; empty when it was read,
// or is handed back as it came.
std::string unreadReplaced(const IMetaOperator* op) {
    const auto* xmp = dynamic_cast<const XmpMetaOperator*>(op);
    // Only an XMP operator that changed its packet reports a reason; an operator of any other type
    // gives an empty string.
    return xmp != nullptr && xmp->modified() ? xmp->unreadReason() : std::string();
}
}  // namespace

SerializedInfo* ParserCommon::serialize() {
    // The unique_ptr owns the result until release hands it to the caller.
    std::unique_ptr<SerializedInfo> info(new SerializedInfo);
    if (IMetaOperator* op = mOperators[STANDARD]) {
        if (!takeXmpPacket(*op, info->standardXmpBuf)) warn("can not find property from standard data");
        // Recorded even when the packet was found, so the packer learns that an unread packet was
        // replaced.
        info->standardXmpUnread = unreadReplaced(op);
    }
    // A parser that does not write the extended packet still hands it back when storing
    // a property removed a stale copy from it.
    IMetaOperator* extended = mOperators[EXTENDED];
    const auto* extendedXmp = dynamic_cast<const XmpMetaOperator*>(extended);
    // The extended packet is taken when this parser writes it, or when its XMP operator changed it
    // while removing a stale copy.
    if (extended != nullptr && (writesExtendedXmp() || (extendedXmp != nullptr && extendedXmp->modified()))) {
        if (!takeXmpPacket(*extended, info->extendedXmpBuf)) warn("can not find property from extend data");
        info->extendedXmpUnread = unreadReplaced(extended);
    }
    if (IMetaOperator* op = mOperators[CUSTOMIZED]) info->customizedBufMap = op->serialize();
    return info.release();
}

bool ParserCommon::takeXmpPacket(IMetaOperator& xmpOperator, StereoBuffer& packet) {
    // The map is made for this call; the packet itself lives in the arena.
    std::unique_ptr<std::map<std::string, StereoBuffer>> map(xmpOperator.serialize());
    // A null map counts as a missing packet.
    if (!map) return false;
    const auto it = map->find(XmpMetaOperator::NAME);
    if (it == map->end()) return false;
    packet = it->second;
    return true;
}

// Forwards the caller's format arguments to the Android log under this parser's tag.
void ParserCommon::warn(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    __android_log_vprint(ANDROID_LOG_WARN, mTag, format, args);
    va_end(args);
}

namespace {
template <class Item>
Item* newItem(int32_t dest, const char* nameSpace, const char* prefix, const char* name) {
    Item* item = new Item;
    item->dest = dest;
    item->nameSpaceItem = {dest, nameSpace, prefix};
    item->name = name;
    return item;
}
}  // namespace

SimpleItem* ParserCommon::newSimpleItem(int32_t dest, const char* nameSpace, const char* prefix, const char* name) {
    return newItem<SimpleItem>(dest, nameSpace, prefix, name);
}

BufferItem* ParserCommon::newBufferItem(int32_t dest, const char* nameSpace, const char* prefix, const char* name) {
    return newItem<BufferItem>(dest, nameSpace, prefix, name);
}

void ParserCommon::fromText(const std::string& text, int32_t& field) { field = NumberText::parseInt(text); }
void ParserCommon::fromText(const std::string& text, double& field) { field = NumberText::parseDouble(text); }
void ParserCommon::fromText(const std::string& text, float& field) { field = NumberText::parseFloat(text); }
// Any non-zero integer reads as true, e.g. "2" gives true and "0" gives false.
void ParserCommon::fromText(const std::string& text, bool& field) { field = NumberText::parseInt(text) != 0; }
void ParserCommon::fromText(const std::string& text, std::string& field) { field = text; }

std::string ParserCommon::toText(int32_t value) { return NumberText::formatInt(value); }
std::string ParserCommon::toText(double value) { return NumberText::formatDouble(value); }
// A float is widened to double, so it is formatted the same way as a double.
std::string ParserCommon::toText(float value) { return NumberText::formatDouble(static_cast<double>(value)); }
// Writes "1" or "0", which the reading rule above turns back into true or false.
std::string ParserCommon::toText(bool value) { return value ? "1" : "0"; }
std::string ParserCommon::toText(const std::string& value) { return value; }

void ParserCommon::dumpFiles(const std::string& debugDir, const char* className, const std::string& direction,
                             std::initializer_list<DumpedBuffer> buffers, const std::string& text) {
    const std::string folder = Utils::dumpFolder(debugDir);
    // An empty folder name means there is nowhere to dump, and nothing is written.
    if (folder.empty()) return;
    // Each file name is built from the class, field and direction, e.g. GoogleStereoInfo, depthMap
    // and "read" give GoogleStereoInfo_depthMap_read.raw. Empty buffers get no file, while the
    // text file is always written.
    for (const DumpedBuffer& b : buffers)
        if (!b.buffer.isEmpty())
            Utils::writeBufferToFile(folder + className + "_" + b.field + "_" + direction + ".raw", b.buffer);
    Utils::writeStringToFile(folder + className + "_" + direction + ".txt", text);
}

}  // namespace stereo
