// Proxies of binders owned by other simulated processes.
#include <hwbinder/BpHwBinder.h>

#include "sim_internal.h"

namespace android {
namespace hardware {

using hostplatform::sim::driver;
using hostplatform::sim::Node;

// The process is held weakly: lock() later tells whether the proxy's process still exists.
BpHwBinder::BpHwBinder(std::shared_ptr<Node> node, std::shared_ptr<hostplatform::sim::Process> process)
    : mNode(std::move(node)), mProcess(process) {}

BpHwBinder::~BpHwBinder() {
    // The whole teardown runs under the driver lock. It drops this proxy's count on the node,
    // removes its death links and removes it from its process's handle table.
    sp<BHwBinder> released;
    {
        auto& d = driver();
        std::lock_guard<std::mutex> guard(d.lock);
        // When the last proxy goes, the node's strong hold on the local binder is moved out
        // instead of being released here. BHwBinder's destructor takes this same lock.
        if (mNode->remoteRefs > 0 && --mNode->remoteRefs == 0) released = std::move(mNode->hold);
        auto& links = mNode->links;
        for (auto it = links.begin(); it != links.end();) {
            it = it->proxy == this ? links.erase(it) : it + 1;
        }
        if (auto p = mProcess.lock()) {
            auto h = p->handles.find(mNode->id);
            // Erases the handle entry only if it still names this proxy, since another proxy for
            // the same node may have taken the slot.
            if (h != p->handles.end() && h->second.unsafe_get() == this) p->handles.erase(h);
        }
    }
    // `released` may be the last reference to the binder: destroyed here, unlocked.
}

status_t BpHwBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                              TransactCallback) {
    return hostplatform::sim::transactRemote(mNode, code, data, reply, flags);
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t) {
    if (recipient == nullptr) return BAD_VALUE;
    auto& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    // A dead node or owner, or a proxy whose process is gone, cannot gain death links.
    if (mNode->dead || mNode->owner->dead) return DEAD_OBJECT;
    auto p = mProcess.lock();
    if (!p) return DEAD_OBJECT;
    // The proxy field lets unlinkToDeath and the destructor find the links made through this
    // proxy.
    mNode->links.push_back(Node::Link{recipient, cookie, p.get(), this, wp<IBinder>(this)});
    return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t,
                                   wp<DeathRecipient>* outRecipient) {
    auto& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    if (mNode->dead || mNode->owner->dead) return DEAD_OBJECT;
    auto& links = mNode->links;
    for (auto it = links.begin(); it != links.end(); ++it) {
        // Removes only the first link matching this proxy, recipient and cookie. If no link
        // matches, the result is NAME_NOT_FOUND.
        if (it->proxy == this && it->recipient == recipient && it->cookie == cookie) {
            if (outRecipient) *outRecipient = it->recipient;
            links.erase(it);
            return OK;
        }
    }
    return NAME_NOT_FOUND;
}

void BpHwBinder::attachObject(const void* objectID, void* object, void* cleanupCookie,
                              object_cleanup_func func) {
    mObjects.attach(objectID, object, cleanupCookie, func);
}
void* BpHwBinder::findObject(const void* objectID) const { return mObjects.find(objectID); }
void BpHwBinder::detachObject(const void* objectID) { mObjects.detach(objectID); }

BpHwBinder* BpHwBinder::remoteBinder() { return this; }

bool BpHwBinder::isBinderAlive() const {
    std::lock_guard<std::mutex> guard(driver().lock);
    // The node counts as alive only while the node, its owner process and its local binder all
    // still exist.
    return !mNode->dead && !mNode->owner->dead && !mNode->localGone;
}

uint64_t BpHwBinder::nodeId() const { return mNode->id; }

}  // namespace hardware
}  // namespace android
