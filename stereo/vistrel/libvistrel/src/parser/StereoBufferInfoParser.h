// Moves a StereoBufferInfo in and out of a photo's customized payloads: the JPS data as
// "JPSDATA" and its mask as "JPSMASK". No XMP is involved.
#pragma once

#include "StereoBufferInfo.h"
#include "parser/ParserCommon.h"

namespace stereo {

class StereoBufferInfoParser : public ParserCommon {
public:
    // Over the photo's payload map, with an operator of its own.
    StereoBufferInfoParser(CustomizedBufMap* customizedMap, StereoBufferInfo* info);
    // Over a customized operator that the caller keeps; a null operator reads and writes
    // nothing and serializes no map.
    StereoBufferInfoParser(IMetaOperator* customizedMetaOperator, StereoBufferInfo* info);

protected:
    bool hasRecord() const override { return pStereoBufferInfo != nullptr; }
    void readRecord() override { readCustDataItem(); }
    void writeRecord() override { writeCustDataItem(); }
    void dumpValuesAndBuffers(const std::string& direction) override;

    void initCustDataItem();
    void readCustDataItem();
    void writeCustDataItem();

private:
    void build(IMetaOperator* customized);

    StereoBufferInfo* pStereoBufferInfo;
};

}  // namespace stereo
