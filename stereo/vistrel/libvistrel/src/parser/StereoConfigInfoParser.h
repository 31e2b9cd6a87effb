// Moves a StereoConfigInfo in and out of a photo's metadata: 23 refocus properties and
// the face and focus structures in the standard XMP packet, the LDC data and the clear
// image as the customized payloads "LDCDATA" and "CLRIMAG". When a photo lacks either
// payload, reading falls back to the copies in the XMP (CRefocus:LDC and GImage:Data,
// kept in the extended packet, or in the standard one where another writer moved
// them). The extended packet receives no property of this parser: it changes only when
// it held a stale copy of one that is stored in the standard packet.
#pragma once

#include "StereoConfigInfo.h"
#include "parser/ParserCommon.h"

namespace stereo {

class StereoConfigInfoParser : public ParserCommon {
public:
    // Face structures the parser knows: FDInfo0 to FDInfo2.
    static constexpr int FACE_SLOT_COUNT = 3;

    // Over the photo's packets and payload map, with operators of its own. The extended
    // packet is parsed only when a read or write needs it.
    StereoConfigInfoParser(const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                           CustomizedBufMap* customizedMap, StereoConfigInfo* info);
    // Over operators that the caller keeps; a null operator is skipped.
    StereoConfigInfoParser(IMetaOperator* standardMetaOperator, IMetaOperator* extendedMetaOperator,
                           IMetaOperator* customizedMetaOperator, StereoConfigInfo* info);

    // The standard packet and the payloads first; the copies of the clear image and
    // the LDC data in the XMP only for what the payloads did not give. After a read the
    // record holds FACE_SLOT_COUNT faces and a focus record.
    void read() override;

    // New items, names and value empty: a refocus property; a buffer item of the
    // extended packet; a field of a refocus structure in the given field namespace.
    SimpleItem* getSimpleValueInstance();
    BufferItem* getBufferItemInstance();
    StructItem* getStructItemInstance(const std::string& fieldNameSpace, const std::string& fieldPrefix);

protected:
    bool hasRecord() const override { return pStereoConfigInfo != nullptr; }
    void readRecord() override;
    void writeRecord() override;
    void dumpValuesAndBuffers(const std::string& direction) override;
    bool writesExtendedXmp() const override { return false; }

    void initSimpleValue();
    void initStructItem();
    void initBufferItem();
    void initCustDataItem();
    void readSimpleValue();
    void readStructItem();
    void readBufferItem();
    void readCustDataItem();
    void writeSimpleValue();
    void writeStructItem();
    void writeCustDataItem();

private:
    void build(IMetaOperator* standard, IMetaOperator* extended, IMetaOperator* customized);

    StereoConfigInfo* pStereoConfigInfo;
};

}  // namespace stereo
