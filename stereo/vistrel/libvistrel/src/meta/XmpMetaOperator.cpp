#define LOG_TAG "Vistrel/XmpMetaOperator"

#include "meta/XmpMetaOperator.h"

#include <cstring>
#include <log/log.h>

#include "BufferManager.h"

namespace stereo {

namespace {

// Calls `fn` for every non-null item of `list` that belongs to `dest`.
template <typename Item, typename Fn>
void forEach(std::vector<Item*>* list, int32_t dest, Fn fn) {
    if (list == nullptr) return;
    for (Item* item : *list)
        if (item != nullptr && item->dest == dest) fn(*item);
}

// Registers the namespaces of a struct item in the copy of the toolkit that holds the
// packet of `in` (the two packets of a photo may be held by different copies).
void registerStruct(XmpMeta& in, const StructItem& item) {
    in.registerNamespace(item.structNameSpace.nameSpace, item.structNameSpace.nameSpacePrefix);
    in.registerNamespace(item.fieldNameSpace.nameSpace, item.fieldNameSpace.nameSpacePrefix);
}

}  // namespace

XmpMetaOperator::XmpMetaOperator(const StereoBuffer& xmpBuffer)
    : name(NAME),
      dest(DEST_STANDARD_XMP),
      xmpMeta(new XmpMeta(xmpBuffer)),
      simpleValues(nullptr),
      bufferItems(nullptr),
      arrayItems(nullptr),
      structItems(nullptr) {}

XmpMetaOperator::~XmpMetaOperator() {
    if (pairedOperator != nullptr) pairedOperator->pairedOperator = nullptr;
    delete xmpMeta;
}

void XmpMetaOperator::pairWith(XmpMetaOperator& other) {
    if (&other == this) return;
    for (XmpMetaOperator* op : {this, &other})
        if (op->pairedOperator != nullptr) op->pairedOperator->pairedOperator = nullptr;
    pairedOperator = &other;
    other.pairedOperator = this;
}

void XmpMetaOperator::setData(DataCollections* collections) {
    if (collections == nullptr) {
        ALOGE("dataCollections is null");
        return;
    }
    dest = collections->dest;
    simpleValues = collections->simpleValues;
    bufferItems = collections->bufferItems;
    arrayItems = collections->arrayItems;
    structItems = collections->structItems;
}

void XmpMetaOperator::read() {
    XmpMeta& meta = *xmpMeta;
    // The paired packet, when it may hold a property of the namespace.
    XmpMeta* other = pairedOperator != nullptr ? pairedOperator->xmpMeta : nullptr;
    auto otherMayHold = [other](const std::string& nameSpace, const std::string& name) {
        return other != nullptr && other->mayHold(nameSpace, name);
    };
    forEach(simpleValues, dest, [&](SimpleItem& item) {
        const std::string& nameSpace = item.nameSpaceItem.nameSpace;
        if (!meta.getPropertyString(nameSpace, item.name, &item.value) && otherMayHold(nameSpace, item.name))
            other->getPropertyString(nameSpace, item.name, &item.value);
    });
    forEach(bufferItems, dest, [&](BufferItem& item) {
        const std::string& nameSpace = item.nameSpaceItem.nameSpace;
        // A text here that is not base64 is this packet's value: no fallback then.
        if (!meta.getPropertyBase64(nameSpace, item.name, item.value) && otherMayHold(nameSpace, item.name) &&
            !meta.hasProperty(nameSpace, item.name) && other->hasProperty(nameSpace, item.name))
            other->getPropertyBase64(nameSpace, item.name, item.value);
    });
    forEach(arrayItems, dest, [&](ArrayItem& item) {
        const std::string& nameSpace = item.nameSpaceItem.nameSpace;
        if (!meta.getArrayItem(nameSpace, item.arrayName, item.index, &item.value) &&
            otherMayHold(nameSpace, item.arrayName))
            other->getArrayItem(nameSpace, item.arrayName, item.index, &item.value);
    });
    forEach(structItems, dest, [&](StructItem& item) {
        const std::string& structNameSpace = item.structNameSpace.nameSpace;
        registerStruct(meta, item);
        if (!meta.getStructField(structNameSpace, item.structName, item.fieldNameSpace.nameSpace, item.fieldName,
                                 &item.value) &&
            otherMayHold(structNameSpace, item.structName)) {
            registerStruct(*other, item);
            other->getStructField(structNameSpace, item.structName, item.fieldNameSpace.nameSpace, item.fieldName,
                                  &item.value);
        }
    });
}

void XmpMetaOperator::write() {
    XmpMeta& meta = *xmpMeta;
    // The paired packet, when it may hold a copy of what is stored here.
    XmpMeta* other = pairedOperator != nullptr ? pairedOperator->xmpMeta : nullptr;
    auto otherMayHold = [other](const std::string& nameSpace, const std::string& name) {
        return other != nullptr && other->mayHold(nameSpace, name);
    };
    forEach(simpleValues, dest, [&](SimpleItem& item) {
        if (item.value.empty()) return;
        const std::string& nameSpace = item.nameSpaceItem.nameSpace;
        meta.registerNamespace(nameSpace, item.nameSpaceItem.nameSpacePrefix);
        meta.setPropertyString(nameSpace, item.name, item.value);
        if (otherMayHold(nameSpace, item.name)) other->removeProperty(nameSpace, item.name);
    });
    forEach(bufferItems, dest, [&](BufferItem& item) {
        if (item.value.isEmpty()) return;
        const std::string& nameSpace = item.nameSpaceItem.nameSpace;
        meta.registerNamespace(nameSpace, item.nameSpaceItem.nameSpacePrefix);
        meta.setPropertyBase64(nameSpace, item.name, item.value);
        if (otherMayHold(nameSpace, item.name)) other->removeProperty(nameSpace, item.name);
    });
    // One item of an array is not the array: a copy of the array in the other packet is
    // left as it is.
    forEach(arrayItems, dest, [&](ArrayItem& item) {
        if (item.value.empty()) return;
        meta.registerNamespace(item.nameSpaceItem.nameSpace, item.nameSpaceItem.nameSpacePrefix);
        meta.setArrayItem(item.nameSpaceItem.nameSpace, item.arrayName, item.index, item.value);
    });
    forEach(structItems, dest, [&](StructItem& item) {
        if (item.value.empty()) return;
        const std::string& structNameSpace = item.structNameSpace.nameSpace;
        registerStruct(meta, item);
        meta.setStructField(structNameSpace, item.structName, item.fieldNameSpace.nameSpace, item.fieldName,
                            item.value);
        if (otherMayHold(structNameSpace, item.structName)) {
            registerStruct(*other, item);
            other->removeStructField(structNameSpace, item.structName, item.fieldNameSpace.nameSpace, item.fieldName);
        }
    });
}

std::map<std::string, StereoBuffer>* XmpMetaOperator::serialize() {
    std::unique_ptr<std::map<std::string, StereoBuffer>> result(new std::map<std::string, StereoBuffer>);
    // A packet that nothing was stored into is handed back as it came, neither parsed
    // nor written anew; an empty one is written as an empty packet.
    StereoBuffer packet = xmpMeta->packet();
    if (xmpMeta->modified() || packet.isEmpty()) {
        BufferManager::createBuffer(0, packet);
        xmpMeta->serialize(packet);
    }
    result->emplace(name, packet);
    return result.release();
}

}  // namespace stereo
