// Storage root, write and parser hooks of the test variant of the library.
#include "TestingHooks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "meta/XmpRegistry.h"
#include "util/Utils.h"

namespace stereo {

namespace {
struct Root {
    std::mutex lock;
    std::string path;
};
Root& root() {
    static Root* r = [] {
        Root* made = new Root;  // outlives every static destructor that may still log
        if (const char* env = getenv("VISTREL_TEST_STORAGE_ROOT")) made->path = env;
        return made;
    }();
    return *r;
}
struct ReplaceHook {
    std::mutex lock;
    std::function<void(const std::string&)> hook;
};
ReplaceHook& replaceHook() {
    static ReplaceHook* h = new ReplaceHook;  // outlives every static destructor that may still write
    return *h;
}
std::atomic<bool> gToolkitStartsRefused{false};
}  // namespace

bool XmpRegistry::startRefused() { return gToolkitStartsRefused; }

void Utils::beforeReplace(const std::string& temporary) {
    ReplaceHook& h = replaceHook();
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        hook = h.hook;
    }
    if (hook) hook(temporary);
}

std::string Utils::storageRoot() {
    Root& r = root();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.path;
}

namespace testing {

void setStorageRoot(const std::string& path) {
    Root& r = root();
    std::lock_guard<std::mutex> guard(r.lock);
    r.path = path;
}

void setBeforeReplaceHook(std::function<void(const std::string& temporary)> hook) {
    ReplaceHook& h = replaceHook();
    std::lock_guard<std::mutex> guard(h.lock);
    h.hook = std::move(hook);
}

void setToolkitStartsRefused(bool refused) {
    gToolkitStartsRefused = refused;
    if (refused) XmpRegistry::restartWhenIdle();
}

ScopedParserCreator::ScopedParserCreator(int type, ParserFactory::Creator creator)
    : mType(type), mSaved(parser_registry::gCreators[type].exchange(creator)) {}

ScopedParserCreator::~ScopedParserCreator() { parser_registry::gCreators[mType].store(mSaved); }

}  // namespace testing
}  // namespace stereo
