// Photos with chosen metadata for the record tests, and probes of the XMP packets the
// library writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "StereoConfigInfo.h"
#include "TempDir.h"

namespace stereo {
namespace testing {

// `jpeg` packed with the given standard and extended packets (empty: none) and APP15
// payloads by tag.
Bytes packPhoto(const Bytes& jpeg, const std::string& standard, const std::string& extended,
                const std::map<std::string, Bytes>& payloads);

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

}  // namespace testing
}  // namespace stereo
