#define LOG_TAG "Vistrel/XmpToolkit"

#include "meta/XmpToolkit.h"

#include <exempi/xmp.h>
#include <log/log.h>
#include <cstring>
#include <string_view>
#include <vector>

#include "meta/XmpPacketScan.h"

namespace stereo {

namespace {

XmpPtr raw(const XmpToolkit::Meta& meta) { return static_cast<XmpPtr>(meta.handle()); }
XmpStringPtr raw(const XmpToolkit::Text& s) { return static_cast<XmpStringPtr>(s.handle()); }

std::string text(const XmpToolkit::Text& s) { return std::string(s.data(), s.size()); }

// Whether a text holds no element: only whitespace, processing instructions (a packet
// wrapper around padding) and comments. Such a packet holds nothing to read.
bool holdsNoElement(const char* data, size_t length) {
    const std::string_view text(data, length);
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at;
            continue;
        }
        const char* close = text.compare(at, 2, "<?") == 0 ? "?>" : text.compare(at, 4, "<!--") == 0 ? "-->" : nullptr;
        if (close == nullptr) return false;
        const size_t end = text.find(close, at + 2);
        if (end == std::string_view::npos) return false;
        at = end + strlen(close);
    }
    return true;
}

}  // namespace

XmpToolkit::Text::Text() : mHandle(xmp_string_new()) {}
XmpToolkit::Text::~Text() { xmp_string_free(raw(*this)); }
const char* XmpToolkit::Text::data() const {
    const char* c = xmp_string_cstr(raw(*this));
    return c == nullptr ? "" : c;
}
size_t XmpToolkit::Text::size() const { return xmp_string_cstr(raw(*this)) == nullptr ? 0 : xmp_string_len(raw(*this)); }

XmpToolkit::Meta::~Meta() {
    if (mHandle != nullptr) xmp_free(static_cast<XmpPtr>(mHandle));
}

XmpToolkit::Meta& XmpToolkit::Meta::operator=(Meta&& other) noexcept {
    if (this != &other) {
        if (mHandle != nullptr) xmp_free(static_cast<XmpPtr>(mHandle));
        mHandle = other.mHandle;
        other.mHandle = nullptr;
    }
    return *this;
}

bool XmpToolkit::init() { return XmpRegistry::ready(); }

bool XmpToolkit::start() { return xmp_init(); }

void XmpToolkit::stop() { xmp_terminate(); }

XmpToolkit::Meta XmpToolkit::newEmpty() {
    XmpRegistry::Use use;
    return Meta(xmp_new_empty());
}

XmpToolkit::Meta XmpToolkit::parse(const char* data, size_t length, int* error, std::string* unread) {
    XmpRegistry::Use use;
    if (unread != nullptr) unread->clear();
    // The toolkit reads a mended text (never empty) as it would read the packet, in
    // linear time.
    std::string mended;
    std::vector<std::string> declared;
    const XmpPacketScan::Verdict verdict = XmpPacketScan::check(data, length, &mended, &declared);
    if (verdict != XmpPacketScan::Verdict::Accepted) {
        ALOGE("<XmpMeta> packet of %zu bytes read as absent: %s", length, XmpPacketScan::describe(verdict));
        if (unread != nullptr) *unread = XmpPacketScan::describe(verdict);
        return newEmpty();
    }
    if (!XmpRegistry::admit(declared)) {
        ALOGE("<XmpMeta> packet of %zu bytes read as absent: %s", length, XmpRegistry::refusalText());
        if (unread != nullptr) *unread = XmpRegistry::refusalText();
        return newEmpty();
    }
    Meta meta(mended.empty() ? xmp_new(data, length) : xmp_new(mended.data(), mended.size()));
    if (!meta.valid()) {
        const int id = lastError();
        if (error != nullptr) *error = id;
        const bool empty = mended.empty() ? holdsNoElement(data, length) : holdsNoElement(mended.data(), mended.size());
        if (unread != nullptr && !empty) *unread = errorReason(id);
    }
    return meta;
}

namespace {
// A false result of a getter with no error id means that the property is absent.
XmpToolkit::Found notFound(int* error) {
    const int id = XmpToolkit::lastError();
    if (id == 0) return XmpToolkit::Found::No;
    if (error != nullptr) *error = id;
    return XmpToolkit::Found::Error;
}
}  // namespace

XmpToolkit::Found XmpToolkit::getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                                          std::string* value, int* error) {
    Text s;
    const Found found = getProperty(meta, nameSpace, name, &s, error);
    if (found == Found::Yes && value != nullptr) value->assign(s.data(), s.size());
    return found;
}

XmpToolkit::Found XmpToolkit::getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                                          Text* value, int* error) {
    if (xmp_get_property(raw(meta), nameSpace.c_str(), name.c_str(), raw(*value), nullptr))
        return Found::Yes;
    return notFound(error);
}

XmpToolkit::Found XmpToolkit::getArrayItem(const Meta& meta, const std::string& nameSpace,
                                           const std::string& arrayName, int index, std::string* value, int* error) {
    Text s;
    if (xmp_get_array_item(raw(meta), nameSpace.c_str(), arrayName.c_str(), index, raw(s), nullptr)) {
        if (value != nullptr) *value = text(s);
        return Found::Yes;
    }
    return notFound(error);
}

bool XmpToolkit::setArrayItem(Meta& meta, const std::string& nameSpace, const std::string& arrayName, int index,
                              const std::string& value, int* error) {
    if (xmp_set_array_item(raw(meta), nameSpace.c_str(), arrayName.c_str(), index, value.c_str(), 0)) return true;
    if (error != nullptr) *error = lastError();
    return false;
}

bool XmpToolkit::fieldPath(const std::string& structName, const std::string& fieldNameSpace,
                           const std::string& fieldName, std::string* path, int* error) {
    Text prefix;
    if (!xmp_namespace_prefix(fieldNameSpace.c_str(), raw(prefix))) {
        if (error != nullptr) *error = UNREGISTERED_NAMESPACE;
        return false;
    }
    *path = structName + "/" + text(prefix) + fieldName;
    return true;
}

bool XmpToolkit::setProperty(Meta& meta, const std::string& nameSpace, const std::string& name,
                             const std::string& value, int* error) {
    if (xmp_set_property(raw(meta), nameSpace.c_str(), name.c_str(), value.c_str(), 0)) return true;
    if (error != nullptr) *error = lastError();
    return false;
}

bool XmpToolkit::hasProperty(const Meta& meta, const std::string& nameSpace, const std::string& name) {
    return xmp_has_property(raw(meta), nameSpace.c_str(), name.c_str());
}

void XmpToolkit::deleteProperty(Meta& meta, const std::string& nameSpace, const std::string& name) {
    xmp_delete_property(raw(meta), nameSpace.c_str(), name.c_str());
}

bool XmpToolkit::hasChildren(const Meta& meta, const std::string& nameSpace, const std::string& name) {
    XmpIteratorPtr it = xmp_iterator_new(raw(meta), nameSpace.c_str(), name.c_str(),
                                         static_cast<XmpIterOptions>(XMP_ITER_JUSTCHILDREN | XMP_ITER_OMITQUALIFIERS));
    if (it == nullptr) return false;
    Text schema, path, value;
    uint32_t options = 0;
    const bool any = xmp_iterator_next(it, raw(schema), raw(path), raw(value), &options);
    xmp_iterator_free(it);
    return any;
}

std::vector<std::pair<std::string, std::string>> XmpToolkit::topLevelProperties(const Meta& meta) {
    std::vector<std::pair<std::string, std::string>> properties;
    const auto justChildren = static_cast<XmpIterOptions>(XMP_ITER_JUSTCHILDREN);
    // The root's children are the schemas, a schema's children its properties.
    XmpIteratorPtr schemas = xmp_iterator_new(raw(meta), nullptr, nullptr, justChildren);
    if (schemas == nullptr) return properties;
    Text schema, path, value;
    uint32_t options = 0;
    while (xmp_iterator_next(schemas, raw(schema), raw(path), raw(value), &options)) {
        const std::string nameSpace = text(schema);
        XmpIteratorPtr it = xmp_iterator_new(raw(meta), nameSpace.c_str(), nullptr, justChildren);
        if (it == nullptr) continue;
        Text propertySchema, propertyPath, propertyValue;
        while (xmp_iterator_next(it, raw(propertySchema), raw(propertyPath), raw(propertyValue), &options))
            properties.emplace_back(nameSpace, text(propertyPath));
        xmp_iterator_free(it);
    }
    xmp_iterator_free(schemas);
    return properties;
}

bool XmpToolkit::registerNamespace(const std::string& uri, const std::string& prefix, std::string* registered,
                                   int* error) {
    Text s;
    const bool ok = xmp_register_namespace(uri.c_str(), prefix.c_str(), raw(s));
    if (registered != nullptr) *registered = text(s);
    if (!ok && error != nullptr) *error = lastError();
    return ok;
}

bool XmpToolkit::isRegistered(const std::string& uri) {
    Text prefix;
    return xmp_namespace_prefix(uri.c_str(), raw(prefix));
}

bool XmpToolkit::serialize(const Meta& meta, std::string* out, int* error) {
    Text s;
    if (!serialize(meta, &s, error)) return false;
    *out = text(s);
    return true;
}

bool XmpToolkit::serialize(const Meta& meta, Text* out, int* error) {
    if (xmp_serialize_and_format(raw(meta), raw(*out), SERIAL_OPTIONS, 0, "", "", 0)) return true;
    if (error != nullptr) *error = lastError();
    return false;
}

int XmpToolkit::lastError() { return -xmp_get_error(); }

std::string XmpToolkit::errorReason(int id) { return "toolkit error " + std::to_string(id) + ": " + errorText(id); }

const char* XmpToolkit::errorText(int id) {
    switch (id) {
        case 4: return "Bad parameter";
        case 9: return "Internal failure";
        case 15: return "Out of memory";
        case 101: return "Unregistered schema namespace URI";
        case 102: return "Bad XPath";
        case 103: return "Bad options";
        case 104: return "Index out of array bounds";
        case 107: return "Serialization failure";
        case 201: return "XML parsing failure";
        case 202: return "Invalid RDF";
        case 203: return "Invalid XMP";
        case 205: return "Bad Unicode";
        default: return "XMP toolkit error";
    }
}

}  // namespace stereo
