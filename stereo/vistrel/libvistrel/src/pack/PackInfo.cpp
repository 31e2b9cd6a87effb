/*
 * The setters and the destructor share one helper that deletes the held map or list before storing
 * the new pointer, so each record frees what it was given.
 */
#include "pack/PackInfo.h"

namespace stereo {

namespace {
template <typename T>
void replaceOwned(T*& field, T* value) {
    // Setting the same pointer again must not free the object that stays stored.
    if (field != value) delete field;
    field = value;
}
}  // namespace

PackInfo::~PackInfo() {
    replaceOwned<CustomizedBufMap>(unpackedCustomizedBufMap, nullptr);
    replaceOwned<BufferList>(packedExtendedXmpBufArray, nullptr);
    replaceOwned<BufferList>(packedCustomizedBufArray, nullptr);
}

void PackInfo::setCustomizedBufMap(CustomizedBufMap* map) { replaceOwned(unpackedCustomizedBufMap, map); }
void PackInfo::setExtendedXmpArray(BufferList* list) { replaceOwned(packedExtendedXmpBufArray, list); }
void PackInfo::setCustomizedArray(BufferList* list) { replaceOwned(packedCustomizedBufArray, list); }

}  // namespace stereo
