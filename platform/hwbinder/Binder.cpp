// Local binders, the base of interfaces, and the proxy reference base.
#include <hwbinder/Binder.h>
#include <hwbinder/IInterface.h>

#include "sim_internal.h"

namespace android {
namespace hardware {

IBinder::~IBinder() = default;
// The base IBinder claims no subclass and is neither local nor remote. BHwBinder and BpHwBinder
// each override the matching accessor.
bool IBinder::checkSubclass(const void*) const { return false; }
BHwBinder* IBinder::localBinder() { return nullptr; }
BpHwBinder* IBinder::remoteBinder() { return nullptr; }

// Records the simulated process that is current at construction as the binder's owner.
BHwBinder::BHwBinder() : mOwner(hostplatform::sim::current()) {}

// Under the driver lock, marks the node as having lost its local object and drops it from the
// driver's table. Proxies that still share the node then see this through isBinderAlive. A binder
// never given a node skips this step.
BHwBinder::~BHwBinder() {
    {
        auto& d = hostplatform::sim::driver();
        std::lock_guard<std::mutex> guard(d.lock);
        if (mNode) {
            mNode->localGone = true;
            d.nodes.erase(mNode->id);
            mNode.reset();
        }
    }
}

status_t BHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                             TransactCallback) {
    return hostplatform::sim::transactLocal(this, code, data, reply, flags);
}

// Death links exist only for proxies, so a local binder refuses both link and unlink.
status_t BHwBinder::linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) {
    return INVALID_OPERATION;
}

status_t BHwBinder::unlinkToDeath(const wp<DeathRecipient>&, void*, uint32_t, wp<DeathRecipient>*) {
    return INVALID_OPERATION;
}

void BHwBinder::attachObject(const void* objectID, void* object, void* cleanupCookie,
                             object_cleanup_func func) {
    mObjects.attach(objectID, object, cleanupCookie, func);
}
void* BHwBinder::findObject(const void* objectID) const { return mObjects.find(objectID); }
void BHwBinder::detachObject(const void* objectID) { mObjects.detach(objectID); }

namespace details {

// Runs each attached object's cleanup function when the table is destroyed. detach removes an
// entry without calling its cleanup.
BinderObjects::~BinderObjects() {
    for (auto& kv : mObjects)
        if (kv.second.func) kv.second.func(kv.first, kv.second.object, kv.second.cookie);
}

void BinderObjects::attach(const void* objectID, void* object, void* cleanupCookie,
                           IBinder::object_cleanup_func func) {
    std::lock_guard<std::mutex> guard(mLock);
    // Attaching under an ID already present replaces the old entry without running its cleanup.
    mObjects[objectID] = Entry{object, cleanupCookie, func};
}

void* BinderObjects::find(const void* objectID) const {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mObjects.find(objectID);
    return it == mObjects.end() ? nullptr : it->second.object;
}

void BinderObjects::detach(const void* objectID) {
    std::lock_guard<std::mutex> guard(mLock);
    mObjects.erase(objectID);
}

}  // namespace details

BHwBinder* BHwBinder::localBinder() { return this; }

status_t BHwBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t, TransactCallback) {
    return UNKNOWN_TRANSACTION;
}

BpHwRefBase::BpHwRefBase(const sp<IBinder>& o) : mRemote(o) {}
BpHwRefBase::~BpHwRefBase() = default;
void BpHwRefBase::onFirstRef() {}
void BpHwRefBase::onLastStrongRef(const void*) {}
// An attempted strong increment succeeds only when it is the first; later attempts are refused.
bool BpHwRefBase::onIncStrongAttempted(uint32_t flags, const void*) {
    return (flags & FIRST_INC_STRONG) != 0;
}

IInterface::~IInterface() = default;

// A null interface maps to a null binder; otherwise the interface supplies its own binder.
sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    if (iface == nullptr) return nullptr;
    return const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

}  // namespace hardware
}  // namespace android
