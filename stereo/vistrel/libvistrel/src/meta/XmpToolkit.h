// The one unit that calls the XMP toolkit (Exempi). Metadata objects and strings of the
// toolkit are held by RAII wrappers; failed calls report the toolkit's error id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stereo {

class XmpToolkit {
public:
    // Owns one metadata object of the toolkit.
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
        void* mHandle = nullptr;
    };

    // Serialization options: no packet wrapper, compact format.
    static constexpr uint32_t SERIAL_OPTIONS = 0x50;

    // Initialises the toolkit once per process; false when it cannot be used.
    static bool init();

    static Meta newEmpty();
    // Parses a packet (with or without x:xmpmeta or a packet wrapper). On failure the
    // result is invalid and `*error` holds the toolkit's error id.
    static Meta parse(const char* data, size_t length, int* error);

    // Outcome of a property read.
    enum class Found { Yes, No, Error };
    static Found getProperty(const Meta& meta, const std::string& nameSpace, const std::string& name,
                             std::string* value, int* error);
    static bool setProperty(Meta& meta, const std::string& nameSpace, const std::string& name,
                            const std::string& value, int* error);
    // Registers a namespace; `registered` (optional) receives the prefix in use, colon
    // included. False when the URI already had another prefix.
    static bool registerNamespace(const std::string& uri, const std::string& prefix, std::string* registered);
    static bool serialize(const Meta& meta, std::string* out, int* error);

    // Error id of the last failed call on this thread (positive).
    static int lastError();
    static const char* errorText(int id);
};

}  // namespace stereo
