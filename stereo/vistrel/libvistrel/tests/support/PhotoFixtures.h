// Photos with chosen metadata for the record tests, and probes of the XMP packets the
// library writes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <liblog/capture.h>

#include "GoogleStereoInfo.h"
#include "SegmentMaskInfo.h"
#include "StereoBufferInfo.h"
#include "StereoCaptureInfo.h"
#include "StereoConfigInfo.h"
#include "StereoDepthInfo.h"
#include "TempDir.h"

namespace stereo {
namespace testing {

// `jpeg` packed with the given standard and extended packets (empty: none) and APP15
// payloads by tag.
Bytes packPhoto(const Bytes& jpeg, const std::string& standard, const std::string& extended,
                const std::map<std::string, Bytes>& payloads);

// A photo whose extended packet holds `clear` as its clear image (GImage:Data, base64),
// and whose standard packet names its type: with a clear image of a megabyte, the XMP
// toolkit's work on the packet runs on a worker of the library's.
Bytes photoWithClearImage(const Bytes& clear);

// A field of a struct property: struct namespace and prefix, struct name, field
// namespace and prefix, field name, value.
struct XmpField {
    const char* structNameSpace;
    const char* structPrefix;
    std::string structName;
    const char* fieldNameSpace;
    const char* fieldPrefix;
    const char* fieldName;
    std::string value;
};
// A serialized packet holding the given struct fields.
std::string packetWithFields(const std::vector<XmpField>& fields);

// The text of a simple property or of a struct field in a packet; "<absent>" when it is
// not there. The field namespace is registered with its prefix first.
std::string xmpProperty(const std::string& packet, const char* nameSpace, const std::string& name);
std::string xmpField(const std::string& packet, const char* structNameSpace, const std::string& structName,
                     const char* fieldNameSpace, const char* fieldPrefix, const std::string& fieldName);

// The refocus configuration a capture derives from tests/data/capture_config.json: its
// numbers, the focus record and the two faces whose rectangles are complete; no buffers.
void fillCaptureConfig(StereoConfigInfo& config);

// One rewrite of the photo at a path, named after the library call it makes.
struct PhotoRewrite {
    const char* name;
    std::function<void(const std::string& path)> run;
};

// The three rewrites of a photo, in this order, each with a record that stores something:
// writeSegmentMaskInfo (an 8 x 4 mask), writeStereoDepthInfo (MetaBufferWidth 32, the
// 16 x 12 depth map pattern(16 * 12, 3) and a depth buffer of 384 bytes),
// writeRefocusImage (the configuration of fillCaptureConfig with a clear image of 5,000
// bytes, and `replacement` as the new image). The functions own the buffers their
// records view.
std::vector<PhotoRewrite> photoRewrites(const Bytes& replacement);

// Every record the library reads from one photo, each null when its read failed.
struct PhotoRecords {
    std::unique_ptr<StereoConfigInfo> config;
    std::unique_ptr<StereoBufferInfo> buffers;
    std::unique_ptr<SegmentMaskInfo> segment;
    std::unique_ptr<StereoDepthInfo> depth;
    std::unique_ptr<GoogleStereoInfo> google;
    bool complete() const { return config && buffers && segment && depth && google; }
    bool none() const { return !config && !buffers && !segment && !depth && !google; }
    // The five records as one text; "incomplete" when one is missing.
    std::string text() const;
};
PhotoRecords readRecords(const std::string& path);

// The text of tests/data/capture_config.json: the smallest configuration that sets every
// value a capture reads.
Bytes captureConfig();

// The inputs of a capture: a main JPEG, the configuration, and patterned buffers of the
// sizes a small capture has (JPS 100,000 bytes, clear image 70,000, a 16 x 12 depth map,
// LDC 70,000, depth buffer 384, debug buffer 37).
struct CaptureInputs {
    Bytes jpeg, json, jps, clear, depthMap, ldc, depthBuffer, debug;
    std::string debugDir = "cap1";
    // A record viewing these buffers.
    StereoCaptureInfo record();
};
CaptureInputs captureInputs(const Bytes& jpeg);
// The inputs of a capture of a synthetic JPEG that starts with an Exif segment.
CaptureInputs exifFirstCaptureInputs();

// Sets the ENABLE_GDEPTH switch for the life of the object.
class ScopedGDepth {
public:
    explicit ScopedGDepth(bool on);
    ~ScopedGDepth();
    ScopedGDepth(const ScopedGDepth&) = delete;
    ScopedGDepth& operator=(const ScopedGDepth&) = delete;

private:
    bool mSaved;
};

// The photo writeStereoCaptureInfo packs from the inputs with the switch on or off.
Bytes capturePhoto(CaptureInputs& in, bool googleDepth);

// Every read of the library on the photo at `path`, checked against what a capture of
// `in` with the configuration of captureConfig() stores (switch on or off).
void expectCaptureReads(const std::string& path, const CaptureInputs& in, bool googleDepth);

// Whether the log holds a line of priority `prio` from one of the library's classes (a
// tag "Vistrel/...") whose text starts with `start`.
bool libraryLogged(hostplatform::testing::LogCapture& log, int prio, const std::string& start);

// The alpha channel of an RGBA PNG whose red, green and blue are all 0xFF (the form the
// library stores depth maps in); empty when the PNG is not of that form.
Bytes depthFromPng(const Bytes& png, int& width, int& height);

}  // namespace testing
}  // namespace stereo
