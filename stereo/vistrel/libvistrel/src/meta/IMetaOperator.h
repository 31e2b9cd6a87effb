// A metadata operator moves the values of a parser's items in and out of one kind of
// metadata: an XMP packet or the map of customized (APP15) payloads.
#pragma once

#include <map>
#include <string>

#include "StereoBuffer.h"
#include "meta/MetaItems.h"

namespace stereo {

class IMetaOperator {
public:
    virtual ~IMetaOperator() = default;
    // Hooks for protected metadata; both operators leave the data as it is.
    virtual void encrypt() {}
    virtual void decrypt() {}
    // Fills the items' values from the metadata.
    virtual void read() = 0;
    // Stores the items' non-empty values into the metadata.
    virtual void write() = 0;
    // The resulting metadata by name (see each operator for who owns the map).
    virtual std::map<std::string, StereoBuffer>* serialize() = 0;
    // The item lists to work on; the operator keeps pointers, not copies.
    virtual void setData(DataCollections* collections) = 0;
};

}  // namespace stereo
