#define LOG_TAG "Vistrel/XmpRegistry"

#include "meta/XmpRegistry.h"

#include <chrono>
#include <condition_variable>
#include <log/log.h>
#include <mutex>

#include "Namespaces.h"
#include "meta/XmpToolkitCopy.h"

namespace stereo {

struct XmpRegistry::Copy {
    enum class State { Down, Starting, Ready };
    using Clock = std::chrono::steady_clock;

    Copy(int index, const char* name, size_t restartAfter, size_t restartAfterBytes, size_t limit, size_t limitBytes)
        : index(index),
          name(name),
          restartAfter(restartAfter),
          restartAfterBytes(restartAfterBytes),
          limit(limit),
          limitBytes(limitBytes) {}

    const int index;
    const char* const name;
    const size_t restartAfter, restartAfterBytes, limit, limitBytes;
    XmpToolkitCopy api;
    bool loaded = false;
    State state = State::Down;
    int users = 0;              // threads that use it
    size_t added = 0;           // namespaces packets added since it started
    size_t addedBytes = 0;      // the bytes of their names
    bool forced = false;        // a fresh start was asked for
    int failures = 0;           // starts that failed in a row
    Clock::time_point retryAt;  // after a failed start, no start is tried before

    bool isMain() const { return index < XmpRegistry::MAIN_COPIES; }

    bool due() const {
        return state == State::Ready && (forced || added > restartAfter || addedBytes > restartAfterBytes);
    }
};

namespace {

// The main copies first, then the spare one.
constexpr int kMainCopies = XmpRegistry::MAIN_COPIES;
constexpr int kSpare = kMainCopies;
constexpr int kCopies = kMainCopies + 1;
// Uses of each copy that the calling thread holds: the first one counts the thread as a
// user of the copy, the others only here.
thread_local int tHeld[kCopies] = {};
// The main copy the calling thread holds a use of (-1: none; never more than one), and
// the one it held last.
thread_local int tMain = -1;
thread_local int tLastMain = 0;

bool registeredIn(const XmpToolkitCopy& api, const std::string& uri) {
    return api.xmp_namespace_prefix(uri.c_str(), nullptr);
}

class Registry {
public:
    using Copy = XmpRegistry::Copy;
    using State = Copy::State;

    static Registry& instance() {
        static Registry* registry = new Registry;  // never destroyed: threads may outlive exit
        return *registry;
    }

    Copy& copy(int index) { return mCopies[index]; }
    Copy& spare() { return mCopies[kSpare]; }

    // A use of `copy`: started when it is down (null when it cannot start, or when a
    // start failed too recently to be tried again). With `waitWhileDue`, a thread that
    // holds nothing of it waits while a fresh start is due.
    Copy* enter(Copy& copy, bool waitWhileDue) {
        if (tHeld[copy.index] > 0) {
            ++tHeld[copy.index];
            return &copy;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        return enterLocked(copy, waitWhileDue, lock);
    }

    // A use of the calling thread's main copy (see mainFor), chosen and entered under
    // one hold of the lock, so that two threads never both take the same copy to start;
    // the first main copy when another one cannot start.
    Copy* enterMain() {
        if (tMain >= 0) return enter(mCopies[tMain], false);
        std::unique_lock<std::mutex> lock(mMutex);
        Copy& chosen = mainFor();
        Copy* entered = enterLocked(chosen, false, lock);
        if (entered == nullptr && chosen.index != 0) entered = enterLocked(mCopies[0], false, lock);
        return entered;
    }

    void leave(Copy& copy) {
        if (--tHeld[copy.index] > 0) return;
        if (copy.isMain()) {
            tMain = -1;
            tLastMain = copy.index;
        }
        std::unique_lock<std::mutex> lock(mMutex);
        --copy.users;
        if (copy.users == 0 && copy.due()) start(copy, lock);
    }

    // Counts what a packet adds to `copy`; false when it may not.
    bool add(Copy& copy, size_t count, size_t bytes, size_t packetLimit) {
        std::lock_guard<std::mutex> guard(mMutex);
        if (count > packetLimit || count > copy.limit - copy.added || bytes > copy.limitBytes - copy.addedBytes)
            return false;
        copy.added += count;
        copy.addedBytes += bytes;
        return true;
    }

    bool ready(Copy& copy) {
        std::lock_guard<std::mutex> guard(mMutex);
        return copy.state == State::Ready;
    }

    void restartWhenIdle() {
        for (Copy& copy : mCopies) {
            std::unique_lock<std::mutex> lock(mMutex);
            if (copy.state != State::Ready) continue;
            copy.forced = true;
            if (copy.users == 0) start(copy, lock);
        }
    }

    void retryNow() {
        std::lock_guard<std::mutex> guard(mMutex);
        for (Copy& copy : mCopies) copy.retryAt = Copy::Clock::time_point();
    }

private:
    // The main copy for a thread that holds none, under the lock: while the first one
    // runs, a running one that no thread uses (the thread's last one first), else one
    // that may start now (not started yet, or its pause after a failed start over), else
    // the running one that fewest threads use. The first one in every other case.
    Copy& mainFor() {
        if (mCopies[0].state != State::Ready || !mMoreMainCopies) return mCopies[0];
        Copy* idle = nullptr;
        Copy* startable = nullptr;
        Copy* leastUsed = nullptr;
        const Copy::Clock::time_point now = Copy::Clock::now();
        for (int i = 0; i < kMainCopies; ++i) {
            Copy& copy = mCopies[i];
            if (copy.state == State::Ready) {
                if (copy.users == 0 && (idle == nullptr || i == tLastMain)) idle = &copy;
                if (leastUsed == nullptr || copy.users < leastUsed->users) leastUsed = &copy;
            } else if (copy.state == State::Down && startable == nullptr && now >= copy.retryAt) {
                startable = &copy;
            }
        }
        return idle != nullptr ? *idle : startable != nullptr ? *startable : *leastUsed;
    }

    // enter() for a thread that holds nothing of `copy`, under the lock.
    Copy* enterLocked(Copy& copy, bool waitWhileDue, std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (copy.state == State::Starting) {
                mChanged.wait(lock);
            } else if (copy.state == State::Down && Copy::Clock::now() < copy.retryAt) {
                return nullptr;
            } else if (copy.state == State::Down || (copy.users == 0 && copy.due())) {
                if (!start(copy, lock)) return nullptr;
            } else if (waitWhileDue && copy.due()) {
                mChanged.wait(lock);
            } else {
                break;
            }
        }
        ++copy.users;
        tHeld[copy.index] = 1;
        if (copy.isMain()) tMain = copy.index;
        return &copy;
    }

    static Copy mainCopy(int index) {
        return Copy(index, "main", XmpRegistry::MAIN_RESTART_AFTER, XmpRegistry::MAIN_RESTART_AFTER_BYTES,
                    XmpRegistry::MAIN_LIMIT, XmpRegistry::MAIN_LIMIT_BYTES);
    }

    Registry()
        : mCopies{mainCopy(0),
                  mainCopy(1),
                  mainCopy(2),
                  mainCopy(3),
                  {kSpare, "spare", XmpRegistry::SPARE_RESTART_AFTER, XmpRegistry::SPARE_RESTART_AFTER_BYTES,
                   XmpRegistry::SPARE_LIMIT, XmpRegistry::SPARE_LIMIT_BYTES}} {
        static_assert(kCopies == 5, "one initializer a copy");
    }

    // Starts `copy` (afresh when it runs), with the lock released meanwhile; true when
    // it runs. Its users wait for the end. After a failed start the next one waits
    // RETRY_PAUSE, twice as long after each further failure, up to RETRY_PAUSE_MAX.
    bool start(Copy& copy, std::unique_lock<std::mutex>& lock) {
        const bool afresh = copy.state == State::Ready;
        copy.state = State::Starting;
        lock.unlock();
        if (afresh) copy.api.xmp_terminate();
        bool inNamespace = false;
        const bool ok = startCopy(copy, afresh, &inNamespace);
        lock.lock();
        if (inNamespace) mMoreMainCopies = false;
        copy.state = ok ? State::Ready : State::Down;
        copy.added = 0;
        copy.addedBytes = 0;
        copy.forced = false;
        copy.failures = ok ? 0 : copy.failures + 1;
        if (!ok) {
            auto pause = std::chrono::duration_cast<Copy::Clock::duration>(XmpRegistry::RETRY_PAUSE);
            for (int i = 1; i < copy.failures && pause < XmpRegistry::RETRY_PAUSE_MAX; ++i) pause *= 2;
            copy.retryAt = Copy::Clock::now() + std::min<Copy::Clock::duration>(pause, XmpRegistry::RETRY_PAUSE_MAX);
        }
        mChanged.notify_all();
        return ok;
    }

    // Loads the copy when it is not, starts the toolkit in it and registers the
    // library's namespaces. Only the first main copy and the spare one may go into
    // namespaces of their own; `inNamespace` says whether the copy did.
    static bool startCopy(Copy& copy, bool afresh, bool* inNamespace) {
        if (!copy.loaded) {
            std::string fallback, why;
            const bool namespaceAllowed = copy.index == 0 || !copy.isMain();
            copy.loaded = copy.api.load(XmpToolkitCopy::libraryFile(), &fallback, &why,
                                        namespaceAllowed ? XmpToolkitCopy::Places::MemoryFileOrNamespace
                                                         : XmpToolkitCopy::Places::MemoryFileOnly);
            if (!copy.loaded) {
                ALOGE("<XmpMeta> the XMP toolkit (%s) cannot be loaded: %s", XmpToolkitCopy::libraryFile(),
                      why.c_str());
                return false;
            }
            *inNamespace = !fallback.empty();
            if (!fallback.empty())
                ALOGW("<XmpMeta> %s copy of the XMP toolkit (%s) loaded into a namespace of its own (%s)", copy.name,
                      XmpToolkitCopy::libraryFile(), fallback.c_str());
        }
        if (XmpRegistry::startRefused(copy.name) || !copy.api.xmp_init()) {
            ALOGE("<XmpMeta> the XMP toolkit did not start%s", afresh ? " afresh" : "");
            return false;
        }
        for (const ns::Registration& r : ns::LIBRARY_NAMESPACES) {
            XmpStringPtr prefix = copy.api.xmp_string_new();
            const bool ok = copy.api.xmp_register_namespace(r.nameSpace, r.prefix, prefix) &&
                            std::string(copy.api.xmp_string_cstr(prefix)) == std::string(r.prefix) + ":";
            copy.api.xmp_string_free(prefix);
            if (!ok) {
                ALOGE("<XmpMeta> the XMP toolkit did not register %s as %s", r.nameSpace, r.prefix);
                copy.api.xmp_terminate();
                return false;
            }
        }
        return true;
    }

    std::mutex mMutex;
    std::condition_variable mChanged;  // a copy started, or failed to
    Copy mCopies[kCopies];
    // Whether main copies beside the first may start: not once a copy went into a
    // namespace of its own, as every copy would then.
    bool mMoreMainCopies = true;
};

// The names of `declared` that `copy` does not hold, and their bytes. A name with a
// reference in it may stand for another: it counts as new.
void countNew(const XmpToolkitCopy& api, const std::vector<std::string>& declared, size_t* count, size_t* bytes) {
    *count = 0;
    *bytes = 0;
    for (const std::string& name : declared) {
        if (name.find('&') == std::string::npos && registeredIn(api, name)) continue;
        ++*count;
        *bytes += name.size();
    }
}

}  // namespace

XmpRegistry::Use::~Use() {
    if (mCopy != nullptr) Registry::instance().leave(*mCopy);
}

XmpRegistry::Use& XmpRegistry::Use::operator=(Use&& other) noexcept {
    if (this != &other) {
        if (mCopy != nullptr) Registry::instance().leave(*mCopy);
        mCopy = other.mCopy;
        other.mCopy = nullptr;
    }
    return *this;
}

const XmpToolkitCopy& XmpRegistry::Use::api() const { return mCopy->api; }

XmpRegistry::Use XmpRegistry::Use::again() const {
    return mCopy == nullptr ? Use() : Use(Registry::instance().enter(*mCopy, false));
}

XmpRegistry::Use XmpRegistry::main() { return Use(Registry::instance().enterMain()); }

XmpRegistry::Use XmpRegistry::admit(const std::vector<std::string>& declared, std::string* why, bool* down) {
    *down = false;
    Registry& registry = Registry::instance();
    Use main = XmpRegistry::main();
    if (!main.valid()) {
        *why = downText();
        *down = true;
        return Use();
    }
    size_t count = 0, bytes = 0;
    countNew(main.api(), declared, &count, &bytes);
    if (count == 0 || registry.add(*main.mCopy, count, bytes, MAIN_PACKET_LIMIT)) return main;
    Use spare(registry.enter(registry.spare(), true));
    if (!spare.valid()) {
        *why = downText();
        *down = true;
        return Use();
    }
    countNew(spare.api(), declared, &count, &bytes);
    if (count == 0 || registry.add(registry.spare(), count, bytes, SPARE_LIMIT)) return spare;
    *why = refusalText();
    return Use();
}

bool XmpRegistry::isRegistered(const std::string& uri) {
    Registry& registry = Registry::instance();
    for (int i = 0; i < kCopies; ++i) {
        Copy& copy = registry.copy(i);
        if (!registry.ready(copy)) continue;
        Use use(registry.enter(copy, false));
        if (use.valid() && registeredIn(use.api(), uri)) return true;
    }
    return false;
}

void XmpRegistry::restartWhenIdle() { Registry::instance().restartWhenIdle(); }

void XmpRegistry::retryNow() { Registry::instance().retryNow(); }

}  // namespace stereo
