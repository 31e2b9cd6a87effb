// The expansion machinery on a small table: round trips through the transport, the
// bytes a proxy sends, the checks of a stub, casts, death, passthrough tasks and
// service access.
#include "death_list.h"
#include "test_table.h"

#include <hx/hx.h>
#include <hx/values.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <cutils/trace_recorder.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/TaskRunner.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/HalTraceRecorder.h>
#include <hostplatform/testing/Journal.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/Publish.h>
#include <hostplatform/testing/RecordingRecipient.h>
#include <hostplatform/testing/ScriptedServiceManager.h>
#include <hostplatform/testing/SlotWatch.h>
#include <hostplatform/testing/Sleep.h>
#include <liblog/capture.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <unistd.h>

using android::OK;
using android::sp;
using android::status_t;
using android::wp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::Status;
using android::hardware::Void;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::Journal;
using hostplatform::testing::ProcessScope;
using hostplatform::testing::publish;
using hostplatform::testing::RecordingBinder;
using hostplatform::testing::RecordingRecipient;
using hostplatform::testing::SimProcess;
namespace sim = hostplatform::sim;
namespace V1_0 = hxtest::V1_0;
namespace V1_1 = hxtest::V1_1;

namespace {

// Records each IFooCallback 1.0 method call in its Journal, through the chain macro expanded with
// HX_X_RECORD. The tests read these records as "code name(args)" strings, such as "2 ack(41)".
struct Callback : public V1_0::IFooCallback, public Journal {
    HX_TEST_CHAIN_IFOOCALLBACK_1_0(HX_X_RECORD)
};

// Implements every row of the IFoo 1.1 chain by recording it. TalkingFoo and BlockingFoo call
// through to these methods, so their calls still appear in the journal.
struct Foo : public V1_1::IFoo, public Journal {
    HX_TEST_CHAIN_IFOO_1_1(HX_X_RECORD)
};

// A server that talks back: setCallback asks the callback (a nested two-way call), and
// callMeBack sends it a one-way event.
struct TalkingFoo : public Foo {
    // Records the call first, then calls ack(41) on the callback. Across processes this is a
    // two-way call back into the client while the client's setCallback is still waiting. The null
    // check lets setCallback(nullptr) record "setCallback(null)" without calling anything.
    Return<void> setCallback(const sp<V1_0::IFooCallback>& cb) override {
        Foo::setCallback(cb);
        if (cb != nullptr) cb->ack(41);
        return Void();
    }
    // Records, then sends onEvent(n, "back") to the callback. The test expects this as the
    // callback's second journal entry, after the ack from setCallback.
    Return<void> callMeBack(const sp<V1_0::IFooCallback>& cb, int32_t n) override {
        Foo::callMeBack(cb, n);
        if (cb != nullptr) cb->onEvent(n, "back");
        return Void();
    }
};

// The 1.0 version only.
struct OldFoo : public V1_0::IFoo, public Journal {
    // Has only the 1.0 chain, so the casts to 1.1 in CastsFollowTheChain give null for it, both
    // locally and remotely.
    HX_TEST_CHAIN_IFOO_1_0(HX_X_RECORD)
};

// HX_X_SAMPLE_CALL reads HX_SAMPLE_TARGET while the 1.1 chain expands. It is undefined right
// after, so later expansions of the chain don't pick it up.
#define HX_SAMPLE_TARGET V1_1::IFoo
// Holds one sample call per row of the 1.1 chain. Each entry carries the row's code and name, and
// a call function that invokes the method on a target and writes the argument text it used. The
// tests rebuild the expected journal line from these three pieces.
const std::vector<hx::SampleCall<V1_1::IFoo>> kFooCalls = {HX_TEST_CHAIN_IFOO_1_1(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET

// Every row sent through a client proxy must reach the server implementation once, in call order,
// with the same argument text.
TEST(Hx, EveryRowCrossesProcessesIntact) {
    SimProcess server("server"), client("client");
    sp<Foo> impl = new Foo;
    // publish returns the object as the client process sees it, so it must already be a remote
    // reference.
    sp<IBase> base = publish(impl, server, client);
    ASSERT_TRUE(base->isRemote());
    client.run([&] {
        // With true, castFrom reports a transport failure in the Return instead of quietly giving
        // null; CastsFollowTheChain shows both behaviours.
        sp<V1_1::IFoo> proxy = V1_1::IFoo::castFrom(base, true);
        ASSERT_NE(proxy, nullptr);
        ASSERT_TRUE(proxy->isRemote());
        std::vector<std::string> expected;
        for (const auto& c : kFooCalls) {
            std::string args;
            Return<void> r = c.call(proxy.get(), c.code, &args);
            EXPECT_TRUE(r.isOk()) << c.name << ": " << r.description();
            // Builds the expected line exactly as the journal writes it, for example "2
            // send(...)". A difference in code, name or argument text fails the comparison below.
            expected.push_back(std::to_string(c.code) + " " + c.name + "(" + args + ")");
        }
        EXPECT_EQ(impl->waitFor(expected.size()), expected);
    });
    // The implementation must have run inside the server process, not in the client that made the
    // calls.
    EXPECT_EQ(impl->lastProcess(), "server");
}

// The codes of the transactions that named any pointer slot.
std::set<uint32_t> codesOf(const std::vector<hostplatform::testing::Slot>& slots) {
    // Uses a set, so a transaction that names several slots counts once.
    std::set<uint32_t> codes;
    for (const auto& s : slots) codes.insert(s.code);
    return codes;
}

// No address of the sender reaches the receiver, in a request or in a reply: every
// pointer slot that a child buffer names (the data pointer of a string or vector, at
// any depth) arrives as zero, and the calls still deliver their values. The rows carry
// strings, structures holding strings, vectors of strings and of structures, bytes and
// a nested structure; the reply of interfaceChain a vector of strings.
TEST(Hx, NoSenderAddressCrossesToTheReceiver) {
    SimProcess server("server"), client("client");
    sp<Foo> impl = new Foo;
    sp<hostplatform::testing::SlotWatch> watch;
    // Returns the client's reference, and through watch an observer of every pointer slot named by
    // child buffers in the transactions it sees.
    sp<IBase> base = hostplatform::testing::publishWatched(impl, server, client, &watch);
    std::vector<std::string> expected;
    client.run([&] {
        sp<V1_1::IFoo> proxy = V1_1::IFoo::castFrom(base, true);
        ASSERT_NE(proxy, nullptr);
        for (const auto& c : kFooCalls) {
            std::string args;
            EXPECT_TRUE(c.call(proxy.get(), c.code, &args).isOk()) << c.name;
            expected.push_back(std::to_string(c.code) + " " + c.name + "(" + args + ")");
        }
    });
    EXPECT_EQ(impl->waitFor(expected.size()), expected);
    const std::vector<hostplatform::testing::Slot> slots = watch->slots();
    // nonZero lists each slot that arrived with an address. An empty list means every named slot
    // was zeroed.
    EXPECT_EQ(hostplatform::testing::nonZero(slots), std::vector<std::string>{});
    // No other row names a pointer slot, so a code outside this set would mean a new child buffer
    // appeared on the wire.
    EXPECT_EQ(codesOf(slots), (std::set<uint32_t>{2, 3, 5, 7}));  // send, sendVec, sendBlob, sendNested

    // A reply, read as it arrived.
    namespace base10 = android::hidl::base::V1_0;
    // Transacts by hand instead of through the proxy, so the reply parcel can be inspected before
    // anything decodes it.
    client.run([&] {
        Parcel data, reply;
        // interfaceChain is a base method, so the request carries the IBase descriptor as its
        // token rather than an IFoo one.
        data.writeInterfaceToken(IBase::descriptor);
        sp<IBinder> remote = android::hardware::toBinder<IBase>(base);
        ASSERT_EQ(remote->transact(base10::kCodeInterfaceChain, data, &reply, 0), OK);
        const auto replySlots = hostplatform::testing::namedSlots(reply, base10::kCodeInterfaceChain);
        EXPECT_EQ(hostplatform::testing::nonZero(replySlots), std::vector<std::string>{});
        EXPECT_EQ(replySlots.size(), 4u);  // the vector's elements, and the characters of each of three
        // Read, the reply still gives the chain.
        Status st;
        // The status comes first in the reply and must be read before the vector; reading in any
        // other order would misparse the parcel.
        ASSERT_EQ(android::hardware::readFromParcel(&st, reply), OK);
        ASSERT_TRUE(st.isOk());
        hx::Codec<hidl_vec<hidl_string>>::Reader chain;
        ASSERT_EQ(chain.read(reply), OK);
        // After the status and the vector, the reply must be fully consumed; stray trailing data
        // fails this check.
        EXPECT_EQ(reply.enforceNoDataAvail(), OK);
        EXPECT_EQ(std::vector<std::string>(chain.get().begin(), chain.get().end()),
                  (std::vector<std::string>{"hxtest@1.1::IFoo", "hxtest@1.0::IFoo", IBase::descriptor}));
    });
}

TEST(Hx, CallbacksCrossAsBindersAndCallBack) {
    SimProcess server("server", 2), client("client", 2);
    sp<TalkingFoo> impl = new TalkingFoo;
    sp<IBase> base = publish(impl, server, client);
    client.run([&] {
        sp<V1_1::IFoo> proxy = V1_1::IFoo::castFrom(base, true);
        sp<Callback> cb = new Callback;
        // Two-way, with a nested call back into the client while it waits.
        ASSERT_TRUE(proxy->setCallback(cb).isOk());
        EXPECT_EQ(cb->calls(), std::vector<std::string>{"2 ack(41)"});
        // The server sees the callback as a binder from another process, which its journal prints
        // as "remote".
        EXPECT_EQ(impl->calls().at(0), "1 setCallback(remote)");
        // One-way with a callback: the server's event arrives on the client's pool.
        ASSERT_TRUE(proxy->callMeBack(cb, 9).isOk());
        // callMeBack is one-way and returns before the event arrives, so this waits for the second
        // entry instead of reading the journal at once.
        EXPECT_EQ(cb->waitFor(2).at(1), "1 onEvent(9, \"back\")");
        // The event runs in the client process, where the callback object lives.
        EXPECT_EQ(cb->lastProcess(), "client");
        // The same object keeps one stub while that lives.
        sp<IBinder> s1 = android::hardware::toBinder<V1_0::IFooCallback>(cb);
        sp<IBinder> s2 = android::hardware::toBinder<V1_0::IFooCallback>(cb);
        // Two conversions of the same live object must give the same binder, not a second stub.
        EXPECT_EQ(s1, s2);
        // A null callback travels as null.
        ASSERT_TRUE(proxy->setCallback(nullptr).isOk());
        EXPECT_EQ(impl->calls().back(), "1 setCallback(null)");
    });
}

// The Orphan reports a descriptor that no stub is registered for, so the proxy cannot write it as
// a binder. The call fails with EX_TRANSACTION_FAILED and UNKNOWN_ERROR, and nothing is
// transacted, because the failure happens while writing the request.
TEST(Hx, ALocalCallbackWithoutAFactoryIsNotSent) {
    struct Orphan : public V1_0::IFooCallback, public Journal {
        HX_TEST_CHAIN_IFOOCALLBACK_1_0(HX_X_RECORD)
        Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
            cb("hxtest@1.0::IUnknown");  // a descriptor nobody registered a stub for
            return Void();
        }
    };
    sp<RecordingBinder> binder = new RecordingBinder;
    // Builds the proxy over a RecordingBinder, which keeps each transaction for inspection and has
    // no peer behind it.
    sp<V1_1::IFoo> proxy = new V1_1::BpHwFoo(binder);
    Return<void> r = proxy->setCallback(new Orphan);
    EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(r.status().transactionError(), android::UNKNOWN_ERROR);
    EXPECT_TRUE(binder->transactions().empty());
}

TEST(Hx, ProxyBytesFollowTheRow) {
    sp<RecordingBinder> binder = new RecordingBinder;
    sp<V1_1::IFoo> proxy = new V1_1::BpHwFoo(binder);
    V1_0::Fixed fixed;
    fixed.a = 3;
    fixed.s = "xy";
    hostplatform::testing::HalTraceRecorder trace;
    ASSERT_TRUE(proxy->send(7, "ab", fixed).isOk());
    // Checks the trace: the call opens exactly one client section for send, and balanced()
    // requires every begin to have its end.
    EXPECT_EQ(trace.begun(), std::vector<std::string>{"HIDL::IFoo::send::client"});
    EXPECT_TRUE(trace.balanced());
    auto t = binder->transactions().at(0);
    // send is code 2 and one-way, so flags is 1.
    EXPECT_EQ(t.code, 2u);
    EXPECT_EQ(t.flags, 1u);
    const Parcel& p = *t.data;
    // Expects six items: the token, the int32, the string object with its characters, and the
    // structure with its string.
    ASSERT_EQ(p.itemCount(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.itemAt(0).data), p.itemAt(0).length), "hxtest@1.0::IFoo");
    EXPECT_EQ(p.itemAt(1).kind, Parcel::Kind::I32);
    EXPECT_EQ(p.itemAt(1).value, 7u);
    // The string object, then its characters as its child at offset 0.
    EXPECT_EQ(p.itemAt(2).length, 16u);
    EXPECT_EQ(reinterpret_cast<const hidl_string*>(p.itemAt(2).data)->size(), 2u);
    EXPECT_EQ(p.itemAt(3).parent, 2u);
    EXPECT_EQ(p.itemAt(3).offset, 0u);
    // The character buffer includes the terminating NUL, so "ab" takes 3 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.itemAt(3).data), 3), std::string("ab\0", 3));
    // The structure, then its string at the string's offset.
    EXPECT_EQ(p.itemAt(4).length, sizeof(V1_0::Fixed));
    EXPECT_EQ(p.itemAt(5).parent, 4u);
    // The parent is the structure's buffer, item 4, and 8 is where s lies inside Fixed.
    EXPECT_EQ(p.itemAt(5).offset, 8u);
    EXPECT_EQ(p.itemAt(5).length, 3u);
}

// A request for code `code` of IFoo 1.1 written by hand.
status_t transactLocally(const sp<IBinder>& stub, uint32_t code, uint32_t flags,
                         const std::function<void(Parcel&)>& write, Parcel* reply) {
    // The caller's write lambda fills the whole request, token included. Flags pass through
    // unchanged: 1 makes the transaction one-way, 0 two-way.
    Parcel data;
    write(data);
    return stub->transact(code, data, reply, flags);
}

TEST(Hx, StubsCheckWhatArrives) {
    sp<Foo> impl = new Foo;
    sp<IBinder> stub = android::hardware::toBinder<V1_1::IFoo>(impl);
    // A local implementation converts to a local stub, not a proxy, so transactions below go
    // straight to its dispatch.
    ASSERT_NE(stub->localBinder(), nullptr);
    auto token = [](Parcel& p) { p.writeInterfaceToken("hxtest@1.0::IFoo"); };
    Parcel reply;
    // Wrong token.
    EXPECT_EQ(transactLocally(stub, 6, 1, [](Parcel& p) { p.writeInterfaceToken("hxtest@1.1::IFoo"); }, &reply),
              android::BAD_TYPE);
    // One-way method without the flag; two-way method with it.
    EXPECT_EQ(transactLocally(stub, 6, 0, token, &reply), android::UNKNOWN_ERROR);
    EXPECT_EQ(transactLocally(stub, 1, 1, token, &reply), android::UNKNOWN_ERROR);
    // Arguments missing, or of the wrong kind.
    EXPECT_EQ(transactLocally(stub, 2, 1, token, &reply), android::NOT_ENOUGH_DATA);
    EXPECT_EQ(transactLocally(stub, 2, 1, [&](Parcel& p) { token(p); p.writeInt64(1); }, &reply), android::BAD_VALUE);
    // A string without characters: UNEXPECTED_NULL, answered with EX_NULL_POINTER.
    Parcel nullReply;
    EXPECT_EQ(transactLocally(stub, 1, 0, [&](Parcel& p) { token(p); p.writeInt32(0); }, &nullReply),
              android::BAD_VALUE);
    // A string without characters in a two-way call: UNEXPECTED_NULL, answered with an
    // EX_NULL_POINTER status in the reply.
    sp<Callback> cb = new Callback;
    sp<IBinder> cbStub = android::hardware::toBinder<V1_0::IFooCallback>(cb);
    // Writes a hidl_string whose character buffer is null with length 0. The transaction itself
    // succeeds, but the reply status carries EX_NULL_POINTER and the callback is never called.
    EXPECT_EQ(transactLocally(cbStub, 3, 0,
                              [&](Parcel& p) {
                                  p.writeInterfaceToken("hxtest@1.0::IFooCallback");
                                  hidl_string s("x");
                                  size_t h;
                                  p.writeBuffer(&s, sizeof s, &h);
                                  p.writeEmbeddedBuffer(nullptr, 0, nullptr, h, 0);
                              },
                              &nullReply),
              OK);
    Status st;
    ASSERT_EQ(android::hardware::readFromParcel(&st, nullReply), OK);
    EXPECT_EQ(st.exceptionCode(), Status::EX_NULL_POINTER);
    EXPECT_TRUE(cb->calls().empty());
    // Codes beyond the chain go to the base stub.
    EXPECT_EQ(transactLocally(stub, 9, 1, token, &reply), android::UNKNOWN_TRANSACTION);
    EXPECT_EQ(transactLocally(stub, 0, 0, token, &reply), android::UNKNOWN_TRANSACTION);
    EXPECT_TRUE(impl->calls().empty());
}

TEST(Hx, ReservedCodesDemandTheirFlag) {
    namespace base = android::hidl::base::V1_0;
    struct Case {
        uint32_t code;
        bool oneway;
    };
    const std::vector<Case> cases = {
        {base::kCodeInterfaceChain, false}, {base::kCodeDebug, false},
        {base::kCodeInterfaceDescriptor, false}, {base::kCodeGetHashChain, false},
        {base::kCodeSetHALInstrumentation, true}, {base::kCodeLinkToDeath, false},
        {base::kCodePing, false}, {base::kCodeGetDebugInfo, false},
        {base::kCodeNotifySyspropsChanged, true}, {base::kCodeUnlinkToDeath, false},
    };
    sp<Foo> impl = new Foo;
    sp<IBinder> stub = android::hardware::toBinder<V1_1::IFoo>(impl);
    // The stub must also be a HidlInstrumentor, so the test can count how often instrumentation
    // was configured.
    auto* instrumentor = dynamic_cast<android::hardware::details::HidlInstrumentor*>(stub.get());
    ASSERT_NE(instrumentor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The token, and for debug its arguments.
        auto write = [&](Parcel& p) {
            p.writeInterfaceToken(IBase::descriptor);
            // Only debug takes arguments: a native handle and a vector of strings. Both are
            // written empty, so that call can succeed.
            if (c.code != base::kCodeDebug) return;
            p.writeNativeHandleNoDup(nullptr);
            hidl_vec<hidl_string> none;
            size_t h, child;
            p.writeBuffer(&none, sizeof none, &h);
            android::hardware::writeEmbeddedToParcel(none, &p, h, 0, &child);
        };
        Parcel wrong;
        // With the wrong flag, every reserved code is refused as UNKNOWN_ERROR before it runs.
        EXPECT_EQ(transactLocally(stub, c.code, c.oneway ? 0 : 1, write, &wrong), android::UNKNOWN_ERROR);
        Parcel right;
        EXPECT_EQ(transactLocally(stub, c.code, c.oneway ? 1 : 0, write, &right), OK);
    }
    // Only the correctly flagged setHALInstrumentation reaches configuration; its wrongly flagged
    // twin was refused first. The count is therefore 1.
    EXPECT_EQ(instrumentor->instrumentationConfigureCount(), 1u);
}

TEST(Hx, CastsFollowTheChain) {
    SimProcess server("server"), client("client");
    sp<Foo> impl = new Foo;
    sp<OldFoo> old = new OldFoo;
    // Local objects.
    Return<sp<V1_1::IFoo>> none = V1_1::IFoo::castFrom(sp<IBase>(nullptr), true);
    EXPECT_TRUE(none.isOk());
    EXPECT_EQ(sp<V1_1::IFoo>(none), nullptr);
    EXPECT_EQ(sp<V1_1::IFoo>(V1_1::IFoo::castFrom(sp<IBase>(impl))).get(), impl.get());
    // OldFoo's chain lacks 1.1, so the upward cast gives null. The downward cast of the 1.1
    // implementation to 1.0 gives the same object.
    EXPECT_EQ(sp<V1_1::IFoo>(V1_1::IFoo::castFrom(sp<IBase>(old))), nullptr);
    EXPECT_EQ(sp<V1_0::IFoo>(V1_0::IFoo::castFrom(sp<IBase>(impl))).get(), impl.get());
    // Remote objects.
    sp<IBase> remoteNew = publish(impl, server, client);
    sp<IBase> remoteOld = publish(old, server, client);
    client.run([&] {
        sp<V1_1::IFoo> p = V1_1::IFoo::castFrom(remoteNew, true);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->isRemote());
        // The remote 1.0 object's chain has no 1.1 entry, so the cast fails to null rather than
        // giving a proxy.
        EXPECT_EQ(sp<V1_1::IFoo>(V1_1::IFoo::castFrom(remoteOld, true)), nullptr);
        std::vector<std::string> chain;
        ASSERT_TRUE(p->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                         for (const auto& d : c) chain.push_back(d);
                     }).isOk());
        EXPECT_EQ(chain, (std::vector<std::string>{"hxtest@1.1::IFoo", "hxtest@1.0::IFoo", IBase::descriptor}));
    });
    // Kills the server, so the casts that follow must ask a dead peer for its chain.
    server.kill();
    client.run([&] {
        Return<sp<V1_1::IFoo>> failed = V1_1::IFoo::castFrom(remoteNew, true);
        // With error reporting on, the dead peer shows as a dead-object Return. With it off, the
        // same failure becomes an OK null.
        EXPECT_TRUE(failed.isDeadObject());
        Return<sp<V1_1::IFoo>> quiet = V1_1::IFoo::castFrom(remoteNew, false);
        EXPECT_TRUE(quiet.isOk());
        EXPECT_EQ(sp<V1_1::IFoo>(quiet), nullptr);
    });
}

TEST(Hx, IdentityMethodsReportTheChain) {
    sp<Foo> impl = new Foo;
    std::vector<std::vector<uint8_t>> hashes;
    ASSERT_TRUE(impl->getHashChain([&](const auto& c) {
                        // Copies each hash's 32 bytes, so the hashes can be compared after the
                        // callback returns.
                        for (const auto& h : c) hashes.emplace_back(h.data(), h.data() + 32);
                    }).isOk());
    // Expects one hash per chain entry: 1.1, 1.0 and the base, whose hash must equal IBase::kHash.
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[0][31], 3);
    EXPECT_EQ(hashes[1][31], 2);
    EXPECT_EQ(hashes[2], std::vector<uint8_t>(IBase::kHash, IBase::kHash + 32));
    std::string descriptor;
    impl->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
    EXPECT_EQ(descriptor, "hxtest@1.1::IFoo");
    // An empty callback is refused rather than called.
    for (Return<void> r : {impl->interfaceChain(nullptr), impl->interfaceDescriptor(nullptr),
                           impl->getHashChain(nullptr), impl->getDebugInfo(nullptr)}) {
        EXPECT_EQ(r.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
        EXPECT_EQ(r.status().exceptionMessage(), "Null synchronous callback passed.");
    }
}

TEST(Hx, StubDebugInfoDependsOnDebuggable) {
    sp<Foo> impl = new Foo;
    sp<V1_1::BnHwFoo> stub = new V1_1::BnHwFoo(impl);
    using android::hidl::base::V1_0::DebugInfo;
    DebugInfo info{};
    // When not debuggable, the stub hides its pid (-1) and address (0), but still reports the
    // architecture from the pointer size.
    hostplatform::testing::setDebuggable(false);
    ASSERT_TRUE(stub->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    EXPECT_EQ(info.pid, -1);
    EXPECT_EQ(info.ptr, 0u);
    EXPECT_EQ(info.arch, sizeof(void*) == 4 ? DebugInfo::Architecture::IS_32BIT : DebugInfo::Architecture::IS_64BIT);
    hostplatform::testing::setDebuggable(true);
    ASSERT_TRUE(stub->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    // Resets the setting right after the call, before the checks, so the global stays off for
    // later tests.
    hostplatform::testing::setDebuggable(false);
    EXPECT_EQ(info.pid, getpid());
    // When debuggable, ptr is the address of the stub itself, not of the implementation.
    EXPECT_EQ(info.ptr, reinterpret_cast<uintptr_t>(stub.get()));
    EXPECT_EQ(stub->getDebugInfo(nullptr).status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
}

TEST(Hx, DeathReachesEachLinkedRecipientOnce) {
    SimProcess server("server"), client("client");
    sp<Foo> impl = new Foo;
    sp<IBase> base = publish(impl, server, client);
    sp<RecordingRecipient> linked = new RecordingRecipient, unlinked = new RecordingRecipient;
    // The proxy is made inside the client process, so death notices are delivered there.
    sp<V1_1::IFoo> proxy = client.run([&] { return sp<V1_1::IFoo>(V1_1::IFoo::castFrom(base, true)); });
    client.run([&] {
        EXPECT_TRUE(proxy->linkToDeath(linked, 77).withDefault(false));
        EXPECT_TRUE(proxy->linkToDeath(unlinked, 78).withDefault(false));
        // Unlinking the second recipient must stop it from ever hearing about the death; the first
        // stays linked with cookie 77.
        EXPECT_TRUE(proxy->unlinkToDeath(unlinked).withDefault(false));
        // A null recipient links, and is never told.
        EXPECT_TRUE(proxy->linkToDeath(nullptr, 79).withDefault(false));
    });
    server.kill();
    // Waits for the first notice, then lets the client go idle, so any extra or duplicate notice
    // would land before the checks below.
    linked->waitForOne();
    sim::waitForIdle(client);
    EXPECT_EQ(linked->cookies, std::vector<uint64_t>{77});
    // The notice names the proxy, seen as IBase, as the object that died.
    EXPECT_EQ(linked->who.promote().get(), static_cast<IBase*>(proxy.get()));
    EXPECT_EQ(linked->process, "client");
    EXPECT_TRUE(unlinked->cookies.empty());
    client.run([&] {
        // After the death, a call on the same proxy fails as a dead object with
        // EX_TRANSACTION_FAILED.
        Return<void> r = proxy->noArgs();
        EXPECT_TRUE(r.isDeadObject());
        EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    });
}

TEST(Hx, ALinkedProxyDoesNotKeepItselfOrThePeerAlive) {
    SimProcess server("server"), client("client");
    sp<RecordingRecipient> recipient = new RecordingRecipient;
    wp<IBase> weakProxy;
    wp<Foo> weakImpl;
    {
        sp<Foo> impl = new Foo;
        weakImpl = impl;
        sp<IBase> base = publish(impl, server, client);
        sp<V1_1::IFoo> proxy = client.run([&] { return sp<V1_1::IFoo>(V1_1::IFoo::castFrom(base, true)); });
        client.run([&] { EXPECT_TRUE(proxy->linkToDeath(recipient, 1).withDefault(false)); });
        weakProxy = proxy;
    }
    // Once the scope ends, the proxy is gone even though it is linked. The link must therefore
    // hold no strong reference to it.
    EXPECT_EQ(weakProxy.promote(), nullptr);
    // Lets the server process the release before checking that the implementation died.
    sim::waitForIdle(server);
    EXPECT_EQ(weakImpl.promote(), nullptr);  // the stub and its implementation went with the proxy
    server.kill();
    sim::waitForIdle(client);
    // The proxy was gone before the server died, so its recipient is never told.
    EXPECT_TRUE(recipient->cookies.empty());
}

TEST(Hx, ProxyDeathListFollowsLinksAndUnlinks) {
    // Passes a factory that builds a 1.1 proxy over a recording binder; the shared check drives
    // the link and unlink cases through it.
    hxtest::checkProxyDeathList(
        [](const sp<RecordingBinder>& binder) { return sp<IBase>(new V1_1::BpHwFoo(binder)); });
}

}  // namespace

// --- passthrough: a wrapper of IFoo 1.1 expanded from the rows

struct BsFoo : public V1_1::IFoo, public android::hardware::details::HidlInstrumentor {
    // Starts the worker queue with 3000. AFullQueue shows 3000 waiting tasks accepted while the
    // worker runs one, and the next push refused.
    explicit BsFoo(const sp<V1_1::IFoo>& impl) : HidlInstrumentor("hxtest@1.1", "IFoo"), impl(impl) {
        onewayQueue.start(3000);
    }
    // A refused push becomes EX_TRANSACTION_FAILED with this message instead of blocking the
    // caller.
    Return<void> addOnewayTask(std::function<void()> task) {
        if (!onewayQueue.push(task))
            return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED,
                                             "Passthrough oneway function queue exceeds maximum size.");
        return Void();
    }
    // Declares an override for every row; the bodies are expanded below, and the two callback
    // methods are written by hand.
    HX_TEST_CHAIN_IFOO_1_1(HX_X_OVERRIDE)

    sp<V1_1::IFoo> impl;
    android::hardware::details::TaskRunner onewayQueue;
};

using hxtest::V1_1::IFoo;
// HX_BS and HX_IFACE name the wrapper and the interface for the passthrough expansion. They are
// undefined right after it.
#define HX_BS BsFoo
#define HX_IFACE IFoo
HX_TEST_CHAIN_IFOO_1_1(HX_X_PASSTHROUGH)
#undef HX_BS
#undef HX_IFACE
Return<void> BsFoo::setCallback(const sp<V1_0::IFooCallback>& cb) { return impl->setCallback(cb); }
Return<void> BsFoo::callMeBack(const sp<V1_0::IFooCallback>& cb, int32_t n) {
    // Queues the call on this wrapper's worker, under the trace section named here, with the
    // method as a member pointer and copies of its arguments.
    return hx::passthroughOneway(this, impl, "HIDL::IFoo::callMeBack::passthrough", &IFoo::callMeBack, cb, n);
}

namespace {

// An implementation whose noArgs blocks until released; it notes the thread it ran on.
struct BlockingFoo : public Foo {
    // Notes the thread and signals entry, then blocks until release(). This keeps the worker busy,
    // so later one-way tasks pile up in the queue.
    Return<void> noArgs() override {
        std::unique_lock<std::mutex> g(gate);
        entered = true;
        worker = gettid();
        changed.notify_all();
        changed.wait(g, [&] { return open; });
        return Foo::noArgs();
    }
    // The thread that runs noArgs, once it is inside.
    pid_t waitEntered() {
        std::unique_lock<std::mutex> g(gate);
        changed.wait(g, [&] { return entered; });
        return worker;
    }
    // Opens the gate under the lock and wakes the blocked noArgs, which then records its call.
    void release() {
        std::lock_guard<std::mutex> g(gate);
        open = true;
        changed.notify_all();
    }
    // Guards entered, open and worker. changed serves both waits, so every change notifies all
    // waiters.
    std::mutex gate;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    pid_t worker = 0;
};

// Begins and ends of trace sections on one thread.
typedef std::pair<size_t, size_t> BeginsAndEnds;
// Counts, for events of the given thread only, begins in first and ends in second; events of other
// threads are skipped.
BeginsAndEnds sectionsOn(pid_t tid, const std::vector<hostplatform::testing::TraceEvent>& events) {
    BeginsAndEnds n;
    for (const auto& e : events)
        if (e.tid == tid) (e.begin ? n.first : n.second)++;
    return n;
}

TEST(Passthrough, OneWayCallsRunInOrderOnTheWorkerWithTheirOwnCopies) {
    sp<Foo> impl = new Foo;
    sp<BsFoo> wrapper = new BsFoo(impl);
    {
        hidl_string s("first");
        V1_0::Fixed f;
        f.a = 1;
        f.s = "fixed";
        // The call is one-way, so it returns before running. Changing s and f afterwards must not
        // alter what the worker delivers.
        ASSERT_TRUE(wrapper->send(1, s, f).isOk());
        s = "changed";  // the call holds its own copy
        f.s = "changed";
    }
    ASSERT_TRUE(wrapper->sendWide(-5, 6, true, static_cast<V1_0::Mode>(2)).isOk());
    ASSERT_TRUE(wrapper->noArgs().isOk());
    auto calls = impl->waitFor(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"2 send(1, \"first\", {1, \"fixed\"})",
                                               "4 sendWide(-5, 6, true, E2)", "6 noArgs()"}));
    auto threads = impl->threads();
    // threads()[i] is the thread of call i. One-way calls run on a worker that is not the test
    // thread, and the same worker runs both send and noArgs.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[0], threads[2]);
    // A two-way call runs on the caller's thread.
    ASSERT_TRUE(wrapper->setCallback(nullptr).isOk());
    EXPECT_EQ(impl->threads().back(), std::this_thread::get_id());
    // Waits until the worker has closed its last trace section, so that end doesn't land in a
    // later test's recorder.
    hostplatform::testing::waitForTaskRunnersIdle();  // the worker has ended the last section
}

// Counts the sections of this thread and of the wrapper's worker only: an earlier test's
// worker may still end a section of its own while this one records.
TEST(Passthrough, AFullQueueRefusesTheCallAndEndsItsSection) {
    sp<BlockingFoo> impl = new BlockingFoo;
    sp<BsFoo> wrapper = new BsFoo(impl);
    hostplatform::testing::HalTraceRecorder trace;
    ASSERT_TRUE(wrapper->noArgs().isOk());
    // Once the worker holds noArgs, the queue is empty and can take its full 3000 tasks.
    const pid_t worker = impl->waitEntered();  // the worker holds the first task; 3000 may wait
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(wrapper->sendWide(i, 0, false, V1_0::Mode{}).isOk()) << i;
    // The 3001st waiting task exceeds the limit and is refused.
    Return<void> refused = wrapper->sendWide(3000, 0, false, V1_0::Mode{});
    EXPECT_EQ(refused.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(refused.status().exceptionMessage(), "Passthrough oneway function queue exceeds maximum size.");
    impl->release();
    hostplatform::testing::waitForTaskRunnersIdle();
    auto calls = impl->calls();
    // Expects 3001 calls: noArgs plus the 3000 accepted sendWide calls, with 0 through 2999 in
    // order.
    ASSERT_EQ(calls.size(), 3001u);
    EXPECT_EQ(calls.back(), "4 sendWide(2999, 0, false, E0)");
    // Every call began its section here; the refused one ended it here, the worker the others.
    EXPECT_EQ(sectionsOn(gettid(), trace.events()), BeginsAndEnds(3002, 1));
    EXPECT_EQ(sectionsOn(worker, trace.events()), BeginsAndEnds(0, 3001));
}

TEST(Passthrough, ANullImplementationIsRefusedBeforeAnything) {
    sp<BsFoo> wrapper = new BsFoo(nullptr);
    hostplatform::testing::HalTraceRecorder trace;
    // A null implementation is refused with EX_NULL_POINTER before any trace section begins.
    Return<void> r = wrapper->noArgs();
    EXPECT_EQ(r.status().exceptionCode(), Status::EX_NULL_POINTER);
    EXPECT_TRUE(trace.events().empty());
}

TEST(Passthrough, AFailedReturnInATaskIsDropped) {
    sp<Foo> impl = new Foo;
    // failCalls makes the implementation return failures. The wrapper had already accepted both
    // calls, so the failures are dropped on the worker and both calls still arrive.
    impl->failCalls();
    sp<BsFoo> wrapper = new BsFoo(impl);
    ASSERT_TRUE(wrapper->noArgs().isOk());
    ASSERT_TRUE(wrapper->noArgs().isOk());
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_EQ(impl->calls().size(), 2u);  // and the process lives
}

TEST(Passthrough, AReleasedWrapperStillRunsWhatItAccepted) {
    // Counts its calls outside itself: it dies with the last task.
    struct Counting : public BlockingFoo {
        // The counter lives outside the object because the object dies with the last task; the
        // test reads the counter after that.
        explicit Counting(std::shared_ptr<std::atomic<int>> ran) : ran(std::move(ran)) {}
        Return<void> sendWide(int64_t, uint64_t, bool, V1_0::Mode) override {
            ++*ran;
            return Void();
        }
        std::shared_ptr<std::atomic<int>> ran;
    };
    auto ran = std::make_shared<std::atomic<int>>(0);
    sp<Counting> blocking = new Counting(ran);
    wp<Counting> weak = blocking;
    {
        sp<BsFoo> wrapper = new BsFoo(blocking);
        ASSERT_TRUE(wrapper->noArgs().isOk());
        // Waits until the worker is blocked in noArgs, so all 100 calls below queue behind it.
        blocking->waitEntered();
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(wrapper->sendWide(i, 0, false, V1_0::Mode{}).isOk());
    }
    Counting* raw = blocking.get();
    // After the wrapper and this reference are gone, only the queued tasks keep the implementation
    // alive, so the weak reference still promotes.
    blocking.clear();  // only the tasks hold the implementation now
    EXPECT_NE(weak.promote(), nullptr);
    // Releases through a raw pointer because the test holds no strong reference any more.
    raw->release();
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_EQ(*ran, 100);
    // All 100 queued calls ran, and the implementation died with the last task.
    EXPECT_EQ(weak.promote(), nullptr);  // gone with the last task
}

// An implementation that holds its own wrapper until one of its calls lets go of it.
struct SelfHolding : public Foo {
    Return<void> noArgs() override {
        Foo::noArgs();
        // Clears the wrapper from inside a task on the wrapper's own worker.
        wrapper.clear();  // the last reference: the wrapper dies on its own worker
        return Void();
    }
    sp<BsFoo> wrapper;
};

TEST(Passthrough, AWrapperReleasedOnItsOwnWorkerDoesNotWaitForItself) {
    sp<SelfHolding> impl = new SelfHolding;
    impl->wrapper = new BsFoo(impl);
    ASSERT_TRUE(impl->wrapper->noArgs().isOk());
    // Afterwards only the wrapper field and the queued task keep these objects, so noArgs drops
    // the last wrapper reference on the worker itself.
    impl.clear();
    // Passes if this returns, which means destroying the wrapper on its own worker did not wait
    // for that worker.
    hostplatform::testing::waitForTaskRunnersIdle();
}

// --- service access

const hx::ServiceTexts kTexts = {"hxtest@1.1::Foo", "IFoo"};
// The glue is parameterised by the interface and the passthrough wrapper; the kWrapper lookups
// return a BsFoo.
typedef hx::ServiceGlue<V1_1::IFoo, BsFoo> Glue;
using hostplatform::testing::LookupCase;
using hostplatform::testing::ScriptedServiceManager;
using hostplatform::testing::ServiceManagerScope;
typedef ScriptedServiceManager::Answer Answer;

// Writes each captured log entry as priority, tag and text, matching the expected strings below.
std::vector<std::string> lines(hostplatform::testing::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& e : log.entries()) out.push_back(std::to_string(e.prio) + " " + e.tag + " " + e.text);
    return out;
}

TEST(Service, GetServiceRetriesWhileTheServiceIsMissing) {
    sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
    sp<Foo> impl = new Foo;
    // Three null answers come before the object: four lookups in all. The log announces tries 2
    // and 3, with two sleeps.
    sm->scriptGet({Answer::null(), Answer::null(), Answer::null(), Answer::object_(impl)});
    ServiceManagerScope scope(sm);
    // Clears the sleep count so that earlier tests' sleeps don't count here.
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(Glue::getService("default", false, kTexts).get(), impl.get());
    EXPECT_EQ(lines(log), (std::vector<std::string>{
                              "5 hxtest@1.1::Foo IFoo: found null hwbinder interface",
                              "4 hxtest@1.1::Foo getService: Will do try 2 for hxtest@1.1::IFoo/default in 1s...",
                              "5 hxtest@1.1::Foo IFoo: found null hwbinder interface",
                              "4 hxtest@1.1::Foo getService: Will do try 3 for hxtest@1.1::IFoo/default in 1s...",
                          }));
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 2u);
    EXPECT_EQ(sm->getCalls(), 4u);
}

TEST(Service, LookupOutcomes) {
    sp<Foo> impl = new Foo;
    // Registers impl as a passthrough service under "pt"; the lookup cases whose result is kImpl
    // or kWrapper depend on it.
    hostplatform::testing::registerPassthroughService("hxtest@1.1::IFoo", "pt", impl);
    for (const LookupCase& c : hostplatform::testing::lookupCases("hxtest@1.1::Foo", "IFoo", impl)) {
        SCOPED_TRACE(c.name);
        sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
        // Each case scripts a fresh manager and names whether to ask for the stub, the expected
        // log lines and the kind of result.
        c.script(*sm);
        ServiceManagerScope scope(sm);
        hostplatform::testing::LogCapture log;
        sp<V1_1::IFoo> got = Glue::getService("pt", c.getStub, kTexts);
        EXPECT_EQ(lines(log), c.log);
        switch (c.result) {
            case LookupCase::kNull: EXPECT_EQ(got, nullptr); break;
            case LookupCase::kImpl: EXPECT_EQ(got.get(), impl.get()); break;
            case LookupCase::kWrapper:
                ASSERT_NE(dynamic_cast<BsFoo*>(got.get()), nullptr);
                // The wrapper must wrap the registered implementation itself.
                EXPECT_EQ(static_cast<BsFoo*>(got.get())->impl.get(), impl.get());
                break;
        }
    }
    {
        // With no service manager, lookups fail to null with one error line, and notification
        // registration fails.
        ServiceManagerScope none(nullptr);
        hostplatform::testing::LogCapture log;
        EXPECT_EQ(Glue::getService("pt", false, kTexts), nullptr);
        EXPECT_EQ(lines(log),
                  std::vector<std::string>{"6 hxtest@1.1::Foo getService: defaultServiceManager() is null"});
        // Empties the registration record first, so the call below must add exactly one entry,
        // even though it returns INVALID_OPERATION.
        hostplatform::testing::takeRegistrations();
        EXPECT_EQ(Glue::registerAsService(impl, "x", "hxtest@1.1", "IFoo"), android::INVALID_OPERATION);
        EXPECT_EQ(hostplatform::testing::takeRegistrations(), std::vector<std::string>{"hxtest@1.1::IFoo/x"});
        EXPECT_FALSE(Glue::registerForNotifications("x", nullptr));
    }
    // Clears the passthrough registration so later tests start with no services.
    hostplatform::testing::clearServices();
}

TEST(Service, TryGetServiceTriesOnce) {
    sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
    // A dead answer comes first; tryGetService gives up on it without a second lookup, so the
    // later object is never reached.
    sm->scriptGet({Answer::dead(), Answer::object_(new Foo)});
    ServiceManagerScope scope(sm);
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(Glue::tryGetService("default", false, kTexts), nullptr);
    EXPECT_EQ(lines(log), std::vector<std::string>{"5 hxtest@1.1::Foo IFoo: found dead hwbinder service"});
    EXPECT_EQ(sm->getCalls(), 1u);
}

TEST(Service, RegistrationAndLookupThroughTheHostManager) {
    SimProcess server("server"), client("client");
    sp<Foo> impl = new Foo;
    // Registers from inside the server process, so a client lookup must reach it across processes.
    server.run([&] { EXPECT_EQ(Glue::registerAsService(impl, "default", "hxtest@1.1", "IFoo"), OK); });
    client.run([&] {
        sp<V1_1::IFoo> proxy = Glue::getService("default", false, kTexts);
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(proxy->isRemote());
        ASSERT_TRUE(proxy->noArgs().isOk());
        // Registered under every descriptor of its chain.
        sp<IBase> older = hostplatform::testing::hostServiceManager()->get("hxtest@1.0::IFoo", "default");
        EXPECT_NE(older, nullptr);
    });
    EXPECT_EQ(impl->waitFor(1).at(0), "6 noArgs()");
    // The server's own lookup gives its implementation.
    server.run([&] { EXPECT_EQ(Glue::tryGetService("default", false, kTexts).get(), impl.get()); });
    server.kill();
    // After the server dies, the client's single try finds nothing usable and gives null.
    client.run([&] { EXPECT_EQ(Glue::tryGetService("default", false, kTexts), nullptr); });
    // Clears the host manager's registrations so later tests don't find this service.
    hostplatform::testing::clearServices();
}

}  // namespace
