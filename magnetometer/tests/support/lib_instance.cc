/*
 * Gives each test its own freshly loaded library copy. The constructor creates a temporary
 * directory and copies the shared object into it under a name unique by process id and a counter.
 * It then dlopens the copy locally, looks up its export table and, if the copy exports the test
 * setter, points the copy's calibration path at dir/magpara. The destructor closes the handle and
 * deletes the directory. Any setup failure aborts the whole test binary instead of failing a
 * single test.
 */
#include "lib_instance.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmor_test {

namespace {

// Counts copies made in this process; combined with the pid in the file name, this keeps names
// unique even when constructions run concurrently.
std::atomic<int> gCopies{0};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "LibInstance: %s\n", what.c_str());
    std::abort();
}

// TMPDIR is used only when it is set and non-empty; otherwise the copy goes under /tmp.
std::string TempRoot() {
    const char* t = std::getenv("TMPDIR");
    return (t && *t) ? t : "/tmp";
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file and an empty one both yield an empty string, so the constructor reports an
    // empty library file as unreadable.
    if (!in) return std::string();
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream state is checked after writing, which covers both a failed open and a failed
    // write; trunc replaces any earlier content.
    if (!out) Fail("cannot write " + path);
}

LibInstance::LibInstance(const std::string& libPath) {
    const std::string source = libPath.empty() ? VELMOR_TEST_LIB_PATH : libPath;
    std::string templ = TempRoot() + "/velmor-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place inside the string's own buffer, so templ afterwards
    // holds the created directory name.
    if (mkdtemp(&templ[0]) == nullptr) Fail("mkdtemp failed");
    dir_ = templ;
    copy_ = dir_ + "/libvelmormag-" + std::to_string(getpid()) + "-" + std::to_string(gCopies++) + ".so";
    calibPath_ = dir_ + "/magpara";

    // A new file (new inode) makes the loader map a fresh copy with its load values.
    const std::string bytes = ReadFile(source);
    if (bytes.empty()) Fail("cannot read " + source);
    WriteFile(copy_, bytes);

    // RTLD_NOW makes unresolved symbols fail here rather than at first call. RTLD_LOCAL keeps this
    // copy's symbols out of the global scope, so later copies do not bind to them.
    handle_ = dlopen(copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) Fail(std::string("dlopen: ") + dlerror());
    api_ = static_cast<const MagLibApiInterface*>(dlsym(handle_, "MAG_LIB_API_INTERFACE"));
    if (api_ == nullptr) Fail("no MAG_LIB_API_INTERFACE");

    // The test variant takes its calibration path from here; the shipped one has no setter.
    using SetPath = void (*)(const char*);
    // The setter is optional; without it, the copy keeps whatever calibration path it has built
    // in.
    if (auto set = reinterpret_cast<SetPath>(dlsym(handle_, "velmor_test_set_calib_path")))
        set(calibPath_.c_str());
}

LibInstance::~LibInstance() {
    // The handle is closed before the directory holding the mapped file is removed. The error_code
    // overload keeps remove_all from throwing inside the destructor.
    if (handle_) dlclose(handle_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void* LibInstance::symbol(const char* name) const {
    void* p = dlsym(handle_, name);
    if (p == nullptr) Fail(std::string("missing symbol ") + name);
    return p;
}

void LibInstance::writeCalib(const std::string& content) const { WriteFile(calibPath_, content); }

std::string LibInstance::readCalib() const { return ReadFile(calibPath_); }

bool LibInstance::calibExists() const {
    struct stat st;
    // lstat counts a symlink at the path as existing, even if it dangles.
    return lstat(calibPath_.c_str(), &st) == 0;
}

void LibInstance::init() const {
    const MagChipInfo info = {0, 0};
    api_->Init(&info);
}

}  // namespace velmor_test
