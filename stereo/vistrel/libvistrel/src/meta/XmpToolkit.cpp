#define LOG_TAG "Vistrel/XmpMeta"

#include "meta/XmpToolkit.h"

#include <exempi/xmp.h>
#include <log/log.h>
#include <vector>

#include "meta/XmpPacketScan.h"

namespace stereo {

namespace {

XmpPtr raw(const XmpToolkit::Meta& meta) { return static_cast<XmpPtr>(meta.handle()); }
XmpStringPtr raw(const XmpToolkit::Text& s) { return static_cast<XmpStringPtr>(s.handle()); }

std::string text(const XmpToolkit::Text& s) { return std::string(s.data(), s.size()); }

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

XmpToolkit::Meta XmpToolkit::parse(const char* data, size_t length, int* error) {
    XmpRegistry::Use use;
    // The toolkit reads a mended text (never empty) as it would read the packet, in
    // linear time.
    std::string mended;
    std::vector<std::string> declared;
    const XmpPacketScan::Verdict verdict = XmpPacketScan::check(data, length, &mended, &declared);
    if (verdict != XmpPacketScan::Verdict::Accepted) {
        ALOGE("<XmpMeta> packet of %zu bytes read as absent: %s", length, XmpPacketScan::describe(verdict));
        return newEmpty();
    }
    if (!XmpRegistry::admit(declared)) {
        ALOGE("<XmpMeta> packet of %zu bytes read as absent: %s", length, XmpRegistry::refusalText());
        return newEmpty();
    }
    Meta meta(mended.empty() ? xmp_new(data, length) : xmp_new(mended.data(), mended.size()));
    if (!meta.valid() && error != nullptr) *error = lastError();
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
