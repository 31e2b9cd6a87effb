// Local binders (the server side) and the base of proxies that hold a remote binder.
#pragma once

#include <hwbinder/IBinder.h>

#include <memory>

namespace hostplatform {
namespace sim {
struct Node;
struct BinderAccess;
class Process;
}  // namespace sim
}  // namespace hostplatform

namespace android {
namespace hardware {

// A binder belongs to the simulated process whose thread made it.
class BHwBinder : public IBinder {
public:
    BHwBinder();

    // A local call: the transaction is flattened and read back, then served on the
    // calling thread.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                      TransactCallback callback = nullptr) override;
    // A local binder cannot die apart from this process: INVALID_OPERATION.
    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                           uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) override;
    void attachObject(const void* objectID, void* object, void* cleanupCookie,
                      object_cleanup_func func) override;
    void* findObject(const void* objectID) const override;
    void detachObject(const void* objectID) override;
    BHwBinder* localBinder() override;

    // Stored, never applied: the host has no binder scheduling.
    int getMinSchedulingPolicy() const { return mSchedPolicy; }
    int getMinSchedulingPriority() const { return mSchedPriority; }
    void setMinSchedulingPolicy(int policy, int priority) {
        mSchedPolicy = policy;
        mSchedPriority = priority;
    }
    bool isRequestingSid() const { return mRequestingSid; }
    void setRequestingSid(bool requestingSid) { mRequestingSid = requestingSid; }

protected:
    ~BHwBinder() override;

    // Serves one transaction. The default answers UNKNOWN_TRANSACTION.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                TransactCallback callback);

private:
    friend struct hostplatform::sim::BinderAccess;

    int mSchedPolicy = 0;
    int mSchedPriority = 0;
    bool mRequestingSid = false;
    details::BinderObjects mObjects;
    // The simulated process that made this binder: it serves its transactions.
    hostplatform::sim::Process* const mOwner;
    // The driver node of this binder, made when it is first sent; guarded by the driver.
    std::shared_ptr<hostplatform::sim::Node> mNode;
};

// Base of every proxy: holds the remote binder until the proxy is destroyed.
class BpHwRefBase : public virtual RefBase {
public:
    IBinder* remote() const { return mRemote.get(); }
    const sp<IBinder>& remoteStrong() const { return mRemote; }

protected:
    explicit BpHwRefBase(const sp<IBinder>& o);
    virtual ~BpHwRefBase();
    void onFirstRef() override;
    void onLastStrongRef(const void* id) override;
    bool onIncStrongAttempted(uint32_t flags, const void* id) override;

private:
    sp<IBinder> mRemote;
};

}  // namespace hardware
}  // namespace android
