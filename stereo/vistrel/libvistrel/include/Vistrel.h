// Entry point of libvistrel for camera and gallery applications.
//
// Reads lock the photo's path for reading, load the whole file, unpack its JPEG
// segments and let the parser of the requested kind fill a new record; rewrites lock
// the path exclusively, unpack, let the parser write the record into the metadata,
// repack and write the file back (replaced atomically where that keeps its owner,
// links and attributes, else in place). Every buffer inside a returned record points
// into the calling thread's arena: call BufferManager::releaseAll() on that thread once
// the records and buffers are no longer needed.
#pragma once

#include <string>

#include "BufferManager.h"
#include "GoogleStereoInfo.h"
#include "SegmentMaskInfo.h"
#include "StereoBuffer.h"
#include "StereoBufferInfo.h"
#include "StereoCaptureInfo.h"
#include "StereoConfigInfo.h"
#include "StereoDepthInfo.h"

namespace stereo {

class PackInfo;
class IParser;

class Vistrel {
public:
    // Packs a fresh capture into a new JPEG in memory; `packedJpg` receives it.
    void writeStereoCaptureInfo(StereoCaptureInfo& captureInfo, StereoBuffer& packedJpg);

    // Rewrite a stored photo with a changed record. `debugDir` of the record is set to
    // the photo's file name.
    void writeStereoDepthInfo(const std::string& filePath, StereoDepthInfo& depthInfo);
    void writeSegmentMaskInfo(const std::string& filePath, SegmentMaskInfo& maskInfo);
    // `image` is a complete JPEG whose image data replaces the photo's.
    void writeRefocusImage(const std::string& filePath, StereoConfigInfo& configInfo,
                           StereoBuffer& image);

    // Read one kind of record; null on failure. The caller owns the record.
    StereoDepthInfo* readStereoDepthInfo(const std::string& filePath);
    SegmentMaskInfo* readSegmentMaskInfo(const std::string& filePath);
    StereoBufferInfo* readStereoBufferInfo(const std::string& filePath);
    StereoConfigInfo* readStereoConfigInfo(const std::string& filePath);
    GoogleStereoInfo* readGoogleStereoInfo(const std::string& filePath);

    // Quality levels of a JSON capture configuration; -1 when unknown.
    int getGeoVerifyLevel(const StereoBuffer& configBuffer);
    int getPhoVerifyLevel(const StereoBuffer& configBuffer);
    int getCvxChaVerifyLevel(const StereoBuffer& configBuffer);

private:
    // Moves what the parser serialized into the work record.
    void serialize(PackInfo& packInfo, IParser& parser);
    // Lock, load, unpack, let the parser write, repack and replace the photo.
    void rewritePhoto(const char* method, const std::string& path, int parserType, void* record,
                      std::string& debugDir, const StereoBuffer* image);
};

}  // namespace stereo
