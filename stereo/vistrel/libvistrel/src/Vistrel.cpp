// Public accessor of libvistrel, whose every call holds a NoCancellation for its whole length.
// Reads go through readPhoto: it checks the XMP toolkit session, takes the path's read lock, loads
// and unpacks the photo with openPhoto, lets the kind's parser fill a new record, then checks the
// session again. Rewrites go through rewritePhoto, which hands PhotoRewriter::rewrite a maker for
// the same ParserFactory parser. writeStereoCaptureInfo packs a capture in memory without touching
// any file, and the verify levels only parse a JSON buffer.
#define LOG_TAG "Vistrel/Vistrel"

#include "Vistrel.h"

#include <cutils/trace.h>
#include <log/log.h>
#include <memory>

#include "BufferManager.h"
#include "json/StereoInfoJsonParser.h"
#include "PhotoRewriter.h"
#include "lock/ReadWriteLockFileUtils.h"
#include "meta/XmpToolkit.h"
#include "pack/PackerManager.h"
#include "parser/ParserFactory.h"
#include "util/NoCancellation.h"
#include "util/Stopwatch.h"
#include "util/Utils.h"

namespace stereo {

namespace {

// Loads the photo for a read, unpacks its segments (its XMP packets only for a record
// that holds XMP properties) and makes the parser of `parserType` over `record`;
// `debugDir` receives the photo's file name. False, after a log, when the file cannot be
// read or the type has no parser.
bool openPhoto(const char* method, const std::string& path, int parserType, void* record, std::string& debugDir,
               std::unique_ptr<PackInfo>& packInfo, std::unique_ptr<IParser>& parser) {
    StereoBuffer file;
    // The whole file is loaded at once; an empty buffer is the only sign of failure that is
    // checked.
    Utils::readFileToBuffer(path, file);
    if (file.isEmpty()) {
        ALOGE("<%s> file buffer is null", method);
        return false;
    }
    debugDir = Utils::getFileNameFromPath(path);
    // The JPS buffer and mask are APP15 payloads alone.
    packInfo.reset(PackerManager::unpack(file, parserType != ParserFactory::STEREO_BUFFER_INFO));
    // The record keeps the whole loaded file as its JPEG buffer, next to the unpacked segments.
    packInfo->unpackedJpgBuf = file;
    // The parser is built over packInfo's packets and customized map, so packInfo must outlive the
    // parser; readPhoto therefore resets the parser first.
    parser.reset(ParserFactory::getParserInstance(parserType, record, packInfo->unpackedStandardXmpBuf,
                                                  packInfo->unpackedExtendedXmpBuf,
                                                  packInfo->unpackedCustomizedBufMap));
    if (!parser) {
        ALOGE("<%s> can not create parser", method);
        return false;
    }
    return true;
}

// Record must be default-constructible and have a std::string debugDir, which openPhoto fills with
// the photo's file name.
template <typename Record>
Record* readPhoto(const char* method, const char* traceName, const std::string& path, int parserType) {
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, traceName);
    ALOGI("<%s> filePath: %s", method, path.c_str());
    Stopwatch watch;
    // The session is checked here and again after the read, since a packet can need a copy of the
    // toolkit that fails to start midway.
    XmpToolkit::Session session;
    if (!session.usable()) {
        ALOGE("<%s> the XMP toolkit cannot be used, the photo is not read", method);
        return nullptr;
    }
    // A reader goes on without the lock when it cannot be taken; it then waits while a
    // rewrite writes the photo (see PhotoRewriter).
    ScopedPathLock lock(path, false);
    // Held by unique_ptr so that every early return frees the record; it is released only on
    // success.
    std::unique_ptr<Record> record(new Record());
    std::unique_ptr<PackInfo> packInfo;
    std::unique_ptr<IParser> parser;
    if (!openPhoto(method, path, parserType, record.get(), record->debugDir, packInfo, parser)) return nullptr;
    // read() fills the record from the unpacked segments through the parser's views.
    parser->read();
    // Parser first, then packInfo: the parser refers to packInfo's buffers.
    parser.reset();
    packInfo.reset();
    // A packet that needed a copy of the toolkit that cannot start was not read: the
    // record would hold defaults in place of the photo's values.
    if (!session.usable()) {
        ALOGE("<%s> the XMP toolkit cannot be used, the photo is not read", method);
        return nullptr;
    }
    ALOGI("<%s> end, elapsed time = %d ms", method, watch.elapsedMs());
    // Ownership passes to the caller, who must also call BufferManager::releaseAll() on this
    // thread once done with the record's buffers.
    return record.release();
}

// A quality level of the JSON capture configuration; -1 when unknown.
int verifyLevel(const char* method, const char* traceName, const StereoBuffer& configBuffer,
                int (StereoInfoJsonParser::*level)()) {
    // An empty buffer yields -1 before any trace or parse.
    if (configBuffer.isEmpty()) {
        ALOGW("<%s> configBuffer is null!!", method);
        return -1;
    }
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, traceName);
    StereoInfoJsonParser config(configBuffer);
    // The member pointer picks the level; for example, getGeoVerifyLevel passes
    // &StereoInfoJsonParser::getGeoVerifyLevel.
    return (config.*level)();
}

}  // namespace

// Traced wrapper of PhotoRewriter::takeSerialized; in this file only writeStereoCaptureInfo uses
// it, since rewrites serialize inside PhotoRewriter.
void Vistrel::serialize(PackInfo& packInfo, IParser& parser) {
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Vistrel-serialize");
    PhotoRewriter::takeSerialized(packInfo, parser);
}

// The bool result of rewrite is dropped: the public writers return void, so a failed rewrite is
// visible only in the log.
void Vistrel::rewritePhoto(const char* method, const std::string& path, int parserType, void* record,
                           std::string& debugDir, const StereoBuffer* image) {
    // Every rewrite is given the extended packet: the depth record goes into it, and
    // any record's property leaves it where a stale copy is there (the packets are one
    // model). A packet that no rewrite changes keeps its parts as they are.
    PhotoRewriter::rewrite(
        method, path,
        [parserType, record](const StereoBuffer& standardXmp, const StereoBuffer& extendedXmp,
                             CustomizedBufMap* customizedMap) {
            // The lambda copies parserType and the record pointer, and builds the parser over the
            // packets and map of the rewrite's own unpacked photo.
            return ParserFactory::getParserInstance(parserType, record, standardXmp, extendedXmp, customizedMap);
        },
        true, debugDir, image);
}

// A capture is packed from scratch: no file, no lock, no prior metadata.
void Vistrel::writeStereoCaptureInfo(StereoCaptureInfo& captureInfo, StereoBuffer& packedJpg) {
    const NoCancellation noCancellation;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Vistrel-writeStereoCaptureInfo");
    ALOGI("<writeStereoCaptureInfo> captureInfo %s", captureInfo.toString().c_str());
    Stopwatch watch;
    XmpToolkit::Session session;
    if (!session.usable()) {
        ALOGE("<writeStereoCaptureInfo> the XMP toolkit cannot be used, nothing is packed");
        return;
    }
    // With buffer dumps disabled the folder is empty, and both dumps below are skipped.
    const std::string dumpFolder = Utils::ENABLE_BUFFER_DUMP ? Utils::dumpFolder(captureInfo.debugDir) : std::string();
    if (!dumpFolder.empty())
        Utils::writeBufferToFile(dumpFolder + "StereoCaptureInfo_oriJpgBuffer_write.jpg", captureInfo.jpgBuffer);
    PackInfo packInfo;
    // packInfo starts with empty packets, so the parser writes into fresh metadata and gets no
    // customized map (nullptr).
    packInfo.unpackedJpgBuf = captureInfo.jpgBuffer;
    std::unique_ptr<IParser> parser(ParserFactory::getParserInstance(
        ParserFactory::STEREO_CAPTURE_INFO, &captureInfo, packInfo.unpackedStandardXmpBuf,
        packInfo.unpackedExtendedXmpBuf, nullptr));
    if (!parser) {
        ALOGE("<writeStereoCaptureInfo> can not create parser");
        return;
    }
    parser->write();
    // Moves the serialized packets into packInfo; a new extended packet is also named by its GUID
    // in the standard one.
    serialize(packInfo, *parser);
    // On an early return above, packedJpg is left as the caller passed it.
    packedJpg = PackerManager::pack(&packInfo);
    if (!dumpFolder.empty())
        Utils::writeBufferToFile(dumpFolder + "StereoCaptureInfo_packedJpgBuffer_write.jpg", packedJpg);
    parser.reset();
    ALOGI("<writeStereoCaptureInfo> end, elapsed time = %d ms", watch.elapsedMs());
}

void Vistrel::writeStereoDepthInfo(const std::string& filePath, StereoDepthInfo& depthInfo) {
    const NoCancellation noCancellation;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Vistrel-writeStereoDepthInfo");
    ALOGI("<writeStereoDepthInfo> filePath: %s, captureInfo: %s", filePath.c_str(), depthInfo.toString().c_str());
    // rewrite overwrites depthInfo.debugDir with the photo's file name.
    rewritePhoto("writeStereoDepthInfo", filePath, ParserFactory::STEREO_DEPTH_INFO, &depthInfo, depthInfo.debugDir,
                 nullptr);
}

void Vistrel::writeSegmentMaskInfo(const std::string& filePath, SegmentMaskInfo& maskInfo) {
    const NoCancellation noCancellation;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Vistrel-writeSegmentMaskInfo");
    ALOGI("<writeSegmentMaskInfo> filePath: %s, depthInfo: %s", filePath.c_str(), maskInfo.toString().c_str());
    rewritePhoto("writeSegmentMaskInfo", filePath, ParserFactory::SEGMENT_MASK_INFO, &maskInfo, maskInfo.debugDir,
                 nullptr);
}

void Vistrel::writeRefocusImage(const std::string& filePath, StereoConfigInfo& configInfo, StereoBuffer& image) {
    const NoCancellation noCancellation;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, ">>>>Vistrel-writeRefocusImage");
    ALOGI("<writeRefocusImage> filePath: %s, StereoConfigInfo: %s", filePath.c_str(), configInfo.toString().c_str());
    // The image pointer makes the rewrite replace the photo's blur image data with it.
    rewritePhoto("writeRefocusImage", filePath, ParserFactory::STEREO_CONFIG_INFO, &configInfo, configInfo.debugDir,
                 &image);
}

StereoDepthInfo* Vistrel::readStereoDepthInfo(const std::string& filePath) {
    const NoCancellation noCancellation;
    return readPhoto<StereoDepthInfo>("readStereoDepthInfo", ">>>>Vistrel-readStereoDepthInfo", filePath,
                                      ParserFactory::STEREO_DEPTH_INFO);
}

SegmentMaskInfo* Vistrel::readSegmentMaskInfo(const std::string& filePath) {
    const NoCancellation noCancellation;
    return readPhoto<SegmentMaskInfo>("readSegmentMaskInfo", ">>>>Vistrel-readSegmentMaskInfo", filePath,
                                      ParserFactory::SEGMENT_MASK_INFO);
}

// STEREO_BUFFER_INFO is the one kind read without unpacking XMP packets, since its payloads are
// APP15 segments alone.
StereoBufferInfo* Vistrel::readStereoBufferInfo(const std::string& filePath) {
    const NoCancellation noCancellation;
    return readPhoto<StereoBufferInfo>("readStereoBufferInfo", ">>>>Vistrel-readStereoBufferInfo", filePath,
                                       ParserFactory::STEREO_BUFFER_INFO);
}

StereoConfigInfo* Vistrel::readStereoConfigInfo(const std::string& filePath) {
    const NoCancellation noCancellation;
    return readPhoto<StereoConfigInfo>("readStereoConfigInfo", ">>>>Vistrel-readStereoConfigInfo", filePath,
                                       ParserFactory::STEREO_CONFIG_INFO);
}

GoogleStereoInfo* Vistrel::readGoogleStereoInfo(const std::string& filePath) {
    const NoCancellation noCancellation;
    return readPhoto<GoogleStereoInfo>("readGoogleStereoInfo", ">>>>Vistrel-readGoogleStereoInfo", filePath,
                                       ParserFactory::GOOGLE_STEREO_INFO);
}

// Each level getter differs only in its log name, trace name and member pointer.
int Vistrel::getGeoVerifyLevel(const StereoBuffer& configBuffer) {
    const NoCancellation noCancellation;
    return verifyLevel("getGeoVerifyLevel", ">>>>Vistrel-getGeoVerifyLevel", configBuffer,
                       &StereoInfoJsonParser::getGeoVerifyLevel);
}

int Vistrel::getPhoVerifyLevel(const StereoBuffer& configBuffer) {
    const NoCancellation noCancellation;
    return verifyLevel("getPhoVerifyLevel", ">>>>Vistrel-getPhoVerifyLevel", configBuffer,
                       &StereoInfoJsonParser::getPhoVerifyLevel);
}

int Vistrel::getCvxChaVerifyLevel(const StereoBuffer& configBuffer) {
    const NoCancellation noCancellation;
    return verifyLevel("getCvxChaVerifyLevel", ">>>>Vistrel-getCvxChaVerifyLevel", configBuffer,
                       &StereoInfoJsonParser::getCvxChaVerifyLevel);
}

}  // namespace stereo
