// The one unit that calls the XMP toolkit (Exempi). Metadata objects and strings of the
// toolkit are held by RAII wrappers; failed calls report the toolkit's error id.
//
// The toolkit may be started afresh when nothing of it is in use (see XmpRegistry):
// calls are made under a Use. Metadata objects hold one, and so does every XmpMeta, for
// the calls made through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "meta/XmpRegistry.h"

namespace stereo {

class XmpToolkit {
public:
    // Owns one metadata object of the toolkit; the toolkit is not started afresh while
    // it lives.
    class Meta {
    public:
        Meta() = default;
        explicit Meta(void* handle) : mHandle(handle) {}
        ~Meta();
        Meta(Meta&& other) noexcept : mHandle(other.mHandle) { other.mHandle = nullptr; }
        Meta& operator=(Meta&& other) noexcept;
        Meta(const Meta&) = delete;
        Meta& operator=(const Meta&) = delete;
        bool valid() const { return mHandle != nullptr; }
        void* handle() const { return mHandle; }

    private:
        XmpRegistry::Use mUse;
        void* mHandle = nullptr;
    };

    // Owns one string of the toolkit (a property value, without a copy of its bytes).
    class Text {
    public:
        Text();
        ~Text();
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        const char* data() const;
        size_t size() const;
        void* handle() const { return mHandle; }

    private:
        void* mHandle;
    };

    // Serialization options: no packet wrapper, compact format.
    static constexpr uint32_t SERIAL_OPTIONS = 0x50;

    // Initialises the toolkit once per process; false when it cannot be used.
    static bool init();
    // The toolkit's own start and stop; only XmpRegistry calls them.
    static bool start();
    static void stop();

    static Meta newEmpty();
    // Parses a packet (with or without x:xmpmeta or a packet wrapper). On failure the
    // result is invalid and `*error` holds the toolkit's error id. A packet that the
    // bounded scan refuses (see XmpPacketScan), or that would add more namespaces than
    // the registry may take now (see XmpRegistry), never reaches the toolkit: it is
    // logged and read as absent, an empty object. Bytes the toolkit would mend itself
    // reach it mended (see XmpTextMend). `unread` (optional) receives why a packet was
    // not read, refused by the scan, the registry or the toolkit; it is cleared when the
    // packet was read or holds no element (nothing but whitespace, a packet wrapper or
    // comments), which counts as no packet at all.
    static Meta parse(const char* data, size_t length, int* error, std::string* unread = nullptr);

    // Outcome of a property read.
    enum class Found { Yes, No, Error };
    // `name` is a property path of the toolkit: a simple name, or a struct field written
    // as structName/prefix:fieldName (see fieldPath).
    static Found getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                             std::string* value, int* error);
    static Found getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name, Text* value,
                             int* error);
    static bool setProperty(Meta& meta, const std::string& nameSpace, const std::string& name,
                            const std::string& value, int* error);
    // Whether a property (or struct field, by its path) is there, and its removal with
    // everything below it; removing what is not there does nothing.
    static bool hasProperty(const Meta& meta, const std::string& nameSpace, const std::string& name);
    static void deleteProperty(Meta& meta, const std::string& nameSpace, const std::string& name);
    // Whether a struct or array property has any field or item.
    static bool hasChildren(const Meta& meta, const std::string& nameSpace, const std::string& name);
    // The top-level properties of an object, each as its namespace and its path (the
    // prefix the namespace is registered under, and the name), in the toolkit's order.
    static std::vector<std::pair<std::string, std::string>> topLevelProperties(const Meta& meta);
    // Items of an array property; indexes start at 1.
    static Found getArrayItem(const Meta& meta, const std::string& nameSpace, const std::string& arrayName,
                              int index, std::string* value, int* error);
    static bool setArrayItem(Meta& meta, const std::string& nameSpace, const std::string& arrayName, int index,
                             const std::string& value, int* error);
    // The path of a struct field: structName + "/" + the prefix under which the field's
    // namespace is registered now + fieldName. The prefix is looked up on every call,
    // since the registry is process-wide and another URI may hold the wanted prefix.
    // False with error 101 when the field's namespace is not registered.
    static bool fieldPath(const std::string& structName, const std::string& fieldNameSpace,
                          const std::string& fieldName, std::string* path, int* error);
    // Registers a namespace; `registered` (optional) receives the prefix in use, colon
    // included. False when the URI already had another prefix; `error` (optional)
    // receives the error id when the toolkit refused the call.
    static bool registerNamespace(const std::string& uri, const std::string& prefix, std::string* registered,
                                  int* error = nullptr);
    // Whether a namespace is registered.
    static bool isRegistered(const std::string& uri);
    static bool serialize(const Meta& meta, std::string* out, int* error);
    static bool serialize(const Meta& meta, Text* out, int* error);

    // Error ids the library raises itself, with the toolkit's numbering.
    static constexpr int BAD_PARAM = 4;
    static constexpr int UNREGISTERED_NAMESPACE = 101;

    // Error id of the last failed call on this thread (positive).
    static int lastError();
    static const char* errorText(int id);
    // "toolkit error <id>: <text>", for the log.
    static std::string errorReason(int id);
};

}  // namespace stereo
