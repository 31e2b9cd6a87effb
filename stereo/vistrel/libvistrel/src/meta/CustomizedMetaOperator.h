// Moves customized items in and out of the map of APP15 payloads.
#pragma once

#include "meta/CustomizedMeta.h"
#include "meta/IMetaOperator.h"

namespace stereo {

class CustomizedMetaOperator : public IMetaOperator {
public:
    explicit CustomizedMetaOperator(CustomizedBufMap* customizedMap);
    ~CustomizedMetaOperator() override;

    // Every non-null item, whatever its destination, takes the payload of its tag.
    void read() override;
    // Every non-null item with a non-empty buffer is stored under its tag.
    void write() override;
    // The map worked on: the one given at construction when it held payloads, otherwise
    // a map of its own that passes to the caller.
    std::map<std::string, StereoBuffer>* serialize() override;
    void setData(DataCollections* collections) override;

private:
    CustomizedMeta* customizedMeta;
    BufferItemList* custDataItems;
};

}  // namespace stereo
