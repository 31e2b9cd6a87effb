// Storage root, write and parser hooks of the test variant of the library.
#include "TestingHooks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "meta/LibrarySearch.h"
#include "meta/XmpRegistry.h"
#include "meta/XmpWorker.h"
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
constexpr int kSaveSteps = 3;
struct SaveHooks {
    std::mutex lock;
    std::function<void(const std::string&)> hook[kSaveSteps];
};
SaveHooks& saveHooks() {
    static SaveHooks* h = new SaveHooks;  // outlives every static destructor that may still write
    return *h;
}
// The copies of the toolkit whose starts are refused: bit 0 the main one, bit 1 the spare.
std::atomic<int> gToolkitStartsRefused{0};
int copyBits(const std::string& copy) { return copy.empty() ? 3 : copy == "main" ? 1 : copy == "spare" ? 2 : 0; }
// The hook run on a toolkit worker before each task (see setWorkerTaskHook).
std::mutex gTaskHookLock;
std::function<void(pid_t)>& taskHook() {
    static auto* hook = new std::function<void(pid_t)>;  // workers may run it while the process exits
    return *hook;
}
// The loader's cache (see LibrarySearch).
std::mutex gCacheLock;
std::string gCache = "/etc/ld.so.cache";
}  // namespace

void XmpWorker::atTask(pid_t caller) {
    std::function<void(pid_t)> hook;
    {
        std::lock_guard<std::mutex> guard(gTaskHookLock);
        hook = taskHook();
    }
    if (hook) hook(caller);
}

std::string LibrarySearch::cacheFile() {
    std::lock_guard<std::mutex> guard(gCacheLock);
    return gCache;
}

bool XmpRegistry::startRefused(const char* name) { return (gToolkitStartsRefused & copyBits(name)) != 0; }

void Utils::atSaveStep(SaveStep step, const std::string& path) {
    SaveHooks& h = saveHooks();
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        hook = h.hook[static_cast<int>(step)];
    }
    if (hook) hook(path);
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

void setSaveHook(Utils::SaveStep step, std::function<void(const std::string& path)> hook) {
    SaveHooks& h = saveHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.hook[static_cast<int>(step)] = std::move(hook);
}

void setLoaderCache(const std::string& file) {
    std::lock_guard<std::mutex> guard(gCacheLock);
    gCache = file;
}

void retryToolkitNow() { XmpRegistry::retryNow(); }

void setWorkerTaskHook(std::function<void(pid_t caller)> hook) {
    std::lock_guard<std::mutex> guard(gTaskHookLock);
    taskHook() = std::move(hook);
}

void setToolkitStartsRefused(bool refused, const std::string& copy) {
    if (refused) {
        gToolkitStartsRefused |= copyBits(copy);
        XmpRegistry::restartWhenIdle();
    } else {
        gToolkitStartsRefused &= ~copyBits(copy);
        XmpRegistry::retryNow();
    }
}

ScopedParserCreator::ScopedParserCreator(int type, ParserFactory::Creator creator)
    : mType(type), mSaved(parser_registry::gCreators[type].exchange(creator)) {}

ScopedParserCreator::~ScopedParserCreator() { parser_registry::gCreators[mType].store(mSaved); }

}  // namespace testing
}  // namespace stereo
