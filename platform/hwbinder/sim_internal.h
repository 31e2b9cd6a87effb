// Inside of the simulated driver, shared by the libhwbinder sources.
#pragma once

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/sim.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace hostplatform {
namespace sim {

using android::sp;
using android::status_t;
using android::wp;
using android::hardware::BHwBinder;
using android::hardware::BpHwBinder;
using android::hardware::FlatParcel;
using android::hardware::IBinder;
using android::hardware::Parcel;

struct Call;

// One binder known to the driver. Guarded by the driver lock, except `dead`, which is
// also read without it.
struct Node {
    uint64_t id = 0;
    Process* owner = nullptr;
    wp<BHwBinder> local;
    // Held while other processes have proxies, so the binder outlives its last local
    // reference as long as someone can still call it.
    sp<BHwBinder> hold;
    size_t remoteRefs = 0;
    std::atomic<bool> dead{false};  // the owner died
    bool localGone = false;         // the local binder was destroyed
    std::deque<std::shared_ptr<Call>> oneway;
    bool onewayActive = false;

    struct Link {
        wp<IBinder::DeathRecipient> recipient;
        void* cookie;
        Process* linker;
        const BpHwBinder* proxy;
        wp<IBinder> who;
    };
    std::vector<Link> links;
};

// One transaction. A two-way caller waits on `cv` under `lock` for `done`.
struct Call {
    std::shared_ptr<Node> node;
    // The target stays alive while the call is pending, as a driver holds the node of
    // a queued transaction (a one-way caller may let go of its proxy at once).
    sp<BHwBinder> target;
    uint32_t code = 0;
    uint32_t flags = 0;
    FlatParcel data;
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    status_t status = android::OK;
    FlatParcel reply;
};

// Lock order: the driver lock, then a process's queue lock, then a call's lock.
class Process {
public:
    std::string name;
    uint64_t id = 0;
    std::weak_ptr<Process> self;
    sp<android::hardware::ProcessState> state;
    std::atomic<bool> dead{false};
    // Guarded by the driver lock.
    std::map<uint64_t, wp<BpHwBinder>> handles;

    // The pool and its queue, guarded by `queueLock`.
    std::mutex queueLock;
    std::condition_variable cv;
    std::condition_variable idle;
    size_t maxThreads = 4;
    bool poolStarted = false;
    std::deque<std::function<void()>> work;
    size_t running = 0;       // pool threads inside a work item
    std::map<Call*, std::shared_ptr<Call>> served;  // two-way calls queued or running here
    std::vector<std::thread> threads;

    // Queues work for the pool; false (nothing queued) once the process is dead.
    bool post(std::function<void()> w);
    // Queues a two-way call; false once the process is dead.
    bool postCall(const std::shared_ptr<Call>& call);
    void startPool();
    void loop();
};

struct Driver {
    std::mutex lock;
    uint64_t nextNode = 1;
    uint64_t nextProcess = 1;
    std::map<uint64_t, std::weak_ptr<Node>> nodes;
    std::vector<ProcessPtr> processes;  // simulated processes are never freed
    std::vector<std::function<void(const ProcessPtr&)>> deathListeners;
    ProcessPtr defaultProcess;
};

Driver& driver();
Process* current();

// Driver node id of a binder, making a node for a local binder sent the first time.
status_t exportBinder(const sp<IBinder>& binder, uint64_t* id);
// The binder that node `id` is in the calling thread's process.
status_t importBinder(uint64_t id, sp<IBinder>* out);

status_t transactRemote(const std::shared_ptr<Node>& node, uint32_t code, const Parcel& data,
                        Parcel* reply, uint32_t flags);
status_t transactLocal(BHwBinder* binder, uint32_t code, const Parcel& data, Parcel* reply,
                       uint32_t flags);

// Gives the driver access to the protected members it uses.
struct BinderAccess {
    static std::shared_ptr<Node>& node(BHwBinder* b) { return b->mNode; }
    static Process* owner(BHwBinder* b) { return b->mOwner; }
    static status_t onTransact(BHwBinder* b, uint32_t code, const Parcel& data, Parcel* reply,
                               uint32_t flags, android::hardware::TransactCallback cb);
    static BpHwBinder* newProxy(std::shared_ptr<Node> node, const ProcessPtr& process);
    static std::shared_ptr<Node> proxyNode(BpHwBinder* b) { return b->mNode; }
    static sp<android::hardware::ProcessState> newProcessState(Process* p);
};

}  // namespace sim
}  // namespace hostplatform
