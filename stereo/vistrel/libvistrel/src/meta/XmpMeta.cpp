// Wraps one toolkit XMP object that is built lazily from a packet. The constructors only record
// the packet and whether the toolkit initialized; the first call to ready() parses the packet, or
// makes an empty object when there is nothing to parse or the parse fails. Every getter and setter
// goes through ready() first and sends toolkit errors to the log, returning false or doing nothing
// rather than passing the error on. Setters and removals set mModified, which together with
// mParsed tells mayHold() that the object itself can now be asked. Before that, mayHold() answers
// from the raw packet text, so a caller can skip the parse for properties the packet cannot
// contain.
#define LOG_TAG "Vistrel/XmpMeta"

#include "meta/XmpMeta.h"

#include <algorithm>
#include <cstring>
#include <cutils/trace.h>
#include <log/log.h>

#include "BufferManager.h"
#include "util/Base64.h"

namespace stereo {

namespace {

// Logged with the toolkit's bad-parameter code when a stored value is not valid base64.
constexpr const char kInvalidBase64[] = "Invalid base 64 string";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether the '&' at `amp` starts a hexadecimal reference of one or two digits, which is
// read as a space.
bool shortHexReference(const char* amp, const char* end) {
    // Accepts only '&#x', then one or two hex digits, then ';', as in '&#xA;'. A three-digit form
    // such as '&#x0A0;' fails, because counting stops at three, which exceeds two.
    const char* p = amp + 1;
    if (end - p < 4 || p[0] != '#' || p[1] != 'x') return false;
    p += 2;
    int digits = 0;
    while (p < end && digits < 3 && isHexDigit(*p)) ++p, ++digits;
    return digits >= 1 && digits <= 2 && p < end && *p == ';';
}

// Whether a namespace declaration of the text (xmlns="..." or xmlns:prefix="...") holds
// a reference that may resolve to a character of a URI.
bool escapedDeclaration(const char* text, size_t size) {
    // memmem matches 'xmlns' anywhere, even inside other names or values; the checks after it keep
    // only a match followed by an optional ':prefix', then '=' and a quote. The value runs to the
    // matching quote, or to the end of the text when no quote closes it.
    static constexpr char kXmlns[] = "xmlns";
    const char* const end = text + size;
    for (const char* p = text; p < end;) {
        const char* hit = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), kXmlns, sizeof kXmlns - 1));
        if (hit == nullptr) return false;
        p = hit + sizeof kXmlns - 1;
        if (p < end && *p == ':')
            while (p < end && *p != '=' && *p != '>' && *p != '<' && *p != '"' && *p != '\'') ++p;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
        if (p == end || *p != '=') continue;
        ++p;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
        if (p == end || (*p != '"' && *p != '\'')) continue;
        const char* close = static_cast<const char*>(memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
        const char* valueEnd = close == nullptr ? end : close;
        // Any '&' in the value that is not a short hexadecimal reference answers true:
        // xmlns:a="x&amp;y" does, xmlns:a="x&#xA;y" does not.
        for (const char* q = p + 1; q < valueEnd; ++q) {
            q = static_cast<const char*>(memchr(q, '&', static_cast<size_t>(valueEnd - q)));
            if (q == nullptr) break;
            if (!shortHexReference(q, valueEnd)) return true;
        }
        // Scanning resumes after the value, so later declarations are still examined.
        p = valueEnd;
    }
    return false;
}

}  // namespace

// A buffer of size 0 is swapped for a default StereoBuffer before mParse is taken from it. When
// the toolkit fails to initialize, ready() never parses or creates an object.
XmpMeta::XmpMeta(const StereoBuffer& packet)
    : mPacket(packet.size != 0 ? packet : StereoBuffer()),
      mParse(!mPacket.isEmpty()),
      mTraceName("XmpMeta-ParseFromBuffer1"),
      mLogName("XmpMeta1"),
      mUsable(XmpToolkit::init()) {
    if (!mUsable) ALOGE("<XmpMeta>Could not initialize toolkit!");
}

// A negative length is taken as 0, while mParse depends only on data being non-null, so non-null
// data of length 0 still goes to the parser with size 0.
XmpMeta::XmpMeta(const char* data, int length)
    : mPacket(reinterpret_cast<uint8_t*>(const_cast<char*>(data)), length > 0 ? static_cast<uint32_t>(length) : 0),
      mParse(data != nullptr),
      mTraceName("XmpMeta-ParseFromBuffer2"),
      mLogName("XmpMeta2"),
      mUsable(XmpToolkit::init()) {
    if (!mUsable) ALOGE("<XmpMeta>Could not initialize toolkit!");
}

// Const, yet it builds the object on first use. mParsed is set before the parse, so a failing
// packet is parsed only once and the object stays empty from then on. The trace and log names tell
// which constructor made the object.
bool XmpMeta::ready(const char* nullMessage) const {
    if (mUsable && !mParsed) {
        mParsed = true;
        if (!mParse) meta = XmpToolkit::newEmpty();
        if (mParse) {
            android::ScopedTrace trace(ATRACE_TAG_ALWAYS, mTraceName);
            int error = 0;
            XmpToolkit::Meta parsed =
                XmpToolkit::parse(reinterpret_cast<const char*>(mPacket.data), mPacket.size, &error, &mUnread);
            // A packet that does not parse leaves the object empty.
            if (parsed.valid()) {
                meta = std::move(parsed);
            } else {
                ALOGE("<%s> Caught XMP_Error %d : %s\n", mLogName, error, XmpToolkit::errorText(error));
                meta = XmpToolkit::newEmpty();
            }
        }
    }
    if (meta.valid()) return true;
    ALOGE("%s", nullMessage);
    return false;
}

// Only a toolkit error is logged; a missing property returns false quietly.
bool XmpMeta::getPropertyString(const std::string& nameSpace, const std::string& propName,
                                std::string* value) const {
    if (!ready("pMeta is nullptr, can not get property string")) return false;
    int error = 0;
    switch (XmpToolkit::getProperty(meta, nameSpace, propName, value, &error)) {
        case XmpToolkit::Found::Yes: return true;
        case XmpToolkit::Found::No: return false;
        case XmpToolkit::Found::Error: break;
    }
    ALOGE("<getPropertyString> Caught XMP_Error %d : %s\n, nameSpace = %s, propName = %s", error,
          XmpToolkit::errorText(error), nameSpace.c_str(), propName.c_str());
    return false;
}

// mModified is set before the toolkit call, whatever that call returns, so from here on mayHold()
// answers true.
void XmpMeta::setPropertyString(const std::string& nameSpace, const std::string& propName, const std::string& value) {
    if (!ready("pMeta is nullptr, can not set property string")) return;
    mModified = true;
    int error = 0;
    if (!XmpToolkit::setProperty(meta, nameSpace, propName, value, &error))
        ALOGE("<setPropertyString> Caught XMP_Error %d : %s\n, nameSpace = %s, propName = %s, propValue = %s", error,
              XmpToolkit::errorText(error), nameSpace.c_str(), propName.c_str(), value.c_str());
}

// Unlike the string getter, this one also logs a missing property.
bool XmpMeta::getPropertyBase64(const std::string& nameSpace, const std::string& propName, StereoBuffer& out) const {
    if (!ready("pMeta is nullptr, can not get property base64")) return false;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, "XmpMeta-getPropertyBase64");
    int error = 0;
    XmpToolkit::Text text;
    switch (XmpToolkit::getProperty(meta, nameSpace, propName, &text, &error)) {
        case XmpToolkit::Found::Yes:
            // The decoder reads exactly the text's bytes and allocates once, at the size
            // the text describes.
            if (Base64::decode(text.data(), text.size(), out)) return true;
            ALOGE("<getPropertyBase64> Caught XMP_Error %d : %s\n, nameSpace = %s, propName = %s",
                  XmpToolkit::BAD_PARAM, kInvalidBase64, nameSpace.c_str(), propName.c_str());
            return false;
        case XmpToolkit::Found::No:
            ALOGE("can not get property");
            return false;
        case XmpToolkit::Found::Error: break;
    }
    ALOGE("<getPropertyBase64> Caught XMP_Error %d : %s\n, nameSpace = %s, propName = %s", error,
          XmpToolkit::errorText(error), nameSpace.c_str(), propName.c_str());
    return false;
}

void XmpMeta::setPropertyBase64(const std::string& nameSpace, const std::string& propName, StereoBuffer& value) {
    if (!ready("pMeta is nullptr, can not set property base64")) return;
    mModified = true;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, "XmpMeta-setPropertyBase64");
    int error = 0;
    const ReservedBytes text = Base64::encodeReserved(value.data, value.size);
    if (!XmpToolkit::setProperty(meta, nameSpace, propName, reinterpret_cast<const char*>(text.data()),
                                 text.size() - 1, &error))
        ALOGE("<setPropertyBase64> Caught XMP_Error %d : %s\n, nameSpace = %s, propName = %s", error,
              XmpToolkit::errorText(error), nameSpace.c_str(), propName.c_str());
}

bool XmpMeta::getStructField(const std::string& structNameSpace, const std::string& structName,
                             const std::string& fieldNameSpace, const std::string& fieldName,
                             std::string* value) const {
    if (!ready("pMeta is nullptr, can not get struct field")) return false;
    int error = 0;
    std::string path;
    // The toolkit builds the field's path from the struct name and the field's namespace, and the
    // value is then read at that path under the struct's namespace; a failure in either step logs
    // the same message.
    if (XmpToolkit::fieldPath(meta, structName, fieldNameSpace, fieldName, &path, &error)) {
        switch (XmpToolkit::getProperty(meta, structNameSpace, path, value, &error)) {
            case XmpToolkit::Found::Yes: return true;
            case XmpToolkit::Found::No: return false;
            case XmpToolkit::Found::Error: break;
        }
    }
    ALOGE("<getStructField> Caught XMP_Error %d : %s\n, nameSpace = %s, structName = %s, fieldNS = %s, "
          "fieldName = %s",
          error, XmpToolkit::errorText(error), structNameSpace.c_str(), structName.c_str(), fieldNameSpace.c_str(),
          fieldName.c_str());
    return false;
}

void XmpMeta::setStructField(const std::string& structNameSpace, const std::string& structName,
                             const std::string& fieldNameSpace, const std::string& fieldName,
                             const std::string& value) {
    if (!ready("pMeta is nullptr, can not set struct field")) return;
    mModified = true;
    int error = 0;
    std::string path;
    // setProperty runs only once the path has been built; a failure in either call falls through
    // to the log below.
    if (XmpToolkit::fieldPath(meta, structName, fieldNameSpace, fieldName, &path, &error) &&
        XmpToolkit::setProperty(meta, structNameSpace, path, value, &error))
        return;
    ALOGE("<setStructField> Caught XMP_Error %d : %s\n, nameSpace = %s, structName = %s, fieldNS = %s, "
          "fieldName = %s, fieldValue = %s",
          error, XmpToolkit::errorText(error), structNameSpace.c_str(), structName.c_str(), fieldNameSpace.c_str(),
          fieldName.c_str(), value.c_str());
}

bool XmpMeta::getArrayItem(const std::string& nameSpace, const std::string& arrayName, int index,
                           std::string* value) const {
    if (!ready("pMeta is nullptr, can not get array item")) return false;
    int error = 0;
    switch (XmpToolkit::getArrayItem(meta, nameSpace, arrayName, index, value, &error)) {
        case XmpToolkit::Found::Yes: return true;
        case XmpToolkit::Found::No: return false;
        case XmpToolkit::Found::Error: break;
    }
    ALOGE("<getArrayItem> Caught XMP_Error %d : %s\n, nameSpace = %s, arrayName = %s, index = %d", error,
          XmpToolkit::errorText(error), nameSpace.c_str(), arrayName.c_str(), index);
    return false;
}

void XmpMeta::setArrayItem(const std::string& nameSpace, const std::string& arrayName, int index,
                           const std::string& value) {
    if (!ready("pMeta is nullptr, can not set array item")) return;
    mModified = true;
    int error = 0;
    if (!XmpToolkit::setArrayItem(meta, nameSpace, arrayName, index, value, &error))
        ALOGE("<setArrayItem> Caught XMP_Error %d : %s\n, nameSpace = %s, arrayName = %s, index = %d, itemValue = %s",
              error, XmpToolkit::errorText(error), nameSpace.c_str(), arrayName.c_str(), index, value.c_str());
}

bool XmpMeta::registerNamespace(const std::string& nameSpace, const std::string& prefix) const {
    // The namespace goes to the copy of the toolkit that holds the object: the packet
    // is parsed first (a registration is always followed by a use of the object).
    if (!ready("pMeta is nullptr, can not register namespace")) return false;
    int error = 0;
    const bool registered = XmpToolkit::registerNamespace(meta, nameSpace, prefix, nullptr, &error);
    // Logs whenever the toolkit set an error code, even if it still reports the namespace as
    // registered; the return value is the toolkit's answer alone.
    if (error != 0)
        ALOGE("<registerNamespace> Caught XMP_Error %d : %s\n, nameSpace = %s, prefix = %s", error,
              XmpToolkit::errorText(error), nameSpace.c_str(), prefix.c_str());
    return registered;
}

// A cheap answer, without parsing, to whether the property could be in the packet: false only when
// the text surely lacks it, true otherwise, which leaves the real lookup to the caller.
bool XmpMeta::mayHold(const std::string& nameSpace, const std::string& propName) const {
    if (!mUsable) return false;
    if (mParsed || mModified) return true;  // a lookup in the object costs little now
    // With nothing to parse, the object will start empty, so nothing can be found; an empty
    // namespace is also answered false.
    if (!mParse || mPacket.isEmpty() || nameSpace.empty()) return false;
    const auto contains = [this](const char* text, size_t size) {
        return memmem(mPacket.data, mPacket.size, text, size) != nullptr;
    };
    // The literal search for each namespace is done once and cached in mNameSpacesSeen, a list
    // that is scanned linearly.
    bool declared = false;
    const auto seen = std::find_if(mNameSpacesSeen.begin(), mNameSpacesSeen.end(),
                                   [&](const std::pair<std::string, bool>& entry) { return entry.first == nameSpace; });
    if (seen != mNameSpacesSeen.end()) {
        declared = seen->second;
    } else {
        declared = contains(nameSpace.data(), nameSpace.size());
        mNameSpacesSeen.emplace_back(nameSpace, declared);
    }
    // A namespace not found as written may still be declared through references in a declaration's
    // value. The packet is scanned for such a declaration only once: mEscapedDeclaration is -1
    // until then, and 0 or 1 after.
    if (!declared) {
        if (mEscapedDeclaration < 0)
            mEscapedDeclaration = escapedDeclaration(reinterpret_cast<const char*>(mPacket.data), mPacket.size);
        if (mEscapedDeclaration == 0) return false;
    }
    // Element and attribute names hold no references: the local name is in the text as
    // it is.
    const size_t end = std::min(propName.find_first_of("/["), propName.size());
    const size_t colon = propName.rfind(':', end);
    const size_t start = colon == std::string::npos ? 0 : colon + 1;
    return start >= end || contains(propName.data() + start, end - start);
}

// ready() gets the getter's message, so a failure here is logged as a failed property read.
bool XmpMeta::hasProperty(const std::string& nameSpace, const std::string& propName) const {
    return ready("pMeta is nullptr, can not get property string") && XmpToolkit::hasProperty(meta, nameSpace, propName);
}

// mModified is set only when the property existed and was deleted.
bool XmpMeta::removeProperty(const std::string& nameSpace, const std::string& propName) {
    if (!hasProperty(nameSpace, propName)) return false;
    XmpToolkit::deleteProperty(meta, nameSpace, propName);
    mModified = true;
    return true;
}

// A null error pointer is passed when the path is built, so a failure there is not logged.
bool XmpMeta::removeStructField(const std::string& structNameSpace, const std::string& structName,
                                const std::string& fieldNameSpace, const std::string& fieldName) {
    std::string path;
    if (!ready("pMeta is nullptr, can not set struct field") ||
        !XmpToolkit::fieldPath(meta, structName, fieldNameSpace, fieldName, &path, nullptr) ||
        !XmpToolkit::hasProperty(meta, structNameSpace, path))
        return false;
    XmpToolkit::deleteProperty(meta, structNameSpace, path);
    // Once the field is gone, a struct left with no children is deleted too, so removing its last
    // field removes the struct.
    if (!XmpToolkit::hasChildren(meta, structNameSpace, structName))
        XmpToolkit::deleteProperty(meta, structNameSpace, structName);
    mModified = true;
    return true;
}

void XmpMeta::serialize(std::string* out) const {
    // When ready() fails, out is left untouched.
    if (!ready("pMeta is nullptr, can not serialize")) return;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, "XmpMeta-serialize");
    int error = 0;
    if (!XmpToolkit::serialize(meta, out, &error))
        ALOGE("<serialize> Caught XMP_Error %d : %s\n", error, XmpToolkit::errorText(error));
}

// The text is copied into a buffer from BufferManager of exactly its size, and the copy is skipped
// for empty text. out is assigned only at the end, so every failure leaves it as it was.
void XmpMeta::serialize(StereoBuffer& out) const {
    if (!ready("pMeta is nullptr, can not serialize")) return;
    android::ScopedTrace trace(ATRACE_TAG_ALWAYS, "XmpMeta-serialize");
    int error = 0;
    XmpToolkit::Text text;
    if (!XmpToolkit::serialize(meta, &text, &error)) {
        ALOGE("<serialize> Caught XMP_Error %d : %s\n", error, XmpToolkit::errorText(error));
        return;
    }
    StereoBuffer packet;
    BufferManager::createBuffer(static_cast<uint32_t>(text.size()), packet);
    if (text.size() > 0) memcpy(packet.data, text.data(), text.size());
    out = packet;
}

}  // namespace stereo
