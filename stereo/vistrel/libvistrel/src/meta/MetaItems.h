// Items that name one piece of metadata and carry its value, and the lists of items one
// metadata operator works on. A parser makes and owns them; operators only point to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StereoBuffer.h"

namespace stereo {

// Destinations of the XMP items: the standard and the extended packet.
enum : int32_t { DEST_STANDARD_XMP = 0, DEST_EXTENDED_XMP = 1 };

struct NameSpaceItem {
    int32_t dest = DEST_STANDARD_XMP;
    std::string nameSpace;        // URI
    std::string nameSpacePrefix;  // preferred prefix
};

// A simple property with a text value.
struct SimpleItem {
    int32_t dest = DEST_STANDARD_XMP;
    NameSpaceItem nameSpaceItem;
    std::string name;
    std::string value;
};

// A binary value: in an XMP list a property stored as base64 text, in a customized list
// one APP15 payload named by its 7-character type tag (namespace unused).
struct BufferItem {
    int32_t dest = DEST_STANDARD_XMP;
    NameSpaceItem nameSpaceItem;
    std::string name;
    StereoBuffer value;
};

// One item of an array property; `index` starts at 1.
struct ArrayItem {
    int32_t dest = DEST_STANDARD_XMP;
    int32_t index = 1;
    NameSpaceItem nameSpaceItem;
    std::string arrayName;
    std::string value;
};

// One field of a struct property; the field lives in a namespace of its own.
struct StructItem {
    int32_t dest = DEST_STANDARD_XMP;
    NameSpaceItem structNameSpace;
    NameSpaceItem fieldNameSpace;
    std::string structName;
    std::string fieldName;
    std::string value;
};

using SimpleItemList = std::vector<SimpleItem*>;
using BufferItemList = std::vector<BufferItem*>;
using ArrayItemList = std::vector<ArrayItem*>;
using StructItemList = std::vector<StructItem*>;

// What one operator works on. `dest` selects the XMP items an XMP operator serves; the
// customized operator looks only at `custDataItems`.
struct DataCollections {
    int32_t dest = DEST_STANDARD_XMP;
    SimpleItemList* simpleValues = nullptr;
    BufferItemList* bufferItems = nullptr;
    ArrayItemList* arrayItems = nullptr;
    StructItemList* structItems = nullptr;
    BufferItemList* custDataItems = nullptr;
};

}  // namespace stereo
