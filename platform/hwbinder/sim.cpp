// The simulated binder driver: processes, nodes, transactions and death.
#include "sim_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hostplatform {
namespace sim {

using android::DEAD_OBJECT;
using android::OK;

namespace {

// Null means the thread was never moved, so current() falls back to the default process. Pool
// threads set it once in loop(), and ProcessScope saves and restores it.
thread_local Process* tCurrent = nullptr;

// The caller holds the driver lock, or, inside driver(), is the only user of a driver that is not
// yet shared. The process stays in d.processes, which is what lets nodes, calls and thread-locals
// keep raw Process pointers to it.
ProcessPtr newProcessLocked(Driver& d, const std::string& name, size_t maxThreads) {
    auto p = std::make_shared<Process>();
    p->name = name;
    p->id = d.nextProcess++;
    // A request for zero threads still gets a pool: createProcess("x", 0) makes one thread.
    p->maxThreads = maxThreads == 0 ? 1 : maxThreads;
    p->self = p;
    p->state = BinderAccess::newProcessState(p.get());
    d.processes.push_back(p);
    return p;
}

// Replaces the descriptors of a message with duplicates owned by the message.
status_t transferFds(FlatParcel* msg) {
    // A message without descriptors is left as it is, ownsFds included.
    if (msg->fds.empty()) return OK;
    std::vector<int> copies;
    copies.reserve(msg->fds.size());
    for (int fd : msg->fds) {
        // Duplicates to the lowest free descriptor at or above 0 and marks the copy close-on-exec.
        int c = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (c < 0) {
            const int error = errno;  // before the closes below can change it
            // Only the copies made so far are closed, so on failure the message still holds its
            // original descriptors. EMFILE maps to NO_MEMORY and any other error to BAD_VALUE.
            for (int o : copies) close(o);
            return error == EMFILE ? android::NO_MEMORY : android::BAD_VALUE;
        }
        copies.push_back(c);
    }
    // The originals are closed only when the message owned them; otherwise they still belong to
    // the sender's parcel.
    if (msg->ownsFds)
        for (int fd : msg->fds) close(fd);
    msg->fds = std::move(copies);
    msg->ownsFds = true;
    return OK;
}

// The flattened form of a parcel as it reaches another process: what it carries, with
// its descriptors duplicated for the receiver.
status_t flattenForTransfer(const Parcel& parcel, FlatParcel* out) {
    // A flatten error is returned as it is, and no descriptor is duplicated.
    status_t st = parcel.flatten(out);
    return st == OK ? transferFds(out) : st;
}

// Completes a two-way call and wakes its caller; the first completion wins, and a reply
// that comes too late is dropped.
void complete(const std::shared_ptr<Call>& call, status_t status, FlatParcel* reply) {
    // A reply that arrives after completion is moved out of the caller's parcel, so it is gone
    // from there even though it is dropped.
    FlatParcel late;  // destroyed after the lock
    {
        std::lock_guard<std::mutex> guard(call->lock);
        if (call->done) {
            if (reply) late = std::move(*reply);
            return;
        }
        call->done = true;
        call->status = status;
        if (reply) call->reply = std::move(*reply);
    }
    // The caller is woken outside the call lock and then reads status and reply under that lock.
    call->cv.notify_all();
    // Removing the entry from the owner's served map means a later kill() cannot complete this
    // call again. The removed reference is declared before the guard, so it is released after
    // queueLock.
    Process* owner = call->node->owner;
    std::shared_ptr<Call> served;  // released after the lock
    std::lock_guard<std::mutex> guard(owner->queueLock);
    auto it = owner->served.find(call.get());
    if (it != owner->served.end()) {
        served = std::move(it->second);
        owner->served.erase(it);
    }
}

// Runs one transaction on the calling pool thread; `replyOut` gets the reply of a
// two-way call that the stub wrote without sending.
status_t serve(const std::shared_ptr<Call>& call, FlatParcel* replyOut, bool* replied) {
    Parcel data;
    status_t st = data.unflatten(std::move(call->data));
    if (st != OK) return st;
    // Moving the target out releases the binder reference when serve returns, not when the last
    // holder of the Call lets go.
    sp<BHwBinder> binder = std::move(call->target);
    if (binder == nullptr) return DEAD_OBJECT;
    const bool oneway = (call->flags & IBinder::FLAG_ONEWAY) != 0;
    Parcel reply;
    status_t result = BinderAccess::onTransact(
        binder.get(), call->code, data, &reply, call->flags, [&](Parcel& r) {
            if (oneway || *replied) return;
            *replied = true;
            FlatParcel flat;
            status_t fs = flattenForTransfer(r, &flat);
            complete(call, fs, fs == OK ? &flat : nullptr);
        });
    // If the stub failed without replying, its status is returned and whatever it wrote in `reply`
    // is discarded.
    if (!oneway && !*replied && result == OK) {
        // The stub wrote its reply without sending it: send what it wrote.
        return flattenForTransfer(reply, replyOut);
    }
    return result;
}

// The callback has already completed the call if it replied; otherwise the call completes here,
// and the reply is attached only on OK.
void serveTwoWay(const std::shared_ptr<Call>& call) {
    FlatParcel reply;
    bool replied = false;
    status_t st = serve(call, &reply, &replied);
    if (!replied) complete(call, st, st == OK ? &reply : nullptr);
}

// Runs the one-way calls of a node in order, one at a time. A thread keeps going while
// calls wait (up to a batch, then it queues the rest behind other work), so a stream of
// calls does not cost a thread switch each.
void runOneway(const std::shared_ptr<Node>& node) {
    // For example, with 100 queued calls one thread serves 64 and posts a continuation, which
    // serves the other 36. onewayActive stays true across the repost, so transactRemote never
    // starts a second runner, and that keeps the calls in order.
    constexpr int kBatch = 64;
    for (int served = 0;; ++served) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard<std::mutex> guard(driver().lock);
            // After kill() the queue has already been moved away; clearing the flag lets nothing
            // be left marked as running.
            if (node->oneway.empty() || node->dead) {
                node->onewayActive = false;
                return;
            }
            if (served == kBatch) {
                if (!node->owner->post([node] { runOneway(node); })) node->onewayActive = false;
                return;
            }
            call = std::move(node->oneway.front());
            node->oneway.pop_front();
        }
        // The status and any reply of a one-way call are discarded.
        FlatParcel unused;
        bool replied = false;
        serve(call, &unused, &replied);
    }
}

}  // namespace

// The function-local static makes first-use creation happen once across threads. The default
// process gets 4 threads and id 1, since nextProcess starts at 1; its pool is not started here.
Driver& driver() {
    static Driver* d = [] {
        auto* nd = new Driver;  // lives to the end of the process: pool threads use it
        nd->defaultProcess = newProcessLocked(*nd, "default", 4);
        return nd;
    }();
    return *d;
}

Process* current() { return tCurrent ? tCurrent : driver().defaultProcess.get(); }

// Work posted before startPool just accumulates; the notify happens outside the lock and wakes one
// waiting pool thread.
bool Process::post(std::function<void()> w) {
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (dead) return false;
        work.push_back(std::move(w));
    }
    cv.notify_one();
    return true;
}

// The entry in `served` is what lets kill() fail the call with DEAD_OBJECT whether it is queued or
// running; complete() removes it.
bool Process::postCall(const std::shared_ptr<Call>& call) {
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (dead) return false;
        served[call.get()] = call;
        work.push_back([call] { serveTwoWay(call); });
    }
    cv.notify_one();
    return true;
}

// A second call does nothing, and a dead process never gets threads. Each thread runs loop() on
// this process.
void Process::startPool() {
    std::lock_guard<std::mutex> guard(queueLock);
    if (poolStarted || dead) return;
    poolStarted = true;
    for (size_t i = 0; i < maxThreads; ++i) threads.emplace_back([this] { loop(); });
}

// The wait checks `dead` first, so a killed process exits even with work queued. `running` and the
// idle notifications are what waitForIdle waits on.
void Process::loop() {
    tCurrent = this;
    std::unique_lock<std::mutex> lk(queueLock);
    for (;;) {
        cv.wait(lk, [&] { return dead || !work.empty(); });
        if (dead) break;
        std::function<void()> w = std::move(work.front());
        work.pop_front();
        ++running;
        lk.unlock();
        w();
        w = nullptr;  // releases what the work held, outside the lock
        lk.lock();
        if (--running == 0 && work.empty()) idle.notify_all();
    }
    idle.notify_all();
}

status_t exportBinder(const sp<IBinder>& binder, uint64_t* id) {
    *id = 0;
    if (binder == nullptr) return OK;
    // Node ids start at 1 because 0 stands for a null binder. A local binder gets its node the
    // first time it is sent; the driver table keeps it only weakly, and a node made after its
    // owner died starts dead.
    if (BHwBinder* local = binder->localBinder()) {
        Driver& d = driver();
        std::lock_guard<std::mutex> guard(d.lock);
        std::shared_ptr<Node>& node = BinderAccess::node(local);
        if (!node) {
            node = std::make_shared<Node>();
            node->id = d.nextNode++;
            node->owner = BinderAccess::owner(local);
            node->local = local;
            node->dead = node->owner->dead.load();
            d.nodes[node->id] = node;
        }
        *id = node->id;
        return OK;
    }
    // A proxy carries the node id of the binder it stands for, so sending a proxy on names the
    // owner's binder.
    if (BpHwBinder* remote = binder->remoteBinder()) {
        *id = remote->nodeId();
        return OK;
    }
    return android::BAD_VALUE;  // a binder the driver does not know how to send
}

// Id 0 yields a null binder. An unknown or expired id gives BAD_VALUE; in the owning process the
// result is the local binder itself, elsewhere a proxy.
status_t importBinder(uint64_t id, sp<IBinder>* out) {
    out->clear();
    if (id == 0) return OK;
    Driver& d = driver();
    Process* into = current();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = d.nodes.find(id);
    std::shared_ptr<Node> node = it == d.nodes.end() ? nullptr : it->second.lock();
    if (!node) return android::BAD_VALUE;
    if (node->owner == into) {
        sp<BHwBinder> local = node->local.promote();
        if (local == nullptr) return android::BAD_VALUE;
        *out = local;
        return OK;
    }
    // One slot per node in the handle table: its live proxy, else a new one put there.
    wp<BpHwBinder>& slot = into->handles[id];
    sp<BpHwBinder> proxy = slot.promote();
    if (proxy == nullptr) {
        // newProxy counts the remote reference; the first one pins the local binder through
        // `hold`.
        proxy = BinderAccess::newProxy(node, into->self.lock());
        slot = proxy;
    }
    *out = proxy;
    return OK;
}

status_t transactRemote(const std::shared_ptr<Node>& node, uint32_t code, const Parcel& data,
                        Parcel* reply, uint32_t flags) {
    // `dead` is atomic, so this early check needs no lock.
    if (node->dead) return DEAD_OBJECT;
    auto call = std::make_shared<Call>();  // released, if last, outside every lock
    call->node = node;
    // The target is promoted before queueing, so the binder stays alive while the call waits.
    call->target = node->local.promote();
    if (call->target == nullptr) return DEAD_OBJECT;
    call->code = code;
    call->flags = flags;
    status_t st = flattenForTransfer(data, &call->data);
    if (st != OK) return st;

    if (flags & IBinder::FLAG_ONEWAY) {
        std::lock_guard<std::mutex> guard(driver().lock);
        // Checked again under the driver lock, because kill() may have run since the first check.
        if (node->dead) return DEAD_OBJECT;
        node->oneway.push_back(call);
        if (!node->onewayActive) {
            node->onewayActive = true;
            // If the owner is dead, the push is undone so the queue holds only calls that can
            // still run. OK means queued, not served.
            if (!node->owner->post([node] { runOneway(node); })) {
                node->onewayActive = false;
                node->oneway.pop_back();
                return DEAD_OBJECT;
            }
        }
        return OK;
    }

    // The wait has no timeout. It ends with the served reply, an error from serve, or DEAD_OBJECT
    // from kill().
    if (!node->owner->postCall(call)) return DEAD_OBJECT;
    FlatParcel replyFlat;
    {
        std::unique_lock<std::mutex> lk(call->lock);
        call->cv.wait(lk, [&] { return call->done; });
        st = call->status;
        replyFlat = std::move(call->reply);
    }
    if (st != OK) return st;
    // Without a reply parcel the received reply is dropped.
    if (reply) return reply->unflatten(std::move(replyFlat));
    return OK;
}

// A same-process call runs on the calling thread, even when one-way, but still goes through
// flatten, descriptor duplication and unflatten, so the stub sees copies as it would across
// processes.
status_t transactLocal(BHwBinder* binder, uint32_t code, const Parcel& data, Parcel* reply,
                       uint32_t flags) {
    FlatParcel msg;
    status_t st = flattenForTransfer(data, &msg);
    if (st != OK) return st;
    Parcel in;
    st = in.unflatten(std::move(msg));
    if (st != OK) return st;
    const bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
    bool replied = false;
    status_t replyStatus = OK;
    auto deliver = [&](Parcel& r) {
        FlatParcel flat;
        status_t fs = flattenForTransfer(r, &flat);
        if (fs == OK && reply) fs = reply->unflatten(std::move(flat));
        return fs;
    };
    Parcel out;
    status_t result = BinderAccess::onTransact(binder, code, in, &out, flags, [&](Parcel& r) {
        if (oneway || replied) return;
        replied = true;
        replyStatus = deliver(r);
    });
    // A reply sent through the callback takes precedence over what the stub left in `out`.
    if (replied) return replyStatus;
    if (!oneway && result == OK) return deliver(out);
    return result;
}

status_t BinderAccess::onTransact(BHwBinder* b, uint32_t code, const Parcel& data, Parcel* reply,
                                  uint32_t flags, android::hardware::TransactCallback cb) {
    return b->onTransact(code, data, reply, flags, std::move(cb));
}

sp<android::hardware::ProcessState> BinderAccess::newProcessState(Process* p) {
    return new android::hardware::ProcessState(p);
}

BpHwBinder* BinderAccess::newProxy(std::shared_ptr<Node> node, const ProcessPtr& process) {
    // The driver lock is held: count the new remote reference.
    if (node->remoteRefs++ == 0) node->hold = node->local.promote();
    return new BpHwBinder(std::move(node), process);
}

// --- public API

ProcessPtr createProcess(const std::string& name, size_t maxThreads) {
    Driver& d = driver();
    std::lock_guard<std::mutex> guard(d.lock);
    return newProcessLocked(d, name, maxThreads);
}

ProcessPtr currentProcess() { return current()->self.lock(); }
ProcessPtr defaultProcess() { return driver().defaultProcess; }

std::string processName(const ProcessPtr& p) { return p ? p->name : std::string(); }

bool isDead(const ProcessPtr& p) { return p && p->dead; }

void startPool(const ProcessPtr& p) { p->startPool(); }

bool isPoolStarted(const ProcessPtr& p) {
    std::lock_guard<std::mutex> guard(p->queueLock);
    return p->poolStarted;
}

// Taking the driver lock and then the queue lock follows the declared lock order. Returning when
// already dead makes kill() idempotent, so listeners run once.
void kill(const ProcessPtr& p) {
    if (!p) return;
    Driver& d = driver();
    // Everything released by the kill is destroyed after the locks are dropped.
    std::vector<std::deque<std::shared_ptr<Call>>> oneways;
    std::vector<sp<BHwBinder>> holds;
    std::deque<std::function<void()>> dropped;
    std::map<Call*, std::shared_ptr<Call>> served;
    std::map<uint64_t, wp<BpHwBinder>> handles;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        {
            std::lock_guard<std::mutex> queue(p->queueLock);
            if (p->dead) return;
            p->dead = true;  // nothing is queued here from now on
            served = std::move(p->served);
            p->served.clear();
            dropped = std::move(p->work);
            p->work.clear();
        }
        p->cv.notify_all();
        p->idle.notify_all();
        handles = std::move(p->handles);
        p->handles.clear();
        // Node entries whose node has expired are pruned during this walk.
        for (auto it = d.nodes.begin(); it != d.nodes.end();) {
            std::shared_ptr<Node> node = it->second.lock();
            if (!node) {
                it = d.nodes.erase(it);
                continue;
            }
            ++it;
            if (node->owner != p.get()) continue;
            node->dead = true;
            oneways.push_back(std::move(node->oneway));
            node->oneway.clear();
            holds.push_back(std::move(node->hold));
            for (const Node::Link& link : node->links) {
                wp<IBinder::DeathRecipient> recipient = link.recipient;
                wp<IBinder> who = link.who;
                // A notice posted to a dead linker is not queued and so never runs.
                link.linker->post([recipient, who] {
                    sp<IBinder::DeathRecipient> r = recipient.promote();
                    if (r != nullptr) r->binderDied(who);
                });
            }
            node->links.clear();
        }
    }
    // These calls were moved out of p->served, so complete() finds no entry left to erase.
    for (auto& kv : served) complete(kv.second, DEAD_OBJECT, nullptr);
    std::vector<std::function<void(const ProcessPtr&)>> listeners;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        // Listeners are copied under the lock and run without it, so a listener may call
        // addDeathListener.
        listeners = d.deathListeners;
    }
    for (auto& l : listeners) l(p);
}

void shutdown(const ProcessPtr& p) {
    if (!p) return;
    kill(p);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(p->queueLock);
        threads = std::move(p->threads);
        p->threads.clear();
    }
    for (auto& t : threads) {
        // A pool thread cannot join itself, so it is detached and left to return from loop() on
        // its own.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

void waitForIdle(const ProcessPtr& p) {
    std::unique_lock<std::mutex> lk(p->queueLock);
    // A pool that never started counts as idle even with work queued, since nothing would run it:
    // three queued items and no pool return at once.
    p->idle.wait(lk, [&] { return p->running == 0 && (p->work.empty() || !p->poolStarted || p->dead); });
}

// Only a raw pointer is kept; that holds up because processes are never freed. Nested scopes
// restore in reverse order.
ProcessScope::ProcessScope(const ProcessPtr& p) : saved_(tCurrent) { tCurrent = p.get(); }
ProcessScope::~ProcessScope() { tCurrent = saved_; }

android::sp<IBinder> transferBinder(const android::sp<IBinder>& binder, const ProcessPtr& to) {
    uint64_t id = 0;
    // The binder is exported as the calling thread's process sees it, then imported as `to`.
    if (binder == nullptr || exportBinder(binder, &id) != OK) return nullptr;
    ProcessScope scope(to);
    sp<IBinder> out;
    if (importBinder(id, &out) != OK) return nullptr;
    return out;
}

ProcessPtr ownerOf(const android::sp<IBinder>& binder) {
    if (binder == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(driver().lock);
    std::shared_ptr<Node> node;
    if (BHwBinder* local = binder->localBinder()) {
        node = BinderAccess::node(local);
        // A local binder that was never sent has no node yet, so its owner field answers.
        if (!node) return BinderAccess::owner(local)->self.lock();
    } else if (BpHwBinder* remote = binder->remoteBinder()) {
        node = BinderAccess::proxyNode(remote);
    }
    // A binder that is neither local nor a proxy has no owner here and gives null.
    return node ? node->owner->self.lock() : nullptr;
}

void addDeathListener(std::function<void(const ProcessPtr&)> listener) {
    std::lock_guard<std::mutex> guard(driver().lock);
    driver().deathListeners.push_back(std::move(listener));
}

size_t liveNodeCount() {
    std::lock_guard<std::mutex> guard(driver().lock);
    size_t n = 0;
    for (const auto& kv : driver().nodes) {
        auto node = kv.second.lock();
        // A node counts while its table entry is alive and its local binder has not been
        // destroyed.
        if (node && !node->localGone) ++n;
    }
    return n;
}

}  // namespace sim
}  // namespace hostplatform
