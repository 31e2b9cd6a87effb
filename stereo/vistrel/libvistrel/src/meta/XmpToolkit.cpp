#define LOG_TAG "Vistrel/XmpToolkit"

#include "meta/XmpToolkit.h"

#include <log/log.h>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "buffer/ThreadHeap.h"
#include "meta/XmpPacketScan.h"
#include "meta/XmpToolkitCopy.h"
#include "meta/XmpWorker.h"

namespace stereo {

namespace {

XmpPtr raw(const XmpToolkit::Meta& meta) { return static_cast<XmpPtr>(meta.handle()); }
const XmpToolkitCopy& api(const XmpToolkit::Meta& meta) { return meta.use().api(); }

// A string of the toolkit in the copy of `meta`, for one call (made and freed on the
// thread that does the object's work).
class Scratch {
public:
    explicit Scratch(const XmpToolkit::Meta& meta) : mApi(api(meta)), mHandle(mApi.xmp_string_new()) {}
    ~Scratch() { mApi.xmp_string_free(mHandle); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    XmpStringPtr get() const { return mHandle; }
    std::string text() const {
        const char* c = mApi.xmp_string_cstr(mHandle);
        return c == nullptr ? std::string() : std::string(c, mApi.xmp_string_len(mHandle));
    }

private:
    const XmpToolkitCopy& mApi;
    XmpStringPtr mHandle;
};

// The error id of the last failed call on this thread in the copy of `meta` (positive).
int lastError(const XmpToolkit::Meta& meta) { return -api(meta).xmp_get_error(); }

thread_local XmpToolkit::Session* tSession = nullptr;
// The most data the toolkit parsed, was given or wrote at once during the calling
// thread's outermost Session (see ThreadHeap).
thread_local size_t tLargestWork = 0;

// Data of at least this size makes the toolkit allocate megabytes on the heap of the C
// library of the thread that calls it (a parse takes about six times the packet), which
// the heap would keep (see ThreadHeap.h): within a call of the library its work runs on
// a worker (see XmpWorker). Photos as a gallery meets them mostly have packets of a few
// kilobytes: their calls run on the calling thread, and leave the heaps as they are.
constexpr size_t kLargeWork = size_t(256) << 10;

void noteWork(size_t bytes) { tLargestWork = std::max(tLargestWork, bytes); }

// A worker, held, for work on `bytes` of data: for large data within a call of the
// library (null otherwise, or when no worker can run).
XmpWorker* workerFor(size_t bytes) {
    return bytes >= kLargeWork && tSession != nullptr ? XmpWorker::hold() : nullptr;
}

// A hold on a worker (or none), ended with the scope unless taken over.
class Held {
public:
    explicit Held(XmpWorker* worker) : mWorker(worker) {}
    ~Held() {
        if (mWorker != nullptr) mWorker->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    XmpWorker* get() const { return mWorker; }
    XmpWorker* take() { return std::exchange(mWorker, nullptr); }

private:
    XmpWorker* mWorker;
};

// Runs `call` on the thread of `worker`, or on the calling thread when there is no worker
// or its thread cannot run: the large work then counts as the calling thread's own (see
// Session).
template <class Call>
void runOn(XmpWorker* worker, Call&& call) {
    if (worker != nullptr) {
        if (worker->run(call)) return;
        noteWork(kLargeWork);
    }
    call();
}

// The same where the toolkit's work on `meta` runs.
template <class Call>
void runFor(const XmpToolkit::Meta& meta, Call&& call) {
    runOn(meta.worker(), call);
}

// Whether `name` is an item of a language alternative chosen by its language,
// ARRAY[?xml:lang='LANGUAGE'] (or with double quotes): its array and language.
bool languageItem(const std::string& name, std::string* array, std::string* language) {
    static constexpr char kSelector[] = "[?xml:lang=";
    const size_t open = name.rfind(kSelector);
    const size_t quote = open + sizeof kSelector - 1;
    if (open == std::string::npos || open == 0 || name.size() < quote + 3 || name.back() != ']') return false;
    const char mark = name[quote];
    const size_t close = name.size() - 2;
    if ((mark != '\'' && mark != '"') || name[close] != mark || close == quote + 1 ||
        name.find(mark, quote + 1) != close)
        return false;
    *array = name.substr(0, open);
    *language = name.substr(quote + 1, close - quote - 1);
    return true;
}

// A 64-bit digest of the bytes: a kept packet is known by where its bytes are and by
// this digest of them, with no copy of them. Eight bytes a step (each word mixed in by a
// multiply and a shift), then FNV-1a over the last few.
uint64_t digestOf(const char* data, size_t length) {
    uint64_t h = 1469598103934665603ull ^ length;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
        uint64_t word;
        memcpy(&word, data + i, sizeof word);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < length; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    return h;
}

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

XmpToolkit::Text::~Text() {
    drop();
    if (mWorker != nullptr) mWorker->release();
}

void XmpToolkit::Text::drop() {
    if (mHandle == nullptr) return;
    runOn(mWorker, [this] { mUse.api().xmp_string_free(static_cast<XmpStringPtr>(mHandle)); });
    mHandle = nullptr;
}

const char* XmpToolkit::Text::data() const {
    const char* c = mHandle == nullptr ? nullptr : mUse.api().xmp_string_cstr(static_cast<XmpStringPtr>(mHandle));
    return c == nullptr ? "" : c;
}

size_t XmpToolkit::Text::size() const {
    if (mHandle == nullptr || mUse.api().xmp_string_cstr(static_cast<XmpStringPtr>(mHandle)) == nullptr) return 0;
    return mUse.api().xmp_string_len(static_cast<XmpStringPtr>(mHandle));
}

void XmpToolkit::Text::bindTo(const Meta& meta) {
    if (mUse.sameCopy(meta.use()) && mWorker == meta.worker()) return;
    drop();
    mUse = meta.use().again();
    if (meta.worker() != nullptr) meta.worker()->holdAgain();
    if (mWorker != nullptr) mWorker->release();
    mWorker = meta.worker();
}

void* XmpToolkit::Text::handle() {
    if (mHandle == nullptr) mHandle = mUse.api().xmp_string_new();
    return mHandle;
}

XmpToolkit::Meta::Meta(XmpRegistry::Use use, void* handle, XmpWorker* worker)
    : mUse(std::move(use)), mHandle(handle), mWorker(worker) {}

XmpToolkit::Meta::~Meta() { release(); }

void XmpToolkit::Meta::release() {
    if (mHandle != nullptr) runOn(mWorker, [this] { mUse.api().xmp_free(static_cast<XmpPtr>(mHandle)); });
    mHandle = nullptr;
    if (mWorker != nullptr) mWorker->release();
    mWorker = nullptr;
}

XmpToolkit::Meta& XmpToolkit::Meta::operator=(Meta&& other) noexcept {
    if (this != &other) {
        release();
        mUse = std::move(other.mUse);
        mHandle = std::exchange(other.mHandle, nullptr);
        mWorker = std::exchange(other.mWorker, nullptr);
    }
    return *this;
}

XmpToolkit::Session::Session() : mMain(XmpRegistry::main()), mOuter(tSession) {
    if (!mMain.valid()) ALOGE("<XmpMeta>Could not initialize toolkit!");
    if (mOuter == nullptr) tLargestWork = 0;
    tSession = this;
}

XmpToolkit::Session::~Session() {
    tSession = mOuter;
    mParsed.clear();
    if (mOuter == nullptr && tLargestWork >= kLargeWork) ThreadHeap::giveBackFree();
}

bool XmpToolkit::init() {
    const XmpRegistry::Use use = XmpRegistry::main();
    return use.valid();
}

XmpToolkit::Meta XmpToolkit::newEmpty() {
    XmpRegistry::Use use = XmpRegistry::main();
    if (!use.valid()) return Meta();
    void* handle = use.api().xmp_new_empty();
    return Meta(std::move(use), handle);
}

XmpToolkit::Meta XmpToolkit::parse(const char* data, size_t length, int* error, std::string* unread) {
    if (unread != nullptr) unread->clear();
    if (tSession != nullptr) {
        std::vector<Session::Parsed>& kept = tSession->mParsed;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->data != data || it->length != length || it->digest != digestOf(data, length)) continue;
            Meta meta = std::move(it->meta);
            if (!meta.valid() && error != nullptr) *error = it->error;
            if (unread != nullptr) *unread = it->unread;
            kept.erase(it);
            return meta;
        }
    }
    // A large packet is scanned and parsed on a worker, so that a mended copy of it lies
    // in that worker's heap too (freed while it is held).
    Held worker(workerFor(length));
    // The toolkit reads a mended text (never empty) as it would read the packet, in
    // linear time.
    std::string mended;
    std::vector<std::string> declared;
    XmpPacketScan::Verdict verdict = XmpPacketScan::Verdict::Accepted;
    runOn(worker.get(), [&] { verdict = XmpPacketScan::check(data, length, &mended, &declared); });
    if (verdict != XmpPacketScan::Verdict::Accepted) {
        ALOGE("<XmpMeta> packet of %zu bytes read as absent: %s", length, XmpPacketScan::describe(verdict));
        if (unread != nullptr) *unread = XmpPacketScan::describe(verdict);
        return newEmpty();
    }
    std::string refused;
    bool down = false;
    XmpRegistry::Use use = XmpRegistry::admit(declared, &refused, &down);
    if (!use.valid()) {
        if (down && tSession != nullptr) tSession->mCopyDown = true;
        ALOGE("<XmpMeta> packet of %zu bytes read as absent: %s", length, refused.c_str());
        if (unread != nullptr) *unread = refused;
        return newEmpty();
    }
    const XmpToolkitCopy& copy = use.api();
    if (worker.get() == nullptr) noteWork(length);
    const char* text = mended.empty() ? data : mended.data();
    const size_t size = mended.empty() ? length : mended.size();
    void* handle = nullptr;
    int id = 0;
    runOn(worker.get(), [&] {
        handle = copy.xmp_new(text, size);
        if (handle == nullptr) id = -copy.xmp_get_error();
    });
    Meta meta(std::move(use), handle, handle != nullptr ? worker.take() : nullptr);
    if (!meta.valid()) {
        if (error != nullptr) *error = id;
        const bool empty = mended.empty() ? holdsNoElement(data, length) : holdsNoElement(mended.data(), mended.size());
        if (unread != nullptr && !empty) *unread = errorReason(id);
    }
    return meta;
}

void XmpToolkit::keepParsed(const char* data, size_t length, Meta meta, int error, const std::string& unread) {
    if (tSession == nullptr) return;
    tSession->mParsed.push_back(Session::Parsed{data, length, digestOf(data, length), std::move(meta), error, unread});
}

namespace {
// Serializes `meta` into the toolkit's string `out`; false with the error id otherwise.
bool serializeInto(const XmpToolkit::Meta& meta, void* out, int* error) {
    if (api(meta).xmp_serialize_and_format(raw(meta), static_cast<XmpStringPtr>(out), XmpToolkit::SERIAL_OPTIONS, 0,
                                           "", "", 0))
        return true;
    if (error != nullptr) *error = lastError(meta);
    return false;
}

// A false result of a getter with no error id means that the property is absent.
XmpToolkit::Found notFound(const XmpToolkit::Meta& meta, int* error) {
    const int id = lastError(meta);
    if (id == 0) return XmpToolkit::Found::No;
    if (error != nullptr) *error = id;
    return XmpToolkit::Found::Error;
}
}  // namespace

// Values and paths that the toolkit's work on an object gives are copied out where that
// work runs: a value of a large packet lies in the worker's heap, not in the caller's.
XmpToolkit::Found XmpToolkit::getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                                          std::string* value, int* error) {
    Found found = Found::No;
    runFor(meta, [&] {
        const Scratch s(meta);
        if (api(meta).xmp_get_property(raw(meta), nameSpace.c_str(), name.c_str(), s.get(), nullptr)) {
            if (value != nullptr) *value = s.text();
            found = Found::Yes;
        } else {
            found = notFound(meta, error);
        }
    });
    return found;
}

XmpToolkit::Found XmpToolkit::getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                                          Text* value, int* error) {
    value->bindTo(meta);
    Found found = Found::No;
    runFor(meta, [&] {
        found = api(meta).xmp_get_property(raw(meta), nameSpace.c_str(), name.c_str(),
                                           static_cast<XmpStringPtr>(value->handle()), nullptr)
                    ? Found::Yes
                    : notFound(meta, error);
    });
    return found;
}

XmpToolkit::Found XmpToolkit::getArrayItem(const Meta& meta, const std::string& nameSpace,
                                           const std::string& arrayName, int index, std::string* value, int* error) {
    Found found = Found::No;
    runFor(meta, [&] {
        const Scratch s(meta);
        if (api(meta).xmp_get_array_item(raw(meta), nameSpace.c_str(), arrayName.c_str(), index, s.get(), nullptr)) {
            if (value != nullptr) *value = s.text();
            found = Found::Yes;
        } else {
            found = notFound(meta, error);
        }
    });
    return found;
}

bool XmpToolkit::setArrayItem(Meta& meta, const std::string& nameSpace, const std::string& arrayName, int index,
                              const std::string& value, int* error) {
    bool set = false;
    runFor(meta, [&] {
        set = api(meta).xmp_set_array_item(raw(meta), nameSpace.c_str(), arrayName.c_str(), index, value.c_str(), 0);
        if (!set && error != nullptr) *error = lastError(meta);
    });
    return set;
}

bool XmpToolkit::fieldPath(const Meta& meta, const std::string& structName, const std::string& fieldNameSpace,
                           const std::string& fieldName, std::string* path, int* error) {
    bool found = false;
    runFor(meta, [&] {
        const Scratch prefix(meta);
        found = api(meta).xmp_namespace_prefix(fieldNameSpace.c_str(), prefix.get());
        if (found) *path = structName + "/" + prefix.text() + fieldName;
    });
    if (!found && error != nullptr) *error = UNREGISTERED_NAMESPACE;
    return found;
}

namespace {

// The work of setProperty, hasChildren and topLevelProperties, where the object's work runs.
bool setPropertyHere(XmpToolkit::Meta& meta, const std::string& nameSpace, const std::string& name, const char* value,
                     int* error) {
    // The toolkit makes no item a language selector names where the array, or that item,
    // is missing: its call for language alternatives makes them, as XMP lays them out. A
    // missing array goes there at once (the plain call would only fail, and the toolkit
    // prints its complaint to standard error).
    std::string array, language;
    const bool item = languageItem(name, &array, &language);
    const auto localized = [&] {
        return api(meta).xmp_set_localized_text(raw(meta), nameSpace.c_str(), array.c_str(), "", language.c_str(),
                                                value, 0);
    };
    if (item) {
        const Scratch s(meta);
        if (!api(meta).xmp_get_property(raw(meta), nameSpace.c_str(), array.c_str(), s.get(), nullptr) && localized())
            return true;
    }
    if (api(meta).xmp_set_property(raw(meta), nameSpace.c_str(), name.c_str(), value, 0)) return true;
    const int failed = lastError(meta);
    if (item && localized()) return true;
    if (error != nullptr) *error = failed;
    return false;
}

bool hasChildrenHere(const XmpToolkit::Meta& meta, const std::string& nameSpace, const std::string& name) {
    const XmpToolkitCopy& copy = api(meta);
    const auto children = static_cast<XmpIterOptions>(XMP_ITER_JUSTCHILDREN | XMP_ITER_OMITQUALIFIERS);
    XmpIteratorPtr it = copy.xmp_iterator_new(raw(meta), nameSpace.c_str(), name.c_str(), children);
    if (it == nullptr) return false;
    const Scratch schema(meta), path(meta), value(meta);
    uint32_t options = 0;
    const bool any = copy.xmp_iterator_next(it, schema.get(), path.get(), value.get(), &options);
    copy.xmp_iterator_free(it);
    return any;
}

void topLevelPropertiesHere(const XmpToolkit::Meta& meta, std::vector<std::pair<std::string, std::string>>* out) {
    std::vector<std::pair<std::string, std::string>>& properties = *out;
    const XmpToolkitCopy& copy = api(meta);
    const auto justChildren = static_cast<XmpIterOptions>(XMP_ITER_JUSTCHILDREN);
    // The root's children are the schemas, a schema's children its properties.
    XmpIteratorPtr schemas = copy.xmp_iterator_new(raw(meta), nullptr, nullptr, justChildren);
    if (schemas == nullptr) return;
    const Scratch schema(meta), path(meta), value(meta);
    uint32_t options = 0;
    while (copy.xmp_iterator_next(schemas, schema.get(), path.get(), value.get(), &options)) {
        const std::string nameSpace = schema.text();
        XmpIteratorPtr it = copy.xmp_iterator_new(raw(meta), nameSpace.c_str(), nullptr, justChildren);
        if (it == nullptr) continue;
        const Scratch propertySchema(meta), propertyPath(meta), propertyValue(meta);
        while (copy.xmp_iterator_next(it, propertySchema.get(), propertyPath.get(), propertyValue.get(), &options))
            properties.emplace_back(nameSpace, propertyPath.text());
        copy.xmp_iterator_free(it);
    }
    copy.xmp_iterator_free(schemas);
}

}  // namespace

bool XmpToolkit::setProperty(Meta& meta, const std::string& nameSpace, const std::string& name,
                             const std::string& value, int* error) {
    return setProperty(meta, nameSpace, name, value.c_str(), value.size(), error);
}

bool XmpToolkit::setProperty(Meta& meta, const std::string& nameSpace, const std::string& name, const char* value,
                             size_t length, int* error) {
    // A large value makes the object's work that of a worker from now on.
    if (meta.mWorker == nullptr) meta.mWorker = workerFor(length);
    if (meta.mWorker == nullptr) noteWork(length);
    bool set = false;
    runFor(meta, [&] { set = setPropertyHere(meta, nameSpace, name, value, error); });
    return set;
}

bool XmpToolkit::hasProperty(const Meta& meta, const std::string& nameSpace, const std::string& name) {
    bool has = false;
    runFor(meta, [&] { has = api(meta).xmp_has_property(raw(meta), nameSpace.c_str(), name.c_str()); });
    return has;
}

void XmpToolkit::deleteProperty(Meta& meta, const std::string& nameSpace, const std::string& name) {
    runFor(meta, [&] { api(meta).xmp_delete_property(raw(meta), nameSpace.c_str(), name.c_str()); });
}

bool XmpToolkit::hasChildren(const Meta& meta, const std::string& nameSpace, const std::string& name) {
    bool any = false;
    runFor(meta, [&] { any = hasChildrenHere(meta, nameSpace, name); });
    return any;
}

std::vector<std::pair<std::string, std::string>> XmpToolkit::topLevelProperties(const Meta& meta) {
    std::vector<std::pair<std::string, std::string>> properties;
    runFor(meta, [&] { topLevelPropertiesHere(meta, &properties); });
    return properties;
}

bool XmpToolkit::registerNamespace(const Meta& meta, const std::string& uri, const std::string& prefix,
                                   std::string* registered, int* error) {
    bool ok = false;
    runFor(meta, [&] {
        const Scratch s(meta);
        ok = api(meta).xmp_register_namespace(uri.c_str(), prefix.c_str(), s.get());
        if (registered != nullptr) *registered = s.text();
        if (!ok && error != nullptr) *error = lastError(meta);
    });
    return ok;
}

bool XmpToolkit::registerNamespace(const std::string& uri, const std::string& prefix, std::string* registered,
                                   int* error) {
    const Meta empty = newEmpty();
    if (!empty.valid()) {
        if (error != nullptr) *error = INTERNAL_FAILURE;
        return false;
    }
    return registerNamespace(empty, uri, prefix, registered, error);
}

bool XmpToolkit::isRegistered(const std::string& uri) { return XmpRegistry::isRegistered(uri); }

bool XmpToolkit::serialize(const Meta& meta, std::string* out, int* error) {
    bool done = false;
    runFor(meta, [&] {
        const Scratch s(meta);
        done = serializeInto(meta, s.get(), error);
        if (done) *out = s.text();
    });
    if (done && meta.worker() == nullptr) noteWork(out->size());
    return done;
}

bool XmpToolkit::serialize(const Meta& meta, Text* out, int* error) {
    out->bindTo(meta);
    bool done = false;
    runFor(meta, [&] { done = serializeInto(meta, out->handle(), error); });
    if (done && meta.worker() == nullptr) noteWork(out->size());
    return done;
}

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
