/*
 * ScriptedServiceManager answers a client's lookups from a test script. get() replies from a queue
 * of Answers. add() records names and returns a set result or error. getTransport() returns a set
 * transport or error. registerForNotifications() counts requests and calls back at once. All state
 * is behind one mutex, with counters to read back. lookupCases() builds scenarios pairing a setup
 * with the expected result and log lines.
 */
#include <hostplatform/testing/ScriptedServiceManager.h>

using android::OK;
using android::sp;
using android::status_t;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Status;
using android::hidl::base::V1_0::IBase;

namespace hostplatform {
namespace testing {

namespace {

// A remote-looking object whose every call fails with one transport error.
struct Unreachable : public IBase {
    // Reports itself as remote, while interfaceChain and interfaceDescriptor both fail with the
    // stored error.
    explicit Unreachable(status_t error) : error_(error) {}
    bool isRemote() const override { return true; }
    Return<void> interfaceChain(interfaceChain_cb) override { return Status::fromStatusT(error_); }
    Return<void> interfaceDescriptor(interfaceDescriptor_cb) override { return Status::fromStatusT(error_); }
    status_t error_;
};

}  // namespace

// Replaces the whole queue rather than appending to it.
void ScriptedServiceManager::scriptGet(std::vector<Answer> answers) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.assign(answers.begin(), answers.end());
}
// Also clears any earlier failTransport(), so a failure must be set after the transport.
void ScriptedServiceManager::setTransport(Transport t) {
    std::lock_guard<std::mutex> g(lock_);
    transport_ = t;
    transportError_ = OK;
}
void ScriptedServiceManager::failTransport(status_t error) {
    std::lock_guard<std::mutex> g(lock_);
    transportError_ = error;
}
// Also clears an earlier failAdd(), in the same way as setTransport().
void ScriptedServiceManager::setAddResult(bool ok) {
    std::lock_guard<std::mutex> g(lock_);
    addResult_ = ok;
    addError_ = OK;
}
void ScriptedServiceManager::failAdd(status_t error) {
    std::lock_guard<std::mutex> g(lock_);
    addError_ = error;
}
void ScriptedServiceManager::failRegisterForNotifications(status_t error) {
    std::lock_guard<std::mutex> g(lock_);
    notifyError_ = error;
}

size_t ScriptedServiceManager::getCalls() const {
    std::lock_guard<std::mutex> g(lock_);
    return getCalls_;
}
size_t ScriptedServiceManager::addCalls() const {
    std::lock_guard<std::mutex> g(lock_);
    return added_.size();
}
std::vector<std::string> ScriptedServiceManager::addedNames() const {
    std::lock_guard<std::mutex> g(lock_);
    return added_;
}
size_t ScriptedServiceManager::notificationRequests() const {
    std::lock_guard<std::mutex> g(lock_);
    return notificationRequests_;
}

// Every call is counted. The front answer is used but popped only while more remain, so the last
// answer repeats: {dead, object} gives dead once, then the object on every later call. An empty
// queue gives null.
Return<sp<IBase>> ScriptedServiceManager::get(const hidl_string&, const hidl_string&) {
    Answer a{Answer::kNull, nullptr};
    {
        std::lock_guard<std::mutex> g(lock_);
        ++getCalls_;
        if (!answers_.empty()) {
            a = answers_.front();
            if (answers_.size() > 1) answers_.pop_front();
        }
    }
    switch (a.kind) {
        case Answer::kObject: return a.object;
        case Answer::kNull: return sp<IBase>(nullptr);
        // Both a dead answer and a failed cast return an Unreachable object, with DEAD_OBJECT or
        // the scripted status. An incompatible answer returns a plain local IBase.
        case Answer::kDead: return sp<IBase>(new Unreachable(android::DEAD_OBJECT));
        case Answer::kCastFails: return sp<IBase>(new Unreachable(a.status));
        case Answer::kIncompatible: return sp<IBase>(new IBase);
        // Fails the get call itself rather than returning an object.
        case Answer::kGetFails: return Status::fromStatusT(a.status);
    }
    // Reached only for a kind value outside the six cases.
    return sp<IBase>(nullptr);
}

// The name is recorded before the error check, so addCalls() also counts failed adds.
Return<bool> ScriptedServiceManager::add(const hidl_string& name, const sp<IBase>&) {
    std::lock_guard<std::mutex> g(lock_);
    added_.push_back(name);
    if (addError_ != OK) return Status::fromStatusT(addError_);
    return addResult_;
}

Return<ScriptedServiceManager::Transport> ScriptedServiceManager::getTransport(const hidl_string&,
                                                                               const hidl_string&) {
    std::lock_guard<std::mutex> g(lock_);
    if (transportError_ != OK) return Status::fromStatusT(transportError_);
    return transport_;
}

Return<bool> ScriptedServiceManager::registerForNotifications(
    const hidl_string& fqName, const hidl_string& name,
    const sp<android::hidl::manager::V1_0::IServiceNotification>& callback) {
    {
        std::lock_guard<std::mutex> g(lock_);
        ++notificationRequests_;
        if (notifyError_ != OK) return Status::fromStatusT(notifyError_);
    }
    // The callback runs on the caller's thread before the reply returns, outside the lock, so it
    // may call back into the manager.
    if (callback != nullptr) callback->onRegistration(fqName, name, true);
    return true;
}

// Error lines begin with "6 " and warning lines with "5 ", each followed by the tag. The transport
// failure line carries no service name. Only the two stub cases set the third field to true.
// "dead, then found" relies on get() moving past the first answer.
std::vector<LookupCase> lookupCases(const std::string& tag, const std::string& name, const sp<IBase>& impl) {
    typedef ScriptedServiceManager::Answer Answer;
    typedef ScriptedServiceManager::Transport Transport;
    const std::string error = "6 " + tag + " ", warning = "5 " + tag + " ";
    return {
        {"transport query fails", [](auto& sm) { sm.failTransport(android::DEAD_OBJECT); }, false, LookupCase::kNull,
         {error + "getService: defaultServiceManager()->getTransport returns "
                  "Status(EX_TRANSACTION_FAILED): 'DEAD_OBJECT: '"}},
        {"get fails", [](auto& sm) { sm.scriptGet({Answer::getFails(android::PERMISSION_DENIED)}); }, false,
         LookupCase::kNull,
         {error + name +
          ": defaultServiceManager()->get returns Status(EX_TRANSACTION_FAILED): 'PERMISSION_DENIED: '"}},
        {"dead, then found", [impl](auto& sm) { sm.scriptGet({Answer::dead(), Answer::object_(impl)}); }, false,
         LookupCase::kImpl, {warning + name + ": found dead hwbinder service"}},
        {"cast fails otherwise", [](auto& sm) { sm.scriptGet({Answer::castFails(android::PERMISSION_DENIED)}); },
         false, LookupCase::kNull,
         {warning + name + ": cannot call into hwbinder service: Status(EX_TRANSACTION_FAILED): 'PERMISSION_DENIED: '; "
                           "No permission? Check for selinux denials."}},
        {"incompatible", [](auto& sm) { sm.scriptGet({Answer::incompatible()}); }, false, LookupCase::kNull,
         {warning + name + ": received incompatible service; bug in hwservicemanager?"}},
        {"passthrough", [](auto& sm) { sm.setTransport(Transport::PASSTHROUGH); }, false, LookupCase::kWrapper, {}},
        {"passthrough, stub", [](auto& sm) { sm.setTransport(Transport::PASSTHROUGH); }, true, LookupCase::kImpl, {}},
        {"hwbinder, stub", [](auto&) {}, true, LookupCase::kImpl, {}},
        {"another transport", [](auto& sm) { sm.setTransport(Transport::EMPTY); }, false, LookupCase::kNull, {}},
    };
}

}  // namespace testing
}  // namespace hostplatform
