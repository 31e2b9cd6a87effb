// Moves XMP items of one destination (standard or extended packet) in and out of one
// XMP packet.
#pragma once

#include <memory>
#include <string>

#include "meta/IMetaOperator.h"
#include "meta/XmpMeta.h"

namespace stereo {

class XmpMetaOperator : public IMetaOperator {
public:
    // Key of the packet in the map that serialize() returns.
    static constexpr const char NAME[] = "XMP";

    explicit XmpMetaOperator(const StereoBuffer& xmpBuffer);
    ~XmpMetaOperator() override;

    // Items of another destination, and null items, are skipped. A property missing
    // from the packet leaves its item as it was.
    void read() override;
    // Items with an empty value are skipped; each namespace is registered before its
    // property is set.
    void write() override;
    // A new map, owned by the caller, holding the packet under "XMP": the packet the
    // operator was made over when write() stored nothing into it (its bytes kept as
    // they are), else the packet written anew into arena memory.
    std::map<std::string, StereoBuffer>* serialize() override;
    void setData(DataCollections* collections) override;

private:
    std::string name;
    int32_t dest;
    XmpMeta* xmpMeta;
    SimpleItemList* simpleValues;
    BufferItemList* bufferItems;
    ArrayItemList* arrayItems;
    StructItemList* structItems;
};

}  // namespace stereo
