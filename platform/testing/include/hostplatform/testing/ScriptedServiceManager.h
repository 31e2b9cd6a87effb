// A hardware service manager that plays back scripted answers, for the service-access
// paths (null, dead, failed and incompatible services, failing calls).
#pragma once

#include <hidl/ServiceManagement.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hostplatform {
namespace testing {

class ScriptedServiceManager : public android::hidl::manager::V1_0::IServiceManager {
public:
    // One answer of get().
    struct Answer {
        enum Kind {
            kObject,        // `object` as it is
            kNull,          // no service
            kDead,          // a remote object whose process has died
            kCastFails,     // a remote object that cannot be asked (error `status`)
            kIncompatible,  // a local object of another interface
            kGetFails,      // get() itself fails with transport error `status`
        };
        Kind kind;
        android::sp<android::hidl::base::V1_0::IBase> object;
        android::status_t status = android::OK;

        static Answer object_(const android::sp<android::hidl::base::V1_0::IBase>& o) { return {kObject, o}; }
        static Answer null() { return {kNull, nullptr}; }
        static Answer dead() { return {kDead, nullptr}; }
        static Answer castFails(android::status_t st) { return {kCastFails, nullptr, st}; }
        static Answer incompatible() { return {kIncompatible, nullptr}; }
        static Answer getFails(android::status_t st) { return {kGetFails, nullptr, st}; }
    };

    // Answers of get(), in order; the last one repeats.
    void scriptGet(std::vector<Answer> answers);
    void setTransport(Transport t);
    void failTransport(android::status_t error);
    // add(): the answer, or a transport failure.
    void setAddResult(bool ok);
    void failAdd(android::status_t error);
    void failRegisterForNotifications(android::status_t error);

    size_t getCalls() const;
    size_t addCalls() const;
    std::vector<std::string> addedNames() const;
    size_t notificationRequests() const;

    android::hardware::Return<android::sp<android::hidl::base::V1_0::IBase>> get(
        const android::hardware::hidl_string& fqName, const android::hardware::hidl_string& name) override;
    android::hardware::Return<bool> add(const android::hardware::hidl_string& name,
                                        const android::sp<android::hidl::base::V1_0::IBase>& service) override;
    android::hardware::Return<Transport> getTransport(const android::hardware::hidl_string& fqName,
                                                      const android::hardware::hidl_string& name) override;
    // Answers at once: the service counts as registered.
    android::hardware::Return<bool> registerForNotifications(
        const android::hardware::hidl_string& fqName, const android::hardware::hidl_string& name,
        const android::sp<android::hidl::manager::V1_0::IServiceNotification>& callback) override;

private:
    mutable std::mutex lock_;
    std::deque<Answer> answers_;
    Transport transport_ = Transport::HWBINDER;
    android::status_t transportError_ = android::OK;
    bool addResult_ = true;
    android::status_t addError_ = android::OK;
    android::status_t notifyError_ = android::OK;
    size_t getCalls_ = 0;
    std::vector<std::string> added_;
    size_t notificationRequests_ = 0;
};

// One outcome of getService("pt", getStub) against a scripted manager: how the manager
// is scripted, what the call gives and the log lines it writes.
struct LookupCase {
    const char* name;
    std::function<void(ScriptedServiceManager&)> script;
    bool getStub;
    enum Result { kNull, kImpl, kWrapper } result;  // kWrapper: a passthrough wrapper of impl
    std::vector<std::string> log;                    // "<priority> <tag> <text>"
};

// The lookup outcomes of an interface named `name` (as "IFoo") whose lines carry `tag`,
// for a service `impl` that is also registered for passthrough under "pt": failed
// transport query, failed get, dead then found, failed cast, incompatible service, and
// the passthrough, stub and other transports.
std::vector<LookupCase> lookupCases(const std::string& tag, const std::string& name,
                                    const android::sp<android::hidl::base::V1_0::IBase>& impl);

// Installs a manager (null allowed) for the lifetime of the object, then the host's.
class ServiceManagerScope {
public:
    explicit ServiceManagerScope(const android::sp<android::hidl::manager::V1_0::IServiceManager>& sm) {
        setDefaultServiceManager(sm);
    }
    ~ServiceManagerScope() { restoreServiceManagers(); }
    ServiceManagerScope(const ServiceManagerScope&) = delete;
    ServiceManagerScope& operator=(const ServiceManagerScope&) = delete;
};

}  // namespace testing
}  // namespace hostplatform
