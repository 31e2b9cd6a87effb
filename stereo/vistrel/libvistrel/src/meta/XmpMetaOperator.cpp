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

}  // namespace

XmpMetaOperator::XmpMetaOperator(const StereoBuffer& xmpBuffer)
    : name(NAME),
      dest(DEST_STANDARD_XMP),
      xmpMeta(new XmpMeta(xmpBuffer)),
      simpleValues(nullptr),
      bufferItems(nullptr),
      arrayItems(nullptr),
      structItems(nullptr) {}

XmpMetaOperator::~XmpMetaOperator() { delete xmpMeta; }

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
    forEach(simpleValues, dest, [&](SimpleItem& item) {
        meta.getPropertyString(item.nameSpaceItem.nameSpace, item.name, &item.value);
    });
    forEach(bufferItems, dest, [&](BufferItem& item) {
        meta.getPropertyBase64(item.nameSpaceItem.nameSpace, item.name, item.value);
    });
    forEach(arrayItems, dest, [&](ArrayItem& item) {
        meta.getArrayItem(item.nameSpaceItem.nameSpace, item.arrayName, item.index, &item.value);
    });
    forEach(structItems, dest, [&](StructItem& item) {
        meta.registerNamespace(item.structNameSpace.nameSpace, item.structNameSpace.nameSpacePrefix);
        meta.registerNamespace(item.fieldNameSpace.nameSpace, item.fieldNameSpace.nameSpacePrefix);
        meta.getStructField(item.structNameSpace.nameSpace, item.structName, item.fieldNameSpace.nameSpace,
                            item.fieldName, &item.value);
    });
}

void XmpMetaOperator::write() {
    XmpMeta& meta = *xmpMeta;
    forEach(simpleValues, dest, [&](SimpleItem& item) {
        if (item.value.empty()) return;
        meta.registerNamespace(item.nameSpaceItem.nameSpace, item.nameSpaceItem.nameSpacePrefix);
        meta.setPropertyString(item.nameSpaceItem.nameSpace, item.name, item.value);
    });
    forEach(bufferItems, dest, [&](BufferItem& item) {
        if (item.value.isEmpty()) return;
        meta.registerNamespace(item.nameSpaceItem.nameSpace, item.nameSpaceItem.nameSpacePrefix);
        meta.setPropertyBase64(item.nameSpaceItem.nameSpace, item.name, item.value);
    });
    forEach(arrayItems, dest, [&](ArrayItem& item) {
        if (item.value.empty()) return;
        meta.registerNamespace(item.nameSpaceItem.nameSpace, item.nameSpaceItem.nameSpacePrefix);
        meta.setArrayItem(item.nameSpaceItem.nameSpace, item.arrayName, item.index, item.value);
    });
    forEach(structItems, dest, [&](StructItem& item) {
        if (item.value.empty()) return;
        meta.registerNamespace(item.structNameSpace.nameSpace, item.structNameSpace.nameSpacePrefix);
        meta.registerNamespace(item.fieldNameSpace.nameSpace, item.fieldNameSpace.nameSpacePrefix);
        meta.setStructField(item.structNameSpace.nameSpace, item.structName, item.fieldNameSpace.nameSpace,
                            item.fieldName, item.value);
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
