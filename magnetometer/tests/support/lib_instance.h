// A private, freshly loaded copy of the test variant of libvelmormag.
//
// Every instance copies the library into its own temporary directory under a unique
// name and loads it with RTLD_LOCAL, so each test starts from the library's load-time
// state. The calibration file of the copy is <dir>/magpara.
#pragma once

#include <string>
#include <type_traits>

#include "velmormag.h"

namespace velmor_test {

class LibInstance {
public:
    // Loads a copy of the library at libPath (default: the test variant of this build).
    explicit LibInstance(const std::string& libPath = std::string());
    ~LibInstance();
    LibInstance(const LibInstance&) = delete;
    LibInstance& operator=(const LibInstance&) = delete;

    // The export table of this copy.
    const MagLibApiInterface& api() const { return *api_; }
    // Address of a dynamic symbol of this copy; fails the test when it is missing.
    void* symbol(const char* name) const;
    template <typename T>
    T fn(const char* name) const {
        return reinterpret_cast<T>(symbol(name));
    }
    template <typename T>
    T& data(const char* name) const {
        return *static_cast<T*>(symbol(name));
    }

    const std::string& dir() const { return dir_; }
    const std::string& calibPath() const { return calibPath_; }
    void writeCalib(const std::string& content) const;
    std::string readCalib() const;  // empty when missing
    bool calibExists() const;

    // VELMOR_Init with a zero chip record.
    void init() const;

    void* handle() const { return handle_; }

private:
    std::string dir_;
    std::string copy_;
    std::string calibPath_;
    void* handle_ = nullptr;
    const MagLibApiInterface* api_ = nullptr;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace velmor_test

// Binds an exported function or data object of a copy by its own name and type.
#define VSYM(inst, name) (inst).fn<decltype(&name)>(#name)
#define VDATA(inst, name) (inst).data<std::remove_reference_t<decltype(name)>>(#name)
