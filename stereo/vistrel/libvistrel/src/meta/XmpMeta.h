// A thin wrapper over one metadata object of the XMP toolkit. Every error of the toolkit
// is caught and logged here; getters then answer false and setters change nothing.
#pragma once

#include <string>

#include "StereoBuffer.h"
#include "meta/XmpToolkit.h"

namespace stereo {

class XmpMeta {
public:
    // An object holding the packet's properties; an empty or unparsable packet gives an
    // empty object.
    explicit XmpMeta(const StereoBuffer& packet);
    // As above; the packet is parsed whenever `data` is not null (a negative length
    // counts as 0).
    XmpMeta(const char* data, int length);
    virtual ~XmpMeta() = default;
    XmpMeta(const XmpMeta&) = delete;
    XmpMeta& operator=(const XmpMeta&) = delete;

    bool getPropertyString(const std::string& nameSpace, const std::string& propName, std::string* value) const;
    void setPropertyString(const std::string& nameSpace, const std::string& propName, const std::string& value);
    // Decodes the property's base64 text into a new arena buffer of the decoded size.
    bool getPropertyBase64(const std::string& nameSpace, const std::string& propName, StereoBuffer& out) const;
    // Stores all bytes of `value` as base64 text.
    void setPropertyBase64(const std::string& nameSpace, const std::string& propName, StereoBuffer& value);
    bool getStructField(const std::string& structNameSpace, const std::string& structName,
                        const std::string& fieldNameSpace, const std::string& fieldName, std::string* value) const;
    void setStructField(const std::string& structNameSpace, const std::string& structName,
                        const std::string& fieldNameSpace, const std::string& fieldName, const std::string& value);
    // Array items; indexes start at 1.
    bool getArrayItem(const std::string& nameSpace, const std::string& arrayName, int index, std::string* value) const;
    void setArrayItem(const std::string& nameSpace, const std::string& arrayName, int index, const std::string& value);
    // Registers a namespace process-wide; the toolkit's answer (false when the URI
    // already had another prefix).
    bool registerNamespace(const std::string& nameSpace, const std::string& prefix) const;
    // The packet in compact form without a packet wrapper; `out` stays as it was on failure.
    void serialize(std::string* out) const;

private:
    void parse(const char* data, size_t length, const char* traceName, const char* logName);

    XmpToolkit::Meta meta;  // invalid when the toolkit could not be initialised
};

}  // namespace stereo
