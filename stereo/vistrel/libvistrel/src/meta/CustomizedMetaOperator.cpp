// Binds the item list given by setData to a CustomizedMeta. read and write walk that list by tag,
// and serialize passes the map on.
#define LOG_TAG "Vistrel/CustomizedMetaOperator"

#include "meta/CustomizedMetaOperator.h"

#include <log/log.h>

namespace stereo {

CustomizedMetaOperator::CustomizedMetaOperator(CustomizedBufMap* customizedMap)
    : customizedMeta(new CustomizedMeta(customizedMap)), custDataItems(nullptr) {}

CustomizedMetaOperator::~CustomizedMetaOperator() { delete customizedMeta; }

void CustomizedMetaOperator::setData(DataCollections* collections) {
    // A null collection keeps whatever list was set before; with none ever set, read and write do
    // nothing.
    if (collections == nullptr) {
        ALOGE("dataCollections is null");
        return;
    }
    custDataItems = collections->custDataItems;
}

void CustomizedMetaOperator::read() {
    if (custDataItems == nullptr) return;
    // A tag with no payload leaves the item's value as it was, because getPropertyBuffer assigns
    // only on a match.
    for (BufferItem* item : *custDataItems)
        if (item != nullptr) customizedMeta->getPropertyBuffer(item->name, item->value);
}

void CustomizedMetaOperator::write() {
    if (custDataItems == nullptr) return;
    // Skipping empty values means an item never blanks a payload already stored under its tag.
    for (BufferItem* item : *custDataItems)
        if (item != nullptr && !item->value.isEmpty()) customizedMeta->setPropertyBuffer(item->name, item->value);
}

std::map<std::string, StereoBuffer>* CustomizedMetaOperator::serialize() { return customizedMeta->serialize(); }

}  // namespace stereo
