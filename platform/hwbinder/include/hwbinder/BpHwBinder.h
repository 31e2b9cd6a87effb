// A binder of another simulated process, as seen from this one.
#pragma once

#include <hwbinder/IBinder.h>

#include <memory>

namespace hostplatform {
namespace sim {
struct Node;
class Process;
struct BinderAccess;
}  // namespace sim
}  // namespace hostplatform

namespace android {
namespace hardware {

class BpHwBinder : public IBinder {
public:
    // Fails with DEAD_OBJECT once the owning process has died.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                      TransactCallback callback = nullptr) override;
    // The recipient is held weakly; its binderDied runs once, on a thread of this
    // process's pool, when the owner dies. DEAD_OBJECT when it is dead already.
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                           uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) override;
    void attachObject(const void* objectID, void* object, void* cleanupCookie,
                      object_cleanup_func func) override;
    void* findObject(const void* objectID) const override;
    void detachObject(const void* objectID) override;
    BpHwBinder* remoteBinder() override;

    // False once the owning process has died.
    bool isBinderAlive() const;
    // Driver-wide number of the node this proxy names.
    uint64_t nodeId() const;

protected:
    ~BpHwBinder() override;

private:
    friend struct hostplatform::sim::BinderAccess;
    BpHwBinder(std::shared_ptr<hostplatform::sim::Node> node,
               std::shared_ptr<hostplatform::sim::Process> process);

    const std::shared_ptr<hostplatform::sim::Node> mNode;
    const std::weak_ptr<hostplatform::sim::Process> mProcess;
    details::BinderObjects mObjects;
};

}  // namespace hardware
}  // namespace android
