// The simulated driver: one-way order, two-way replies, pool concurrency, descriptors,
// identity, lifetimes and death.
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/sim.h>

#include <hostplatform/testing/Processes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using android::DEAD_OBJECT;
using android::OK;
using android::sp;
using android::status_t;
using android::wp;
using android::hardware::BHwBinder;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::ProcessState;
using android::hardware::TransactCallback;
using hostplatform::testing::ProcessScope;
using hostplatform::testing::SimProcess;
namespace sim = hostplatform::sim;

namespace {

// Transaction codes that Service::onTransact dispatches on. Any other code goes to
// BHwBinder::onTransact, which the two-way test shows answering UNKNOWN_TRANSACTION for code 999.
enum : uint32_t { kRecord = 1, kEcho = 2, kBlock = 3, kReplyEarly = 4, kFail = 5, kHandle = 6, kSilent = 7 };

// A local binder whose behaviour depends on the code.
class Service : public BHwBinder {
public:
    // Guards received, threads, blocked and release. Each change is followed by
    // changed.notify_all(), so a test can wait on any of them under this lock.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int32_t> received;
    std::vector<std::string> threads;  // process of the serving thread
    // Number of kBlock calls that have entered the implementation. It is read back into the reply
    // only after release, so concurrent callers all see the final count.
    int blocked = 0;
    // Set once by releaseAll and never reset, so every kBlock or kReplyEarly call waiting now or
    // later returns.
    bool release = false;
    // Atomic because a server thread writes it while the client thread reads it without holding
    // the lock.
    std::atomic<bool> afterReply{false};
    // Live Service objects across all simulated processes; the lifetime test compares it before
    // and after dropping references.
    static std::atomic<int> alive;

    Service() { ++alive; }
    ~Service() override { --alive; }

    // kRecord stores the value and the name of the serving process. kEcho replies with twice the
    // value, so 21 becomes 42. kHandle reports the received descriptor number and its inode.
    // kBlock and kReplyEarly wait for release; kReplyEarly sends its reply first.
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t, TransactCallback cb) override {
        int32_t v = 0;
        switch (code) {
            case kRecord: {
                data.readInt32(&v);
                std::lock_guard<std::mutex> g(lock);
                received.push_back(v);
                threads.push_back(sim::processName(sim::currentProcess()));
                changed.notify_all();
                return OK;
            }
            case kEcho:
                data.readInt32(&v);
                reply->writeInt32(v * 2);
                cb(*reply);
                return OK;
            case kBlock: {
                std::unique_lock<std::mutex> g(lock);
                ++blocked;
                changed.notify_all();
                changed.wait(g, [&] { return release; });
                reply->writeInt32(blocked);
                return OK;  // replied by the driver from what was written
            }
            case kReplyEarly: {
                reply->writeInt32(7);
                cb(*reply);
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return release; });
                afterReply = true;
                return OK;
            }
            case kFail:
                return android::BAD_TYPE;
            case kHandle: {
                const native_handle_t* h = nullptr;
                data.readNullableNativeHandleNoDup(&h);
                struct stat st {};
                // The descriptor as it exists in the serving process. Its inode lets the caller
                // tell a duplicate of its own file from an unrelated descriptor.
                fstat(h->data[0], &st);
                reply->writeInt32(h->data[0]);
                reply->writeUint64(st.st_ino);
                cb(*reply);
                return OK;
            }
            case kSilent:
                return OK;
            default:
                return BHwBinder::onTransact(code, data, reply, 0, cb);
        }
    }

    // Sets the flag under the lock before notifying, so a waiter cannot check the flag and then
    // miss the wakeup.
    void releaseAll() {
        std::lock_guard<std::mutex> g(lock);
        release = true;
        changed.notify_all();
    }
};
std::atomic<int> Service::alive{0};

// A new service of process `owner`.
sp<Service> serviceOf(const SimProcess& owner) {
    // Created inside the owner's run, so the driver counts the service as a local binder of that
    // process.
    return owner.run([] { return sp<Service>(new Service); });
}

// The binder of `local` as seen from `to`.
sp<IBinder> sendTo(const sp<IBinder>& local, const SimProcess& owner, const SimProcess& to) {
    // Runs the transfer as the owner. The result is a proxy in `to`; when `to` is the owner
    // itself, it is the local binder again.
    return owner.run([&] { return sim::transferBinder(local, to); });
}

// A service of process "server" and its binder as seen from process "client".
struct Connected {
    // Declaration order matters: service needs server, and proxy needs the service and both
    // processes, because members are built in this order.
    SimProcess server{"server"}, client{"client"};
    sp<Service> service = serviceOf(server);
    sp<IBinder> proxy = sendTo(service, server, client);
};

// Sends `v` as a single Int32. A one-way call passes a null reply because nothing comes back.
status_t call(const sp<IBinder>& b, uint32_t code, int32_t v, Parcel* reply, uint32_t flags = 0) {
    Parcel data;
    data.writeInt32(v);
    return b->transact(code, data, reply, flags);
}

// 300 one-way calls from one client thread must be served in sending order, on a thread of the
// server process.
TEST(Transport, OneWayCallsArriveInOrderOnTheServersPool) {
    Connected c;
    // A non-null remoteBinder shows the client holds a proxy, not the server's local object.
    ASSERT_NE(c.proxy->remoteBinder(), nullptr);
    c.client.run([&] {
        for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(call(c.proxy, kRecord, i, nullptr, IBinder::FLAG_ONEWAY), OK);
    });
    std::unique_lock<std::mutex> g(c.service->lock);
    // One-way calls return before they are served, so the test waits until all 300 have been
    // recorded.
    c.service->changed.wait(g, [&] { return c.service->received.size() == 300; });
    for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(c.service->received[i], i);
    EXPECT_EQ(c.service->threads.front(), "server");
}

TEST(Transport, TwoWayCallsWaitForTheirReply) {
    Connected c;
    c.client.run([&] {
        Parcel reply;
        ASSERT_EQ(call(c.proxy, kEcho, 21, &reply), OK);
        int32_t v = 0;
        ASSERT_EQ(reply.readInt32(&v), OK);
        EXPECT_EQ(v, 42);
        // A stub that fails without replying hands its status to the caller.
        Parcel none;
        EXPECT_EQ(call(c.proxy, kFail, 0, &none), android::BAD_TYPE);
        // Codes nobody knows.
        EXPECT_EQ(call(c.proxy, 999, 0, &none), android::UNKNOWN_TRANSACTION);
        // A stub that returns OK without sending: its written reply goes back.
        Parcel empty;
        EXPECT_EQ(call(c.proxy, kSilent, 0, &empty), OK);
        EXPECT_EQ(empty.itemCount(), 0u);
    });
}

// kReplyEarly hands back 7 through cb and then blocks. The caller must return while the stub is
// still waiting.
TEST(Transport, AReplyFromInsideTheCallUnblocksTheCaller) {
    Connected c;
    c.client.run([&] {
        Parcel reply;
        ASSERT_EQ(call(c.proxy, kReplyEarly, 0, &reply), OK);
        EXPECT_FALSE(c.service->afterReply);  // the implementation has not returned yet
    });
    // Lets the stub that is still blocked in kReplyEarly finish, so no server thread is left
    // waiting.
    c.service->releaseAll();
}

// Four client threads each issue a kBlock. The wait on blocked == 4 only ends if four calls are
// inside the implementation at once.
TEST(Transport, PoolThreadsServeCallsConcurrently) {
    Connected c;  // the server's pool has 4 threads
    std::vector<std::future<int32_t>> calls;
    for (int i = 0; i < 4; ++i) {
        calls.push_back(std::async(std::launch::async, [&] {
            // Makes this std::async thread act as the client process for the call.
            ProcessScope scope(c.client);
            Parcel reply;
            EXPECT_EQ(call(c.proxy, kBlock, 0, &reply), OK);
            int32_t v = 0;
            reply.readInt32(&v);
            return v;
        }));
    }
    {
        // All four are inside the implementation at once.
        std::unique_lock<std::mutex> g(c.service->lock);
        c.service->changed.wait(g, [&] { return c.service->blocked == 4; });
    }
    c.service->releaseAll();
    // Each reply is 4: blocked is written into the reply only after release, by which time all
    // four calls have incremented it.
    for (auto& f : calls) EXPECT_EQ(f.get(), 4);
}

// Within one process, sending a binder twice yields the same proxy object; another process gets
// its own proxy.
TEST(Transport, BindersKeepTheirIdentityPerProcess) {
    SimProcess server("server"), a("a"), b("b");
    sp<Service> service = serviceOf(server);
    sp<IBinder> inA1 = sendTo(service, server, a);
    sp<IBinder> inA2 = sendTo(service, server, a);
    sp<IBinder> inB = sendTo(service, server, b);
    EXPECT_EQ(inA1.get(), inA2.get());
    EXPECT_NE(inA1.get(), inB.get());
    // Sent back to its own process, the proxy becomes the local binder again.
    EXPECT_EQ(a.run([&] { return sim::transferBinder(inA1, server); }).get(), service.get());
    EXPECT_EQ(sim::ownerOf(inB), server.ptr());
}

// The test's last strong reference to the service is dropped at the end of the inner block. The
// proxy alone keeps the object alive until it is cleared and the server goes idle.
TEST(Transport, TheDriverHoldsABinderWhileOthersHaveProxies) {
    SimProcess server("server"), client("client");
    int before = Service::alive;
    sp<IBinder> proxy;
    {
        sp<Service> service = serviceOf(server);
        proxy = sendTo(service, server, client);
    }
    EXPECT_EQ(Service::alive, before + 1);  // only the client's proxy keeps it
    client.run([&] {
        Parcel reply;
        EXPECT_EQ(call(proxy, kEcho, 1, &reply), OK);
    });
    proxy.clear();
    sim::waitForIdle(server);  // the serving thread may hold the binder a moment longer
    EXPECT_EQ(Service::alive, before);
}

// A memfd is sent through a native handle. The server sees another descriptor number but the same
// inode, which shows a duplicate crossed over.
TEST(Transport, DescriptorsCrossAsDuplicates) {
    Connected c;
    int fd = memfd_create("transport-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat mine {};
    fstat(fd, &mine);
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fd;
    c.client.run([&] {
        Parcel data, reply;
        data.writeNativeHandleNoDup(h);
        ASSERT_EQ(c.proxy->transact(kHandle, data, &reply), OK);
        int32_t theirs = -1;
        uint64_t ino = 0;
        reply.readInt32(&theirs);
        reply.readUint64(&ino);
        EXPECT_NE(theirs, fd);
        EXPECT_EQ(ino, mine.st_ino);
    });
    // The test still owns the original descriptor and the handle, so it closes and deletes them
    // itself.
    close(fd);
    native_handle_delete(h);
}

// Counts binderDied calls and records the process of the calling thread and the binder reported as
// dead.
class Recipient : public IBinder::DeathRecipient {
public:
    void binderDied(const wp<IBinder>& who) override {
        std::lock_guard<std::mutex> g(lock);
        ++deaths;
        process = sim::processName(sim::currentProcess());
        this->who = who;
        changed.notify_all();
    }
    void waitForDeath() {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return deaths > 0; });
    }
    std::mutex lock;
    std::condition_variable changed;
    int deaths = 0;
    std::string process;
    wp<IBinder> who;
};

// Only the recipient still linked at the time of the kill is notified, once. Calls in flight and
// later calls, one-way or not, fail with DEAD_OBJECT.
TEST(Transport, KillFailsCallsAndTellsEachRecipientOnce) {
    Connected c;
    sp<Recipient> linked = new Recipient, unlinked = new Recipient;
    c.client.run([&] {
        // Started so the client has pool threads to deliver death notifications on.
        ProcessState::self()->startThreadPool();
        ASSERT_EQ(c.proxy->linkToDeath(linked, nullptr, 0), OK);
        ASSERT_EQ(c.proxy->linkToDeath(unlinked, nullptr, 0), OK);
        ASSERT_EQ(c.proxy->unlinkToDeath(unlinked, nullptr, 0), OK);
        // A second unlink of the same recipient finds nothing left to remove.
        EXPECT_EQ(c.proxy->unlinkToDeath(unlinked, nullptr, 0), android::NAME_NOT_FOUND);
    });
    // A call in flight when the server dies fails too.
    auto inFlight = std::async(std::launch::async, [&] {
        ProcessScope scope(c.client);
        Parcel reply;
        return call(c.proxy, kBlock, 0, &reply);
    });
    {
        std::unique_lock<std::mutex> g(c.service->lock);
        // Ensures the in-flight call is inside the implementation before the kill, not merely
        // queued.
        c.service->changed.wait(g, [&] { return c.service->blocked == 1; });
    }
    c.server.kill();
    EXPECT_EQ(inFlight.get(), DEAD_OBJECT);
    linked->waitForDeath();
    // The killed server's thread is still blocked in kBlock; releasing it lets that thread return.
    c.service->releaseAll();
    c.client.run([&] {
        Parcel reply;
        EXPECT_EQ(call(c.proxy, kEcho, 1, &reply), DEAD_OBJECT);
        EXPECT_EQ(call(c.proxy, kRecord, 1, nullptr, IBinder::FLAG_ONEWAY), DEAD_OBJECT);
        EXPECT_EQ(c.proxy->linkToDeath(new Recipient, nullptr, 0), DEAD_OBJECT);
    });
    EXPECT_EQ(linked->deaths, 1);
    EXPECT_EQ(linked->process, "client");  // on a pool thread of the linking process
    EXPECT_EQ(linked->who.promote().get(), c.proxy.get());
    EXPECT_EQ(unlinked->deaths, 0);
}

// With the pool not started, a one-way call is still accepted. It is served only after
// startThreadPool runs in the server.
TEST(Transport, WorkWaitsUntilThePoolStarts) {
    SimProcess server("server", 2, /*startPool=*/false), client("client");
    sp<Service> service = serviceOf(server);
    sp<IBinder> proxy = sendTo(service, server, client);
    client.run([&] { ASSERT_EQ(call(proxy, kRecord, 5, nullptr, IBinder::FLAG_ONEWAY), OK); });
    EXPECT_FALSE(sim::isPoolStarted(server));
    server.run([] { ProcessState::self()->startThreadPool(); });
    std::unique_lock<std::mutex> g(service->lock);
    service->changed.wait(g, [&] { return service->received.size() == 1; });
}

}  // namespace
