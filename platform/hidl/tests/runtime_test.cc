// The HIDL runtime: value types, statuses, task runners, maps, the checks on received
// strings and vectors, and the host service managers.
#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/ConcurrentMap.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hidl/Status.h>
#include <hidl/TaskRunner.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/Processes.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

using android::OK;
using android::sp;
using android::status_t;
using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::Status;
using android::hardware::details::TaskRunner;
using android::hidl::base::V1_0::IBase;
using android::hidl::manager::V1_0::IServiceManager;
using android::hidl::manager::V1_0::IServiceNotification;
using hostplatform::testing::SimProcess;

namespace {

// Copies of hidl_string and hidl_vec get storage of their own, so changing the source afterwards
// leaves the copy as it was.
TEST(HidlTypes, StringsAndVectorsCopyDeeply) {
    hidl_string a("hello");
    hidl_string b = a;
    // Different character pointers show that the copy did not share the source's buffer.
    EXPECT_NE(a.c_str(), b.c_str());
    a = "other";
    EXPECT_EQ(std::string(b), "hello");
    EXPECT_EQ(hidl_string().size(), 0u);
    // A string built from a null pointer still yields a readable empty C string, not a null
    // pointer.
    EXPECT_STREQ(hidl_string(nullptr).c_str(), "");

    hidl_vec<hidl_string> v{"x", "yz"};
    hidl_vec<hidl_string> w = v;
    EXPECT_NE(v.data(), w.data());
    v[0] = "changed";
    EXPECT_EQ(std::string(w[0]), "x");
    hidl_vec<int32_t> empty;
    // A vector with no elements exposes a null data pointer. This holds whether it was never
    // filled or, as below, was shrunk from three elements to none.
    EXPECT_EQ(empty.data(), nullptr);
    hidl_vec<int32_t> resized(3);
    resized.resize(0);
    EXPECT_EQ(resized.data(), nullptr);

    // This is a handle with zero descriptors and one int. The test deletes h itself at the end,
    // because `shared` and `copy` only refer to it.
    native_handle_t* h = native_handle_create(0, 1);
    hidl_handle shared(h);
    hidl_handle copy = shared;
    EXPECT_EQ(copy.getNativeHandle(), h);  // not owned: shared as it is
    hidl_handle owner;
    // Passing true hands the clone to `owner`. Copying `owner` must then clone again rather than
    // share the same handle.
    owner.setTo(native_handle_clone(h), true);
    hidl_handle ownerCopy = owner;
    EXPECT_NE(ownerCopy.getNativeHandle(), owner.getNativeHandle());  // an owned one is cloned
    native_handle_delete(h);
}

// A binder transport error is wrapped as EX_TRANSACTION_FAILED and keeps its status_t as the
// transaction error. An exception code built directly carries OK as its transaction error, and its
// message appears in the description.
TEST(Status, TransportErrorsAndDescriptions) {
    Status dead = Status::fromStatusT(android::DEAD_OBJECT);
    EXPECT_EQ(dead.exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(dead.transactionError(), android::DEAD_OBJECT);
    // The description names the exception and then quotes the error name, followed by ": " and an
    // empty message.
    EXPECT_EQ(dead.description(), "Status(EX_TRANSACTION_FAILED): 'DEAD_OBJECT: '");
    // A Return<void> built from that status reports a dead object.
    EXPECT_TRUE(Return<void>(dead).isDeadObject());
    EXPECT_TRUE(Status::fromStatusT(OK).isOk());
    Status arg = Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "Null synchronous callback passed.");
    EXPECT_EQ(arg.description(), "Status(EX_ILLEGAL_ARGUMENT): 'Null synchronous callback passed.'");
    EXPECT_EQ(arg.transactionError(), OK);
}

TEST(Status, TravelsInAParcel) {
    // Three statuses are each written, read back into a fresh Status and compared by description:
    // ok, an exception with a message, and a transport error. The description covers the code, the
    // error and the message together.
    for (const Status& s : {Status::ok(), Status::fromExceptionCode(Status::EX_NULL_POINTER, "null"),
                            Status::fromStatusT(android::DEAD_OBJECT)}) {
        Parcel p;
        ASSERT_EQ(android::hardware::writeToParcel(s, &p), OK);
        Status back;
        ASSERT_EQ(android::hardware::readFromParcel(&back, p), OK);
        EXPECT_EQ(back.description(), s.description());
    }
}

TEST(Status, AnUncheckedFailureIsDroppedButAssertOkEndsTheProcess) {
    // The threadsafe style re-runs the test binary for each death statement instead of forking the
    // current process. This matters when other threads may already be running in the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    { Return<void> failed = Status::fromStatusT(android::DEAD_OBJECT); }  // destroyed unread: fine
    { Return<int> failed = Status::fromStatusT(android::DEAD_OBJECT); EXPECT_EQ(failed.withDefault(7), 7); }
    // Calling assertOk on a failed Return ends the process, and the death message must name the
    // error.
    EXPECT_DEATH(Return<void>(Status::fromStatusT(android::DEAD_OBJECT)).assertOk(), "DEAD_OBJECT");
    // Converting a failed Return<int> to its value also ends the process, with BAD_VALUE in the
    // message. The block above avoided this by asking withDefault, which gave 7.
    EXPECT_DEATH(int value = Return<int>(Status::fromStatusT(android::BAD_VALUE)); (void)value, "BAD_VALUE");
}

// --- task runners

TEST(TaskRunner, RunsTasksInOrderOnOneOtherThread) {
    TaskRunner runner;
    // The limit of 10 is above the five pushes, so every push must be accepted.
    runner.start(10);
    std::mutex lock;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        // `i` is captured by value, so each task records its own index. The vector and the set are
        // guarded because they are written on the worker and read here.
        ASSERT_TRUE(runner.push([&, i] {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
    }
    // Waits for the worker to finish all five tasks before the results are read without the lock.
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // A single thread id shows that one worker ran every task. The next check shows that this
    // worker was not the test thread.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(TaskRunner, RefusesWhileTheLimitWaits) {
    TaskRunner runner;
    // The limit counts tasks waiting in the queue, not the task the worker is running.
    runner.start(2);
    std::promise<void> entered, release;
    std::shared_future<void> gate = release.get_future().share();
    // The first task signals once the worker has taken it and then blocks on the gate. This keeps
    // the worker busy, so the later pushes stay queued.
    ASSERT_TRUE(runner.push([&] {
        entered.set_value();
        gate.wait();
    }));
    entered.get_future().wait();  // taken by the worker: no longer waiting
    std::atomic<int> ran{0};
    // Two waiting tasks reach the limit of 2 while the first task is still running.
    EXPECT_TRUE(runner.push([&] { ++ran; }));
    EXPECT_TRUE(runner.push([&] { ++ran; }));
    // A third waiting task would pass the limit, so push refuses it and the task is dropped. `ran`
    // ends at 2, not 102, which shows it never ran.
    EXPECT_FALSE(runner.push([&] { ran += 100; }));
    // Opening the gate lets the blocked task return, and the worker then runs the two queued
    // tasks.
    release.set_value();
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(runner.push([&] { ++ran; }));  // room again
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_EQ(ran, 3);
}

TEST(TaskRunner, DrainsAfterDestruction) {
    std::atomic<int> ran{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    {
        TaskRunner runner;
        // A limit of 200 leaves room for the blocking task plus 100 counters, even if the worker
        // has not yet taken the first task.
        runner.start(200);
        ASSERT_TRUE(runner.push([gate] { gate.wait(); }));
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(runner.push([&] { ++ran; }));
    }
    // The runner was destroyed while its first task still blocked. Opening the gate now shows that
    // the worker outlives the runner and still runs all 100 accepted tasks.
    release.set_value();
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_EQ(ran, 100);
}

// --- maps

TEST(ConcurrentMap, EraseIfEqualAndJournal) {
    android::hardware::ConcurrentMap<std::string, int> map;
    // With journaling on, each change is recorded as an op letter plus its key, and takeJournal
    // returns the records.
    map.setJournaling(true);
    map.set("a", 1);
    EXPECT_EQ(map.get("a", 0), 1);
    // A missing key returns the default passed in, here 9.
    EXPECT_EQ(map.get("b", 9), 9);
    // eraseIfEqual removes the entry only when the stored value matches. "a" holds 1, so asking
    // with 2 removes nothing and returns 0, while asking with 1 removes one entry.
    EXPECT_EQ(map.eraseIfEqual("a", 2), 0u);
    EXPECT_EQ(map.eraseIfEqual("a", 1), 1u);
    map.set("b", 3);
    map.erase("b");
    auto journal = map.takeJournal();
    std::string ops;
    for (const auto& e : journal) ops += std::string(1, e.op) + e.key + " ";
    // Only successful changes are journaled. The gets and the non-matching eraseIfEqual left no
    // record, and the matching eraseIfEqual is logged as a plain erase, "ea".
    EXPECT_EQ(ops, "sa ea sb eb ");
}

// --- received strings and vectors

struct Embedded {
    // Besides labelling the case, the name chooses the reader in the loop below, depending on
    // whether it contains "string".
    const char* name;
    std::function<void(Parcel&)> write;  // a string object or a vector object and its child
    // The status that readEmbeddedFromParcel must return for this case.
    status_t expected;
};

template <typename T>
void writeObject(Parcel& p, const T& object, const void* child, size_t childLength) {
    // Writes the object as a top-level buffer, then the child as an embedded buffer whose pointer
    // sits at offset 0 of the object. A null child with length 0 becomes a null buffer.
    size_t h;
    p.writeBuffer(&object, sizeof object, &h);
    p.writeEmbeddedBuffer(child, childLength, nullptr, h, 0);
}

// hidl_string and hidl_vec objects with any size field, for the checks on reception.
template <typename T>
T withSize(uint32_t size) {
    T object;
    uint8_t* raw = reinterpret_cast<uint8_t*>(&object);
    // Writes `size` as 4 bytes at offset 8 of an otherwise default object, so the size can
    // disagree with the child. Both types are taken to keep their count at that offset.
    memcpy(raw + 8, &size, 4);
    return object;
}

TEST(Received, StringsAndVectorsAreChecked) {
    // For strings, the child must hold `size` characters plus a NUL. Size 2 with "ab" (3 bytes)
    // passes. Size 5 is longer than the 3-byte child. Size 2 with "abc" has 'c' where the NUL
    // belongs. Size 0 with no child buffer gives UNEXPECTED_NULL.
    const std::vector<Embedded> cases = {
        {"string", [](Parcel& p) { writeObject(p, withSize<hidl_string>(2), "ab", 3); }, OK},
        {"string longer than its child", [](Parcel& p) { writeObject(p, withSize<hidl_string>(5), "ab", 3); },
         android::BAD_VALUE},
        {"string without its NUL", [](Parcel& p) { writeObject(p, withSize<hidl_string>(2), "abc", 3); },
         android::BAD_VALUE},
        {"string without characters", [](Parcel& p) { writeObject(p, withSize<hidl_string>(0), nullptr, 0); },
         android::UNEXPECTED_NULL},
        {"vector", [](Parcel& p) {
             int32_t e[3] = {1, 2, 3};
             // Three int32 values, 12 bytes, match a count of 3.
             writeObject(p, withSize<hidl_vec<int32_t>>(3), e, sizeof e);
         }, OK},
        {"empty vector without storage", [](Parcel& p) { writeObject(p, withSize<hidl_vec<int32_t>>(0), nullptr, 0); },
         OK},
        {"vector count beyond its child", [](Parcel& p) {
             int32_t e[1] = {1};
             // 0x40000001 elements of 4 bytes make 0x100000004 bytes, against a 4-byte child. Cut
             // to 32 bits the product would be 4, and the case expects the count to be refused all
             // the same.
             writeObject(p, withSize<hidl_vec<int32_t>>(0x40000001u), e, sizeof e);
         }, android::BAD_VALUE},
        {"vector of 3 without storage", [](Parcel& p) { writeObject(p, withSize<hidl_vec<int32_t>>(3), nullptr, 0); },
         android::BAD_VALUE},
    };
    for (const Embedded& c : cases) {
        SCOPED_TRACE(c.name);
        Parcel out;
        c.write(out);
        android::hardware::FlatParcel flat;
        // The message goes through the flattened form and back, so the reader gets a received
        // parcel rather than the writer's own items.
        ASSERT_EQ(out.flatten(&flat), OK);
        Parcel in;
        ASSERT_EQ(in.unflatten(std::move(flat)), OK);
        size_t h, child;
        const void* object;
        if (std::string(c.name).find("string") != std::string::npos) {
            // The object must come as a top-level buffer of exactly sizeof(hidl_string) bytes.
            // readEmbeddedFromParcel then checks the characters and attaches them at offset 0.
            ASSERT_EQ(in.readBuffer(sizeof(hidl_string), &h, &object), OK);
            const auto& s = *static_cast<const hidl_string*>(object);
            status_t st = android::hardware::readEmbeddedFromParcel(s, in, h, 0);
            EXPECT_EQ(st, c.expected);
            if (st == OK) {
                // Reading through `s` works because a successful embedded read pointed the
                // object's character pointer at the received child.
                EXPECT_EQ(std::string(s), "ab");
            }
        } else {
            ASSERT_EQ(in.readBuffer(sizeof(hidl_vec<int32_t>), &h, &object), OK);
            const auto& v = *static_cast<const hidl_vec<int32_t>*>(object);
            // On success, `child` receives the handle of the element buffer.
            status_t st = android::hardware::readEmbeddedFromParcel(v, in, h, 0, &child);
            EXPECT_EQ(st, c.expected);
            // The element check needs three elements, so the empty-vector case passes without
            // indexing anything.
            if (st == OK && v.size() == 3) {
                EXPECT_EQ(v[2], 3);
            }
        }
    }
}

// The base interface's stubs and proxies take a parcel only as its method lays it out:
// anything past the items they read (a number, or an embedded buffer over a string's
// length) fails the call with BAD_VALUE before the implementation or the caller's
// callback sees any of it.
TEST(Received, BaseStubsAndProxiesTakeNothingPastTheirItems) {
    namespace base = android::hidl::base::V1_0;
    struct Plain : public IBase {
        Return<void> ping() override {
            // The call count lets the test show that no refused parcel reached the implementation.
            ++pings;
            return android::hardware::Void();
        }
        int pings = 0;
    };
    sp<Plain> impl = new Plain;
    sp<base::BnHwBase> stub = new base::BnHwBase(impl);
    // A snapshot of the sysprop change count. It must be unchanged after the refused
    // notifySyspropsChanged.
    const uint64_t sysprops = hostplatform::testing::syspropChangeCount();
    // Writes a valid string with its characters, then a stray 8-byte child at offset 8 of the
    // string object, which no string reader asks for.
    const auto withExtra = [](Parcel& p) {
        const uint64_t bytes = 0x0123456789abcdefull;
        hidl_string s("ab");
        size_t h;
        p.writeBuffer(&s, sizeof s, &h);
        android::hardware::writeEmbeddedToParcel(s, &p, h, 0);
        p.writeEmbeddedBuffer(&bytes, sizeof bytes, nullptr, h, 8);
    };
    struct Served {
        const char* name;
        status_t (*serve)(base::BnHwBase*, const Parcel&, Parcel*, android::hardware::TransactCallback);
        std::function<void(Parcel&)> extra;
    };
    // Each entry feeds a stub entry point the interface token, then that method's own arguments if
    // it has any, then something more.
    const std::vector<Served> stubCases = {
        {"ping, a number", &base::BnHwBase::_hidl_ping, [](Parcel& p) { p.writeInt32(0); }},
        {"interfaceChain, a string and a child over its length", &base::BnHwBase::_hidl_interfaceChain, withExtra},
        {"debug, a string and a child over its length", &base::BnHwBase::_hidl_debug,
         [&](Parcel& p) {
             // A null handle and an empty options vector are the arguments debug reads, so only
             // the items from withExtra are surplus.
             p.writeNativeHandleNoDup(nullptr);
             const hidl_vec<hidl_string> none;
             size_t h, child;
             p.writeBuffer(&none, sizeof none, &h);
             android::hardware::writeEmbeddedToParcel(none, &p, h, 0, &child);
             withExtra(p);
         }},
        {"notifySyspropsChanged, a number", &base::BnHwBase::_hidl_notifySyspropsChanged,
         [](Parcel& p) { p.writeInt32(0); }},
    };
    for (const Served& c : stubCases) {
        SCOPED_TRACE(c.name);
        Parcel data, reply;
        data.writeInterfaceToken(IBase::descriptor);
        c.extra(data);
        bool replied = false;
        // Every surplus must fail with BAD_VALUE before the reply callback runs, and nothing may
        // be written to the reply.
        EXPECT_EQ(c.serve(stub.get(), data, &reply, [&](Parcel&) { replied = true; }), android::BAD_VALUE);
        EXPECT_FALSE(replied);
        EXPECT_EQ(reply.itemCount(), 0u);
    }
    EXPECT_EQ(impl->pings, 0);
    EXPECT_EQ(hostplatform::testing::syspropChangeCount(), sysprops);
    Parcel ping, reply;
    ping.writeInterfaceToken(IBase::descriptor);
    // The same stub accepts a ping with just the token and a null callback. This shows that the
    // refusals came from the extra items alone.
    EXPECT_EQ(base::BnHwBase::_hidl_ping(stub.get(), ping, &reply, nullptr), OK);
    EXPECT_EQ(impl->pings, 1);

    // A reply with more than the results.
    sp<hostplatform::testing::RecordingBinder> binder = new hostplatform::testing::RecordingBinder;
    sp<base::BpHwBase> proxy = new base::BpHwBase(binder);
    // Each reply is a well-formed ok status and descriptor string, followed by an embedded buffer
    // hung on the characters buffer, whose handle is h + 1.
    binder->setHandler([&](uint32_t, const Parcel&, Parcel* r) {
        android::hardware::writeToParcel(Status::ok(), r);
        hidl_string d(IBase::descriptor);
        size_t h;
        r->writeBuffer(&d, sizeof d, &h);
        android::hardware::writeEmbeddedToParcel(d, r, h, 0);
        const uint64_t bytes = 0;
        return r->writeEmbeddedBuffer(&bytes, sizeof bytes, nullptr, h + 1, 0);  // over the characters
    });
    bool called = false;
    Return<void> described = proxy->interfaceDescriptor([&](const hidl_string&) { called = true; });
    // The surplus reply surfaces as a BAD_VALUE transaction error, and the caller's callback is
    // never invoked.
    EXPECT_EQ(described.status().transactionError(), android::BAD_VALUE);
    EXPECT_FALSE(called);
    // A ping reply made of an ok status plus a stray int32 is refused the same way.
    binder->setHandler([](uint32_t, const Parcel&, Parcel* r) {
        android::hardware::writeToParcel(Status::ok(), r);
        return r->writeInt32(0);
    });
    EXPECT_EQ(proxy->ping().status().transactionError(), android::BAD_VALUE);
}

// --- service managers

struct Notified : public IServiceNotification {
    // Records each call as "fqName/name" followed by " old" when the service already existed at
    // registration, otherwise " new". The lock guards against calls made from another thread.
    Return<void> onRegistration(const hidl_string& fqName, const hidl_string& name, bool preexisting) override {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(std::string(fqName) + "/" + std::string(name) + (preexisting ? " old" : " new"));
        return android::hardware::Void();
    }
    std::mutex lock;
    std::vector<std::string> seen;
};

TEST(ServiceManager, RegistersByChainAndForgetsTheDead) {
    // run executes the lambda as that simulated process, so which process registers or looks up
    // decides ownership and locality.
    SimProcess server("server"), client("client");
    sp<IServiceManager> sm = android::hardware::defaultServiceManager();
    sp<Notified> notified = new Notified;
    // Registering before any service exists means the later add is reported as "new".
    ASSERT_TRUE(sm->registerForNotifications(IBase::descriptor, "svc", notified).withDefault(false));
    // A service that is not there yet: the waiter returns once it registers.
    auto waiter = std::async(std::launch::async, [] {
        // Blocks until "svc" is added from the server process.
        android::hardware::details::waitForHwService(IBase::descriptor, "svc");
    });
    sp<IBase> impl = new IBase;
    // No stub factory knows a bare IBase: it cannot be registered.
    EXPECT_FALSE(server.run([&] { return sm->add("svc", impl).withDefault(true); }));
    EXPECT_EQ(sm->get(IBase::descriptor, "svc").withDefault(nullptr), nullptr);

    // Maps the IBase descriptor to a factory that wraps an implementation in a BnHwBase stub, so
    // that add can now succeed.
    android::hardware::details::gBnConstructorMap.set(IBase::descriptor, [](void* p) {
        return sp<android::hardware::IBinder>(new android::hidl::base::V1_0::BnHwBase(static_cast<IBase*>(p)));
    });
    EXPECT_TRUE(server.run([&] { return sm->add("svc", impl).withDefault(false); }));
    // Returns once the add above made the service visible.
    waiter.get();
    EXPECT_EQ(notified->seen, std::vector<std::string>{std::string(IBase::descriptor) + "/svc new"});
    // Its own process gets the implementation; another gets a proxy.
    EXPECT_EQ(server.run([&] { return sm->get(IBase::descriptor, "svc").withDefault(nullptr); }).get(), impl.get());
    sp<IBase> remote = client.run([&] { return sm->get(IBase::descriptor, "svc").withDefault(nullptr); });
    ASSERT_NE(remote, nullptr);
    // The client process receives a proxy.
    EXPECT_TRUE(remote->isRemote());
    sp<Notified> late = new Notified;
    sm->registerForNotifications(IBase::descriptor, "svc", late);
    // A listener registered after the service exists is called at once, with "old".
    EXPECT_EQ(late->seen, std::vector<std::string>{std::string(IBase::descriptor) + "/svc old"});

    // Killing the owning process removes its service, so a later get finds nothing.
    server.kill();
    EXPECT_EQ(sm->get(IBase::descriptor, "svc").withDefault(nullptr), nullptr);
    // Removes the global factory entry and the registered services, so later tests start without
    // them.
    android::hardware::details::gBnConstructorMap.erase(IBase::descriptor);
    hostplatform::testing::clearServices();
}

TEST(ServiceManager, TransportsAndReplacement) {
    sp<IServiceManager> sm = android::hardware::defaultServiceManager();
    using Transport = IServiceManager::Transport;
    // With nothing configured, any interface and instance reports HWBINDER.
    EXPECT_EQ(sm->getTransport("a@1.0::IA", "x").withDefault(Transport::EMPTY), Transport::HWBINDER);
    // An entry with an empty instance name covers every instance that has no entry of its own. "x"
    // takes PASSTHROUGH from it, while "y" keeps its own EMPTY.
    hostplatform::testing::setTransport("a@1.0::IA", "", Transport::PASSTHROUGH);
    hostplatform::testing::setTransport("a@1.0::IA", "y", Transport::EMPTY);
    EXPECT_EQ(sm->getTransport("a@1.0::IA", "x").withDefault(Transport::EMPTY), Transport::PASSTHROUGH);
    EXPECT_EQ(sm->getTransport("a@1.0::IA", "y").withDefault(Transport::HWBINDER), Transport::EMPTY);
    // Drops both entries, so later tests see the default again.
    hostplatform::testing::clearTransports();

    sp<IBase> impl = new IBase;
    hostplatform::testing::registerPassthroughService("a@1.0::IA", "x", impl);
    // The passthrough manager hands back the registered object itself.
    EXPECT_EQ(android::hardware::getPassthroughServiceManager()->get("a@1.0::IA", "x").withDefault(nullptr).get(),
              impl.get());
    hostplatform::testing::setDefaultServiceManager(nullptr);
    // With the default manager removed, defaultServiceManager returns null.
    EXPECT_EQ(android::hardware::defaultServiceManager(), nullptr);
    android::hardware::details::waitForHwService("a@1.0::IA", "x");  // no manager: returns at once
    hostplatform::testing::restoreServiceManagers();
    // Restoring gives back the same manager object as before.
    EXPECT_EQ(android::hardware::defaultServiceManager(), sm);
    hostplatform::testing::clearServices();
}

}  // namespace
