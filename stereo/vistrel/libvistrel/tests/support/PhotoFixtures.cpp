#include "PhotoFixtures.h"

#include <memory>

#include "meta/XmpMeta.h"
#include "pack/PackerManager.h"

namespace stereo {
namespace testing {

Bytes packPhoto(const Bytes& jpeg, const std::string& standard, const std::string& extended,
                const std::map<std::string, Bytes>& payloads) {
    Bytes source = jpeg;
    StereoBuffer file = view(source);
    std::unique_ptr<PackInfo> info(PackerManager::unpack(file));
    info->unpackedJpgBuf = file;
    info->unpackedStandardXmpBuf = view(standard);
    info->unpackedExtendedXmpBuf = view(extended);
    std::map<std::string, Bytes> kept = payloads;
    auto* map = new CustomizedBufMap;
    for (auto& entry : kept) (*map)[entry.first] = view(entry.second);
    info->setCustomizedBufMap(map);
    return copy(PackerManager::pack(info.get()));
}

std::string packetWithFields(const std::vector<XmpField>& fields) {
    XmpMeta meta(StereoBuffer{});
    for (const XmpField& f : fields) {
        meta.registerNamespace(f.structNameSpace, f.structPrefix);
        meta.registerNamespace(f.fieldNameSpace, f.fieldPrefix);
        meta.setStructField(f.structNameSpace, f.structName, f.fieldNameSpace, f.fieldName, f.value);
    }
    std::string text;
    meta.serialize(&text);
    return text;
}

std::string xmpProperty(const std::string& packet, const char* nameSpace, const std::string& name) {
    XmpMeta meta(view(packet));
    std::string value;
    return meta.getPropertyString(nameSpace, name, &value) ? value : "<absent>";
}

std::string xmpField(const std::string& packet, const char* structNameSpace, const std::string& structName,
                     const char* fieldNameSpace, const char* fieldPrefix, const std::string& fieldName) {
    XmpMeta meta(view(packet));
    meta.registerNamespace(fieldNameSpace, fieldPrefix);
    std::string value;
    return meta.getStructField(structNameSpace, structName, fieldNameSpace, fieldName, &value) ? value : "<absent>";
}

void fillCaptureConfig(StereoConfigInfo& config) {
    config.jpsWidth = 128;
    config.jpsHeight = 48;
    config.maskWidth = 8;
    config.maskHeight = 4;
    config.posX = 12;  // 12.7 and -3.9, truncated
    config.posY = -3;
    config.viewWidth = 64;
    config.viewHeight = 48;
    config.imageOrientation = 90;
    config.depthOrientation = 270;
    config.mainCamPos = 1;
    config.touchCoordX1st = 12;  // centre of the focus region, truncated
    config.touchCoordY1st = 25;
    config.faceCount = 3;
    config.focusInfo = new FocusInfo{2, 20, 10, 15, 31};
    config.fdInfoArray = new std::vector<FaceDetectionInfo*>{new FaceDetectionInfo{1, 2, 3, 4, 90},
                                                             new FaceDetectionInfo{9, 10, 11, 12, 270}};
    config.dofLevel = 8;
    config.convOffset = 1.5f;
    config.ldcWidth = 40;
    config.ldcHeight = 30;
    config.isFace = true;
    config.faceRatio = 0.5f;
    config.curDac = 300;
    config.minDac = 100;
    config.maxDac = 500;
}

}  // namespace testing
}  // namespace stereo
