// The one unit that calls the XMP toolkit (Exempi), through the library's own copies of
// it (see XmpToolkitCopy, XmpRegistry). Metadata objects and strings of the toolkit are
// held by RAII wrappers, each with a use of the copy it belongs to; failed calls report
// the toolkit's error id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "meta/XmpRegistry.h"

namespace stereo {

class XmpWorker;

class XmpToolkit {
public:
    // Owns one metadata object of the toolkit; its copy of the toolkit is not started
    // afresh while it lives. The toolkit's work on an object that holds a large packet
    // runs on the worker of its copy (see XmpWorker), which the object holds.
    class Meta {
    public:
        Meta() = default;
        Meta(XmpRegistry::Use use, void* handle, XmpWorker* worker = nullptr);
        ~Meta();
        Meta(Meta&& other) noexcept
            : mUse(std::move(other.mUse)), mHandle(other.mHandle), mWorker(other.mWorker) {
            other.mHandle = nullptr;
            other.mWorker = nullptr;
        }
        Meta& operator=(Meta&& other) noexcept;
        Meta(const Meta&) = delete;
        Meta& operator=(const Meta&) = delete;
        bool valid() const { return mHandle != nullptr; }
        void* handle() const { return mHandle; }
        const XmpRegistry::Use& use() const { return mUse; }
        // The worker whose thread does the toolkit's work on the object; null: the
        // calling thread.
        XmpWorker* worker() const { return mWorker; }

    private:
        friend class XmpToolkit;
        void release();

        XmpRegistry::Use mUse;
        void* mHandle = nullptr;
        XmpWorker* mWorker = nullptr;  // held
    };

    // Owns one string of the toolkit (a property value, without a copy of its bytes),
    // made in the copy of the first object it is filled from, on the thread that does
    // that object's work; empty until then.
    class Text {
    public:
        Text() = default;
        ~Text();
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        const char* data() const;
        size_t size() const;

    private:
        friend class XmpToolkit;
        // Makes the string one of the copy and the thread of `meta` (on the calling
        // thread); its toolkit string is made by handle(), where that work runs.
        void bindTo(const Meta& meta);
        void* handle();
        void drop();

        XmpRegistry::Use mUse;
        void* mHandle = nullptr;
        XmpWorker* mWorker = nullptr;  // held
    };

    // The scope of one call of the library (a read, a rewrite, a capture), on the
    // calling thread. It keeps the main copy in use throughout, so that the toolkit
    // neither starts afresh nor fails half-way through the call, and it keeps a packet
    // parsed for one part of the call for the next part that parses the same bytes (see
    // keepParsed). The toolkit's work on a large packet (or a large text given to it)
    // within a Session runs on a worker of the library's (see XmpWorker); where none
    // could run it, it ran on the calling thread, and what the C library's heaps keep
    // free goes back when the outermost Session of the thread ends (see ThreadHeap).
    class Session {
    public:
        Session();
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        // False (logged) when the toolkit cannot start, or a packet of the call needed a
        // copy of it that cannot start (see parse): the call then returns no record
        // and writes nothing.
        bool usable() const { return mMain.valid() && !mCopyDown; }

    private:
        friend class XmpToolkit;
        struct Parsed {
            const char* data;
            size_t length;
            uint64_t digest;
            Meta meta;
            int error;
            std::string unread;
        };
        XmpRegistry::Use mMain;
        bool mCopyDown = false;
        Session* mOuter;
        std::vector<Parsed> mParsed;
    };

    // Serialization options: no packet wrapper, compact format.
    static constexpr uint32_t SERIAL_OPTIONS = 0x50;

    // Starts the toolkit when it does not run (again after a failed start); false
    // (logged) when it cannot be used.
    static bool init();

    // An empty object of the main copy; invalid when the toolkit cannot start.
    static Meta newEmpty();
    // Parses a packet (with or without x:xmpmeta or a packet wrapper), in the copy that
    // takes its namespaces (see XmpRegistry). On failure the result is invalid and
    // `*error` holds the toolkit's error id. A packet that the bounded scan refuses (see
    // XmpPacketScan), that would add more namespaces than the registry may take now, or
    // that no copy of the toolkit that can start would take, never reaches the toolkit:
    // it is logged and read as absent, an empty object (invalid when the toolkit cannot
    // start at all). A packet that a copy which cannot start would take makes the calling
    // thread's Session unusable as well. Bytes the toolkit would mend itself reach it
    // mended (see XmpTextMend). `unread` (optional) receives why a packet was not read, refused by
    // the scan, the registry or the toolkit; it is cleared when the packet was read or
    // holds no element (nothing but whitespace, a packet wrapper or comments), which
    // counts as no packet at all. Within a Session, a packet kept by keepParsed() is
    // handed out instead of being parsed again.
    static Meta parse(const char* data, size_t length, int* error, std::string* unread = nullptr);
    // Keeps the object `meta` that parse() gave for these bytes (with what it said), so
    // that the next parse() of the same bytes within the calling thread's Session takes
    // it; dropped at the end of the Session, or at once outside one. The bytes are known
    // by their place, their length and a digest of them; no copy of them is kept.
    static void keepParsed(const char* data, size_t length, Meta meta, int error, const std::string& unread);

    // Outcome of a property read.
    enum class Found { Yes, No, Error };
    // `name` is a property path of the toolkit: a simple name, or a struct field written
    // as structName/prefix:fieldName (see fieldPath).
    static Found getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                             std::string* value, int* error);
    static Found getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name, Text* value,
                             int* error);
    // An item of a language alternative named by its language, ARRAY[?xml:lang='LANG'],
    // is made where it or its array is missing: the array as the standard language
    // alternative (an rdf:Alt of texts, its "x-default" item first).
    static bool setProperty(Meta& meta, const std::string& nameSpace, const std::string& name,
                            const std::string& value, int* error);
    // The same with a text of `length` bytes ended by a NUL.
    static bool setProperty(Meta& meta, const std::string& nameSpace, const std::string& name, const char* value,
                            size_t length, int* error);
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
    // The path of a struct field of `meta`: structName + "/" + the prefix under which
    // the field's namespace is registered now in the object's copy + fieldName. The
    // prefix is looked up on every call, since another URI may hold the wanted prefix.
    // False with error 101 when the field's namespace is not registered.
    static bool fieldPath(const Meta& meta, const std::string& structName, const std::string& fieldNameSpace,
                          const std::string& fieldName, std::string* path, int* error);
    // Registers a namespace in the copy of `meta`; `registered` (optional) receives the
    // prefix in use, colon included. False when the URI already had another prefix;
    // `error` (optional) receives the error id when the toolkit refused the call.
    static bool registerNamespace(const Meta& meta, const std::string& uri, const std::string& prefix,
                                  std::string* registered, int* error = nullptr);
    // The same in the main copy, the one of newEmpty().
    static bool registerNamespace(const std::string& uri, const std::string& prefix, std::string* registered,
                                  int* error = nullptr);
    // Whether a namespace is registered in a copy of the library's.
    static bool isRegistered(const std::string& uri);
    static bool serialize(const Meta& meta, std::string* out, int* error);
    static bool serialize(const Meta& meta, Text* out, int* error);

    // Error ids the library raises itself, with the toolkit's numbering.
    static constexpr int BAD_PARAM = 4;
    static constexpr int INTERNAL_FAILURE = 9;
    static constexpr int UNREGISTERED_NAMESPACE = 101;

    static const char* errorText(int id);
    // "toolkit error <id>: <text>", for the log.
    static std::string errorReason(int id);
};

}  // namespace stereo
