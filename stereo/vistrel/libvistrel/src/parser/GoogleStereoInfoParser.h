// Moves a GoogleStereoInfo in and out of a photo's metadata: the nine focus, image and
// depth-map properties in the standard XMP packet, the clear image and the depth map as
// base64 properties in the extended packet.
#pragma once

#include "GoogleStereoInfo.h"
#include "parser/ParserCommon.h"

namespace stereo {

class GoogleStereoInfoParser : public ParserCommon {
public:
    // Over the photo's packets, with operators of its own.
    GoogleStereoInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp, GoogleStereoInfo* info);
    // Over operators that the caller keeps; a null operator is skipped.
    GoogleStereoInfoParser(IMetaOperator* standardMetaOperator, IMetaOperator* extendedMetaOperator,
                           GoogleStereoInfo* info);

    // A new simple item for the standard packet, names and value empty.
    SimpleItem* getSimpleValueInstance();
    // A new buffer item for the extended packet, names and value empty.
    BufferItem* getBufferItemInstance();

protected:
    bool hasRecord() const override { return pGoogleStereoInfo != nullptr; }
    void readRecord() override;
    void writeRecord() override;
    void dumpValuesAndBuffers(const std::string& direction) override;

    void initSimpleValue();
    void initBufferItem();
    void readSimpleValue();
    void readBufferItem();
    void writeSimpleValue();
    void writeBufferItem();

private:
    void build(IMetaOperator* standard, IMetaOperator* extended);

    GoogleStereoInfo* pGoogleStereoInfo;
};

}  // namespace stereo
