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

    // Pairs this operator with the one over the photo's other XMP packet: the standard
    // and the extended packet are one model, wherever a writer put each property. A
    // property, struct field or array item that read() does not find in this packet is
    // read from the other one; a property or struct field that write() stores here is
    // removed from the other packet, where another writer may have left a copy that
    // would now be stale. The other packet is parsed only when its text may hold the
    // property (XmpMeta::mayHold), and changes only when it held such a copy. The
    // pairing ends when either operator is destroyed.
    void pairWith(XmpMetaOperator& other);
    // Whether the packet has changed (a property stored or removed): serialize() then
    // writes it anew.
    bool modified() const { return xmpMeta->modified(); }
    // Why the packet the operator was made over could not be read (see
    // XmpMeta::unreadReason); a modified packet written anew from it would drop all it
    // holds.
    const std::string& unreadReason() const { return xmpMeta->unreadReason(); }

private:
    std::string name;
    int32_t dest;
    XmpMeta* xmpMeta;
    SimpleItemList* simpleValues;
    BufferItemList* bufferItems;
    ArrayItemList* arrayItems;
    StructItemList* structItems;
    XmpMetaOperator* pairedOperator = nullptr;
};

}  // namespace stereo
