// The host's service managers: the hardware manager keeps services of every simulated
// process; the passthrough manager gives out same-process implementations.
#define LOG_TAG "HidlServiceManagement"

#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hwbinder/sim.h>
#include <log/log.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::BpHwBase;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace android {
namespace hardware {

namespace {

// Pairs an interface descriptor with an instance name, for example ("IFoo descriptor", "default").
typedef std::pair<std::string, std::string> Key;  // descriptor, instance

// Files binder services from all simulated processes by descriptor and instance. It also keeps
// transport overrides, notification callbacks and waiter counts, and mLock guards all of them.
class HostServiceManager : public IServiceManager {
public:
    HostServiceManager() {
        // forget drops a process's services as soon as the simulator reports that process dead.
        hostplatform::sim::addDeathListener([this](const hostplatform::sim::ProcessPtr& p) { forget(p); });
    }

    Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override {
        // The binder is copied out under the lock and transferred after the lock is released. A
        // missing key returns a null IBase.
        sp<IBinder> binder;
        {
            std::lock_guard<std::mutex> guard(mLock);
            auto it = mServices.find(Key(fqName, name));
            if (it == mServices.end()) return sp<IBase>(nullptr);
            binder = it->second.binder;
        }
        // The caller's view of the service: its own implementation, or a proxy.
        sp<IBinder> mine = hostplatform::sim::transferBinder(binder, hostplatform::sim::currentProcess());
        return fromBinder<IBase, BpHwBase, BnHwBase>(mine);
    }

    Return<bool> add(const hidl_string& name, const sp<IBase>& service) override {
        if (service == nullptr) return false;
        sp<IBinder> binder = toBinder<IBase>(service);
        if (binder == nullptr) return false;
        std::vector<std::string> chain;
        // The service's own interface chain decides where it is filed. A chain of two descriptors
        // added as "default" creates two keys that share one binder.
        Return<void> ret = service->interfaceChain([&](const hidl_vec<hidl_string>& c) {
            for (const hidl_string& d : c) chain.push_back(d);
        });
        if (!ret.isOk() || chain.empty()) return false;
        hostplatform::sim::ProcessPtr owner = hostplatform::sim::ownerOf(binder);
        // Sending the binder once fixes its owner, so a later get from another process
        // gets a proxy.
        hostplatform::sim::transferBinder(binder, owner);
        std::vector<std::pair<Key, sp<IServiceNotification>>> notify;
        // Entries displaced under the lock are held here and released only at function end, after
        // mLock is free.
        std::vector<Registration> replaced;
        {
            std::lock_guard<std::mutex> guard(mLock);
            for (const std::string& descriptor : chain) {
                Key key(descriptor, name);
                auto old = mServices.find(key);
                if (old != mServices.end()) replaced.push_back(std::move(old->second));
                mServices[key] = Registration{binder, owner};
                // Matching callbacks are collected under the lock and called after it is released,
                // so a callback that calls back into this manager does not block on the
                // non-recursive mutex.
                for (const auto& n : mNotifications)
                    if (n.first == key) notify.push_back(n);
            }
            // Wakes any waitFor thread whose key may now be present.
            mChanged.notify_all();
        }
        // preexisting is false because this add is what made the service appear.
        for (const auto& n : notify) n.second->onRegistration(n.first.first, n.first.second, false);
        return true;
    }

    Return<Transport> getTransport(const hidl_string& fqName, const hidl_string& name) override {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mTransports.find(Key(fqName, name));
        // Lookup order is the exact instance first, then the same descriptor with an empty
        // instance, then HWBINDER by default.
        if (it == mTransports.end()) it = mTransports.find(Key(fqName, ""));
        return it == mTransports.end() ? Transport::HWBINDER : it->second;
    }

    Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                          const sp<IServiceNotification>& callback) override {
        if (callback == nullptr) return false;
        Key key(fqName, name);
        bool registered;
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Callbacks are never deduplicated and stay until clear, so registering one twice
            // delivers each later notification twice.
            mNotifications.emplace_back(key, callback);
            registered = mServices.count(key) != 0;
        }
        // A service that is already present is reported at once with preexisting true, outside the
        // lock.
        if (registered) callback->onRegistration(fqName, name, true);
        return true;
    }

    void waitFor(const std::string& descriptor, const std::string& instance) {
        std::unique_lock<std::mutex> lk(mLock);
        const Key key(descriptor, instance);
        // The count and notify let untilWaited see this thread start waiting. The wait has no
        // timeout and returns only once the key is registered.
        ++mWaiting[key];
        mChanged.notify_all();
        mChanged.wait(lk, [&] { return mServices.count(key) != 0; });
        --mWaiting[key];
    }

    // For tests: whether a thread waits in waitFor for the service within `limit`.
    bool untilWaited(const std::string& descriptor, const std::string& instance, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mLock);
        // operator[] inserts a zero count for an unseen key. Returns false if no thread was inside
        // waitFor for the key within limit.
        return mChanged.wait_for(lk, limit, [&] { return mWaiting[Key(descriptor, instance)] > 0; });
    }

    void setTransport(const std::string& descriptor, const std::string& instance, Transport t) {
        std::lock_guard<std::mutex> guard(mLock);
        mTransports[Key(descriptor, instance)] = t;
    }

    void clearTransports() {
        std::lock_guard<std::mutex> guard(mLock);
        mTransports.clear();
    }

    void clear() {
        // These locals are declared before the guard, so the old binders and callbacks are
        // destroyed after mLock unlocks. Transports and waiter counts are kept.
        std::map<Key, Registration> services;
        std::vector<std::pair<Key, sp<IServiceNotification>>> notifications;
        std::lock_guard<std::mutex> guard(mLock);
        services.swap(mServices);
        notifications.swap(mNotifications);
    }

private:
    struct Registration {
        sp<IBinder> binder;
        // The process that held the binder at add time; forget matches on it.
        hostplatform::sim::ProcessPtr owner;
    };

    // A dead process's services are gone.
    void forget(const hostplatform::sim::ProcessPtr& p) {
        // Declared before the guard, so the removed binders are released only after the lock is
        // dropped.
        std::vector<Registration> gone;
        std::lock_guard<std::mutex> guard(mLock);
        for (auto it = mServices.begin(); it != mServices.end();) {
            if (it->second.owner == p) {
                gone.push_back(std::move(it->second));
                it = mServices.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::map<Key, Registration> mServices;
    std::map<Key, Transport> mTransports;
    // Scanned linearly on every add.
    std::vector<std::pair<Key, sp<IServiceNotification>>> mNotifications;
    // Number of threads currently blocked in waitFor, per key.
    std::map<Key, int> mWaiting;
};

// Keeps same-process IBase objects directly. It reports every service as PASSTHROUGH and accepts
// no notification callbacks.
class HostPassthroughServiceManager : public IServiceManager {
public:
    Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mServices.find(Key(fqName, name));
        return it == mServices.end() ? sp<IBase>(nullptr) : it->second;
    }
    Return<bool> add(const hidl_string& name, const sp<IBase>& service) override {
        if (service == nullptr) return false;
        // A service is filed only under the single descriptor that getDescriptor returns, not
        // under its whole chain. An empty descriptor is rejected.
        std::string descriptor = details::getDescriptor(service.get());
        if (descriptor.empty()) return false;
        put(descriptor, name, service);
        return true;
    }
    Return<Transport> getTransport(const hidl_string&, const hidl_string&) override {
        return Transport::PASSTHROUGH;
    }
    Return<bool> registerForNotifications(const hidl_string&, const hidl_string&,
                                          const sp<IServiceNotification>&) override {
        // Always false, so waitForHwService logs and returns when this manager is the default.
        return false;
    }
    void put(const std::string& descriptor, const std::string& instance, const sp<IBase>& service) {
        // Keeps the replaced service alive until the guard has unlocked.
        sp<IBase> old;
        std::lock_guard<std::mutex> guard(mLock);
        sp<IBase>& slot = mServices[Key(descriptor, instance)];
        old = slot;
        slot = service;
    }
    void clear() {
        std::map<Key, sp<IBase>> services;
        std::lock_guard<std::mutex> guard(mLock);
        services.swap(mServices);
    }

private:
    std::mutex mLock;
    std::map<Key, sp<IBase>> mServices;
};

// host and hostPassthrough are set once. current and currentPassthrough are what the public
// getters return and what the testing hooks swap.
struct Managers {
    std::mutex lock;
    sp<HostServiceManager> host = new HostServiceManager;
    sp<HostPassthroughServiceManager> hostPassthrough = new HostPassthroughServiceManager;
    sp<IServiceManager> current = host;
    sp<IServiceManager> currentPassthrough = hostPassthrough;
    bool debuggable = false;
    std::vector<std::string> registrations;
};

Managers& managers() {
    // Never deleted, so no destructor runs during static teardown.
    static Managers* m = new Managers;  // used to the end of the process
    return *m;
}

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    std::lock_guard<std::mutex> guard(managers().lock);
    return managers().current;
}

sp<IServiceManager> getPassthroughServiceManager() {
    std::lock_guard<std::mutex> guard(managers().lock);
    return managers().currentPassthrough;
}

namespace details {

namespace {
// Sets registered on the first callback; waitForHwService blocks on changed until then.
struct Waiter : public IServiceNotification {
    Return<void> onRegistration(const hidl_string&, const hidl_string&, bool) override {
        std::lock_guard<std::mutex> guard(lock);
        registered = true;
        changed.notify_all();
        return Void();
    }
    std::mutex lock;
    std::condition_variable changed;
    bool registered = false;
};
}  // namespace

void waitForHwService(const std::string& descriptor, const std::string& instance) {
    sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr) return;
    // The built-in manager is waited on through its own condition variable rather than a callback.
    if (auto* host = dynamic_cast<HostServiceManager*>(sm.get())) {
        host->waitFor(descriptor, instance);
        return;
    }
    sp<Waiter> waiter = new Waiter;
    Return<bool> ret = sm->registerForNotifications(descriptor, instance, waiter);
    // A failed call or a false result logs and returns without waiting.
    if (!ret.isOk() || !ret.withDefault(false)) {
        ALOGE("Could not wait for %s/%s: %s", descriptor.c_str(), instance.c_str(), ret.description().c_str());
        return;
    }
    std::unique_lock<std::mutex> lk(waiter->lock);
    // Blocks with no timeout. registered is already true if the manager reported an existing
    // service during registration.
    waiter->changed.wait(lk, [&] { return waiter->registered; });
}

void onRegistration(const std::string& packageName, const std::string& interfaceName,
                    const std::string& instanceName) {
    std::lock_guard<std::mutex> guard(managers().lock);
    managers().registrations.push_back(packageName + "::" + interfaceName + "/" + instanceName);
}

bool debuggable() {
    std::lock_guard<std::mutex> guard(managers().lock);
    return managers().debuggable;
}

}  // namespace details
}  // namespace hardware
}  // namespace android

namespace hostplatform {
namespace testing {

using android::hardware::managers;

void setDefaultServiceManager(const android::sp<IServiceManager>& sm) {
    // old is declared before the guard, so the replaced manager's reference drops after the lock
    // is released; the next two functions do the same.
    android::sp<IServiceManager> old;
    std::lock_guard<std::mutex> guard(managers().lock);
    old = managers().current;
    managers().current = sm;
}

void setPassthroughServiceManager(const android::sp<IServiceManager>& sm) {
    android::sp<IServiceManager> old;
    std::lock_guard<std::mutex> guard(managers().lock);
    old = managers().currentPassthrough;
    managers().currentPassthrough = sm;
}

void restoreServiceManagers() {
    android::sp<IServiceManager> old1, old2;
    std::lock_guard<std::mutex> guard(managers().lock);
    old1 = managers().current;
    old2 = managers().currentPassthrough;
    // Restores the built-in managers; the services and transports they hold are left as they are.
    managers().current = managers().host;
    managers().currentPassthrough = managers().hostPassthrough;
}

android::sp<IServiceManager> hostServiceManager() { return managers().host; }
android::sp<IServiceManager> hostPassthroughServiceManager() { return managers().hostPassthrough; }

void setTransport(const std::string& descriptor, const std::string& instance, Transport transport) {
    // Changes only the hardware manager; the passthrough manager always reports PASSTHROUGH.
    managers().host->setTransport(descriptor, instance, transport);
}

void clearTransports() { managers().host->clearTransports(); }

void registerPassthroughService(const std::string& descriptor, const std::string& instance,
                                const android::sp<IBase>& service) {
    // Files the service under the given descriptor directly, without the getDescriptor lookup that
    // add does.
    managers().hostPassthrough->put(descriptor, instance, service);
}

void clearServices() {
    // Empties both built-in managers without calling any callbacks. Managers installed through
    // setDefaultServiceManager are untouched.
    managers().host->clear();
    managers().hostPassthrough->clear();
}

bool waitForServiceWaiter(const std::string& descriptor, const std::string& instance,
                          std::chrono::milliseconds limit) {
    return managers().host->untilWaited(descriptor, instance, limit);
}

void setDebuggable(bool debuggable) {
    std::lock_guard<std::mutex> guard(managers().lock);
    managers().debuggable = debuggable;
}

std::vector<std::string> takeRegistrations() {
    std::lock_guard<std::mutex> guard(managers().lock);
    std::vector<std::string> out;
    // The swap returns every recorded registration and leaves the list empty for the next call.
    out.swap(managers().registrations);
    return out;
}

}  // namespace testing
}  // namespace hostplatform
