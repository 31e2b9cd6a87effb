// Moves a StereoDepthInfo in and out of a photo's metadata: nine sizes and touch values
// as refocus properties in the standard XMP packet, the depth map as GDepth:Data in the
// extended packet, the depth and debug buffers as the customized payloads "DEPTHBF" and
// "DEBUGBF".
#pragma once

#include "StereoDepthInfo.h"
#include "parser/ParserCommon.h"

namespace stereo {

class StereoDepthInfoParser : public ParserCommon {
public:
    // Over the photo's packets and payload map, with operators of its own.
    StereoDepthInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                          CustomizedBufMap* customizedMap, StereoDepthInfo* info);
    // Over operators that the caller keeps; a null operator is skipped.
    StereoDepthInfoParser(IMetaOperator* standardMetaOperator, IMetaOperator* extendedMetaOperator,
                          IMetaOperator* customizedMetaOperator, StereoDepthInfo* info);

    // A new simple item of the refocus schema, name and value empty.
    SimpleItem* getSimpleValueInstance();

protected:
    bool hasRecord() const override { return pStereoDepthInfo != nullptr; }
    void readRecord() override;
    void writeRecord() override;
    void dumpValuesAndBuffers(const std::string& direction) override;

    void initSimpleValue();
    void initBufferItem();
    void initCustDataItem();
    void readSimpleValue();
    void readBufferItem();
    void readCustDataItem();
    void writeSimpleValue();
    void writeBufferItem();
    void writeCustDataItem();

private:
    void build(IMetaOperator* standard, IMetaOperator* extended, IMetaOperator* customized);

    StereoDepthInfo* pStereoDepthInfo;
};

}  // namespace stereo
