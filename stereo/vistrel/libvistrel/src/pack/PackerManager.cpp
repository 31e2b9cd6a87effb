/*
 * Builds the three packers over one shared work record and runs them in order. Unpacking allocates
 * the record and hands its ownership to the caller. The flags choose which XMP parts are taken out
 * and whether the customized payloads are unpacked.
 */
#include "pack/PackerManager.h"

#include <cutils/trace.h>
#include <memory>

#include "pack/CustomizedDataPacker.h"
#include "pack/JpgPacker.h"
#include "pack/XmpPacker.h"

namespace stereo {

StereoBuffer PackerManager::pack(PackInfo* packInfo) {
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>PackerManager-pack");
    XmpPacker xmpPacker(packInfo);
    CustomizedDataPacker customizedPacker(packInfo);
    JpgPacker jpgPacker(packInfo);
    // The JPEG packer runs last, after the payloads it holds are packed into the record.
    xmpPacker.pack();
    customizedPacker.pack();
    jpgPacker.pack();
    return packInfo->packedJpgBuf;
}

namespace {
PackInfo* unpackFile(StereoBuffer& file, bool forRewrite, bool withStandardXmp, bool withExtendedXmp) {
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>PackerManager-unpack");
    // The unique_ptr frees the record if a packer throws; release hands it to the caller only
    // after every step finishes.
    std::unique_ptr<PackInfo> packInfo(new PackInfo);
    packInfo->packedJpgBuf = file;
    JpgPacker jpgPacker(packInfo.get());
    XmpPacker xmpPacker(packInfo.get());
    CustomizedDataPacker customizedPacker(packInfo.get());
    jpgPacker.unpack();
    if (withExtendedXmp) xmpPacker.unpack();
    else if (withStandardXmp) xmpPacker.unpackStandard();
    if (forRewrite) packInfo->customizedMapHoldsChangesOnly = true;
    else customizedPacker.unpack();
    return packInfo.release();
}
}  // namespace

PackInfo* PackerManager::unpack(StereoBuffer& file, bool withXmp) { return unpackFile(file, false, withXmp, withXmp); }

PackInfo* PackerManager::unpackForRewrite(StereoBuffer& file, bool withExtendedXmp) {
    return unpackFile(file, true, true, withExtendedXmp);
}

}  // namespace stereo
