// Moves a SegmentMaskInfo in and out of a photo's metadata: the mask size, reference
// point and bounding box as properties of the segment schema in the standard XMP
// packet, the mask bytes as the customized payload "JPSMASK" (the payload that also
// holds the stereo buffer's mask). Over a photo, a property missing from the standard
// packet is read from the extended one, and storing it removes a stale copy there.
#pragma once

#include "SegmentMaskInfo.h"
#include "parser/ParserCommon.h"

namespace stereo {

class SegmentMaskInfoParser : public ParserCommon {
public:
    // Over the photo's standard packet and payload map, with operators of its own.
    SegmentMaskInfoParser(const StereoBuffer& standardXmp, CustomizedBufMap* customizedMap, SegmentMaskInfo* info);
    // The same over both of the photo's packets (the extended one parsed only when it
    // may hold a property of the segment schema).
    SegmentMaskInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                          CustomizedBufMap* customizedMap, SegmentMaskInfo* info);

    // A new simple item of the segment schema, name and value empty.
    SimpleItem* getSimpleValueInstance();

protected:
    bool hasRecord() const override { return pSegmentMaskInfo != nullptr; }
    void readRecord() override;
    void writeRecord() override;
    void dumpValuesAndBuffers(const std::string& direction) override;
    bool writesExtendedXmp() const override { return false; }

    void initSimpleValue();
    void initCustDataItem();
    void readSimpleValue();
    void readCustDataItem();
    void writeSimpleValue();
    void writeCustDataItem();

private:
    SegmentMaskInfo* pSegmentMaskInfo;
};

}  // namespace stereo
