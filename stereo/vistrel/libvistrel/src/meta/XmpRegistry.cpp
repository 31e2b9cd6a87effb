#define LOG_TAG "Vistrel/XmpRegistry"

#include "meta/XmpRegistry.h"

#include <condition_variable>
#include <log/log.h>
#include <mutex>

#include "meta/XmpToolkit.h"

namespace stereo {

namespace {

// The uses of the calling thread.
thread_local int tUses = 0;

class Registry {
public:
    static Registry& instance() {
        static Registry* registry = new Registry;  // never destroyed: threads may outlive exit
        return *registry;
    }

    void enter() {
        std::unique_lock<std::mutex> lock(mMutex);
        if (tUses == 0) {
            if (mUses == 0 && due()) startAfresh();
            mIdle.wait(lock, [this] { return !due(); });
        }
        startOnce();
        ++mUses;
        ++tUses;
    }

    void leave() {
        std::lock_guard<std::mutex> lock(mMutex);
        --mUses;
        --tUses;
        if (mUses == 0 && due()) {
            startAfresh();
            mIdle.notify_all();
        }
    }

    bool ready() {
        std::lock_guard<std::mutex> lock(mMutex);
        startOnce();
        return mReady;
    }

    bool admit(size_t count, size_t bytes) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (count > MAX_ADDED - mAdded || bytes > MAX_ADDED_BYTES - mAddedBytes) return false;
        mAdded += count;
        mAddedBytes += bytes;
        return true;
    }

private:
    static constexpr size_t MAX_ADDED = XmpRegistry::MAX_ADDED;
    static constexpr size_t MAX_ADDED_BYTES = XmpRegistry::MAX_ADDED_BYTES;

    bool due() const {
        return mReady && (mAdded > XmpRegistry::RESTART_AFTER || mAddedBytes > XmpRegistry::RESTART_AFTER_BYTES);
    }

    void startOnce() {
        if (mStarted) return;
        mStarted = true;
        mReady = XmpToolkit::start();
    }

    // Nothing of the toolkit is in use: its objects and its registry can go.
    void startAfresh() {
        XmpToolkit::stop();
        mReady = XmpToolkit::start();
        if (!mReady) ALOGE("<XmpMeta> the XMP toolkit did not start afresh");
        mAdded = 0;
        mAddedBytes = 0;
    }

    std::mutex mMutex;
    std::condition_variable mIdle;  // a fresh start is no longer due
    bool mStarted = false;
    bool mReady = false;
    int mUses = 0;
    size_t mAdded = 0;       // namespaces packets added since the toolkit started
    size_t mAddedBytes = 0;  // the bytes of their names
};

}  // namespace

XmpRegistry::Use::Use() { Registry::instance().enter(); }
XmpRegistry::Use::~Use() { Registry::instance().leave(); }

bool XmpRegistry::ready() { return Registry::instance().ready(); }

bool XmpRegistry::admit(const std::vector<std::string>& declared) {
    // A name with a reference in it may stand for another: it counts as new.
    size_t count = 0, bytes = 0;
    for (const std::string& name : declared) {
        if (name.find('&') == std::string::npos && XmpToolkit::isRegistered(name)) continue;
        ++count;
        bytes += name.size();
    }
    return count == 0 || Registry::instance().admit(count, bytes);
}

}  // namespace stereo
