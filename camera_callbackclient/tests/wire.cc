// What travels: the request of every method as its proxy writes it and the reply its stub
// writes, the results a proxy reads back, and what proxies and stubs refuse.
#include "support.h"

#include <cutils/trace_recorder.h>
#include <hidl/HidlBinderSupport.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/HalTraceRecorder.h>
#include <hwbinder/ProcessState.h>
#include <liblog/capture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <functional>

namespace camera_test {
namespace {

using android::OK;
using android::status_t;
using android::hardware::hidl_handle;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Status;
using hostplatform::testing::RecordingBinder;

// items() renders an interface token as "Token " followed by its descriptor. These two strings are
// what the proxies' requests must begin with.
const std::string kBufferToken = std::string("Token ") + V1_0::ICvxBufferCallback::descriptor;
const std::string kClientToken = std::string("Token ") + V1_0::ICvxCallbackClient::descriptor;

// A reply as a stub writes it: an OK status, then `write`.
RecordingBinder::Handler replying(std::function<void(Parcel*)> write) {
    // A handler that mimics a stub: it returns OK as the transact status, writes the OK exception
    // status, and then writes the method's results.
    return [write](uint32_t, const Parcel&, Parcel* reply) {
        android::hardware::writeToParcel(Status::ok(), reply);
        write(reply);
        return OK;
    };
}

// One more embedded buffer of 8 bytes, naming item `parent` and `offset` as its pointer
// field.
void writeExtraChild(Parcel& p, size_t parent, size_t offset) {
    // The bytes carry no meaning. The null handle is used because nothing later names this child
    // as a parent.
    const uint64_t bytes = 0x0123456789abcdefull;
    ASSERT_EQ(p.writeEmbeddedBuffer(&bytes, sizeof bytes, nullptr, parent, offset), OK);
}

// One proxy call: what it sends, how the fake peer answers, what the caller gets.
struct ProxyCase {
    const char* name;
    // The transaction code the proxy must use.
    uint32_t code;
    // The request items in order, as items() renders them.
    std::vector<std::string> request;
    std::function<void(Parcel*)> reply;                         // after the OK status
    std::function<std::string(const sp<RecordingBinder>&)> call;  // the caller's rendering of the result
    // The caller's rendering, compared against the output of `call`.
    std::string result;
    // The single trace section the proxy must begin and end.
    const char* section;
};

template <typename P>
sp<P> proxyOn(const sp<RecordingBinder>& b) {
    // A proxy built directly on the fake binder, with no process or service lookup involved.
    return new P(b);
}

std::string rendered(const Return<CameraStatus>& r) {
    // A transport or read failure renders as its description; a success renders as the status in
    // unsigned decimal. The default is never used, because isOk was checked first.
    if (!r.isOk()) return r.description();
    return std::to_string(static_cast<uint32_t>(r.withDefault(CameraStatus::OK)));
}

std::vector<ProxyCase> proxyCases() {
    typedef V1_0::BpHwCvxBufferCallback BpB;
    typedef V1_0::BpHwCvxCallbackClient BpC;
    // Builds a reply writer that writes one uint32 status, which is the whole result of every
    // CameraStatus method.
    const auto status = [](uint32_t v) { return [v](Parcel* p) { p->writeUint32(v); }; };
    return {
        {"dequeueBuffer", 1, {kBufferToken, "I32 -3"},
         [](Parcel* p) {
             // Results in the order the proxy reads them: status, buffer id, handle, extra. They
             // come back as 3388997633, 9223372036854775813, null and 4294967280.
             p->writeUint32(0xCA000001u);
             p->writeUint64(0x8000000000000005ull);
             // A null handle comes back as a hidl_handle with no native handle, rendered "null".
             p->writeNativeHandleNoDup(nullptr);
             p->writeUint32(0xFFFFFFF0u);
         },
         [](const sp<RecordingBinder>& b) {
             std::string got = "not called";
             Return<void> r = proxyOn<BpB>(b)->dequeueBuffer(
                 -3, [&](CameraStatus s, uint64_t id, const hidl_handle& h, uint32_t extra) {
                     got = std::to_string(uint32_t(s)) + " " + std::to_string(id) + " " +
                           (h.getNativeHandle() == nullptr ? "null" : "handle") + " " + std::to_string(extra);
                 });
             return r.isOk() ? got : r.description();
         },
         "3388997633 9223372036854775813 null 4294967280", "HIDL::ICvxBufferCallback::dequeueBuffer::client"},
        {"enqueueBuffer", 2, {kBufferToken, "I32 7", "U64 9223372036854775809"}, status(0xCA000002u),
         [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpB>(b)->enqueueBuffer(7, (1ull << 63) + 1)); },
         "3388997634", "HIDL::ICvxBufferCallback::enqueueBuffer::client"},
        {"cancelBuffer", 3, {kBufferToken, "I32 -1", "U64 18446744073709551615"}, status(0),
         [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpB>(b)->cancelBuffer(-1, UINT64_MAX)); }, "0", "HIDL::ICvxBufferCallback::cancelBuffer::client"},
        {"setTimestamp", 4, {kBufferToken, "I32 2147483647", "I64 -9223372036854775808"}, status(7),
         [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpB>(b)->setTimestamp(INT32_MAX, INT64_MIN)); },
         "7", "HIDL::ICvxBufferCallback::setTimestamp::client"},
        {"existCallbackClient", 1, {kClientToken}, status(0xFFFFFFFFu),
         [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpC>(b)->existCallbackClient()); },
         "4294967295", "HIDL::ICvxCallbackClient::existCallbackClient::client"},
        {"createCallbackClient", 2, {kClientToken, "I64 -5"}, status(1),
         [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpC>(b)->createCallbackClient(-5)); }, "1", "HIDL::ICvxCallbackClient::createCallbackClient::client"},
        {"setOutputSurfaces", 3,
         {kClientToken, "I64 81985529216486895", "Binder null", "Buffer 16", "Buffer 12 in 3 at 0 [1, -2, 2147483647]"},
         status(6),
         [](const sp<RecordingBinder>& b) {
             // 0x0123456789abcdef travels as 81985529216486895. The vector goes as the 16-byte
             // object plus a 12-byte child of item 3 at offset 0; with no surfaces the child is
             // still written, as 0 bytes.
             return rendered(proxyOn<BpC>(b)->setOutputSurfaces(0x0123456789abcdefll, nullptr, {1, -2, INT32_MAX}));
         },
         "6", "HIDL::ICvxCallbackClient::setOutputSurfaces::client"},
        {"setOutputSurfaces, no surfaces", 3, {kClientToken, "I64 0", "Binder null", "Buffer 16", "Buffer 0 in 3 at 0 []"},
         status(0), [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpC>(b)->setOutputSurfaces(0, nullptr, {})); },
         "0", "HIDL::ICvxCallbackClient::setOutputSurfaces::client"},
        {"destroyCallbackClient", 4, {kClientToken, "I64 9223372036854775807"}, status(2),
         [](const sp<RecordingBinder>& b) { return rendered(proxyOn<BpC>(b)->destroyCallbackClient(INT64_MAX)); },
         "2", "HIDL::ICvxCallbackClient::destroyCallbackClient::client"},
    };
}

// For each case, checks that exactly one two-way transaction with the expected code and items was
// sent, what the caller got back, and that one trace section was begun and ended.
TEST(Proxies, EveryMethodSendsItsItemsAndReadsItsResults) {
    for (const ProxyCase& c : proxyCases()) {
        SCOPED_TRACE(c.name);
        sp<RecordingBinder> binder = new RecordingBinder;
        binder->setHandler(replying(c.reply));
        // A recorder per case, so begun() holds only this case's section.
        hostplatform::testing::HalTraceRecorder trace;
        EXPECT_EQ(c.call(binder), c.result);
        ASSERT_EQ(binder->transactions().size(), 1u);
        const auto t = binder->transactions()[0];
        EXPECT_EQ(t.code, c.code);
        // Flags 0: every method is two-way.
        EXPECT_EQ(t.flags, 0u);
        EXPECT_EQ(items(*t.data), c.request);
        // The section of the method, ended on this thread.
        EXPECT_EQ(trace.begun(), std::vector<std::string>{c.section});
        EXPECT_TRUE(trace.balanced());
    }
}

TEST(Proxies, TheVectorObjectCarriesTheCountAndThePointerSlot) {
    sp<RecordingBinder> binder = new RecordingBinder;
    binder->setHandler(replying([](Parcel* p) { p->writeUint32(0); }));
    sp<V1_0::ICvxCallbackClient> proxy = new V1_0::BpHwCvxCallbackClient(binder);
    ASSERT_TRUE(proxy->setOutputSurfaces(1, nullptr, {4, 5, 6}).isOk());
    const Parcel& p = *binder->transactions().at(0).data;
    // Item 3 follows the token, the client id and the binder.
    const auto object = p.itemAt(3);
    ASSERT_EQ(object.length, 16u);
    uint32_t count;
    // Bytes 8 to 11 of the 16-byte object hold the element count, after the 8-byte pointer slot.
    memcpy(&count, object.data + 8, 4);
    EXPECT_EQ(count, 3u);
    // Once the elements are read at the vector's pointer field, the received copy's
    // pointer slot names the received elements.
    p.setDataPosition(3);
    size_t h;
    const void* read = nullptr;
    // Reading the object yields its handle `h`, which the element read names as its parent.
    ASSERT_EQ(p.readBuffer(16, &h, &read), OK);
    ASSERT_EQ(p.readEmbeddedBuffer(12, nullptr, h, 0, &read), OK);
    const auto* vec = reinterpret_cast<const hidl_vec<int32_t>*>(object.data);
    // After the child is read, the received object's pointer slot points at the received elements
    // (item 4), not at the sender's address.
    EXPECT_EQ(static_cast<const void*>(vec->data()), read);
    EXPECT_EQ(read, static_cast<const void*>(p.itemAt(4).data));
}

TEST(Proxies, FailuresReachTheCallerOnlyThroughTheReturn) {
    hostplatform::testing::LogCapture log;
    hostplatform::testing::HalTraceRecorder trace;
    sp<RecordingBinder> binder = new RecordingBinder;
    sp<V1_0::ICvxBufferCallback> buffers = new V1_0::BpHwCvxBufferCallback(binder);
    sp<V1_0::ICvxCallbackClient> clients = new V1_0::BpHwCvxCallbackClient(binder);
    bool called = false;
    auto cb = [&](CameraStatus, uint64_t, const hidl_handle&, uint32_t) { called = true; };

    // An empty callback: refused before anything is traced or sent.
    Return<void> empty = buffers->dequeueBuffer(1, nullptr);
    EXPECT_EQ(empty.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
    EXPECT_EQ(empty.status().exceptionMessage(), "Null synchronous callback passed.");
    EXPECT_TRUE(trace.events().empty());

    // A failed status from the stub comes back as it came.
    binder->setHandler([](uint32_t, const Parcel&, Parcel* reply) {
        // The handler writes only a failed status. The proxy hands the exception code and message
        // to the caller unchanged, for both interfaces.
        return android::hardware::writeToParcel(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "busy"), reply);
    });
    Return<void> refused = buffers->dequeueBuffer(1, cb);
    EXPECT_EQ(refused.status().exceptionCode(), Status::EX_ILLEGAL_STATE);
    EXPECT_EQ(refused.status().exceptionMessage(), "busy");
    EXPECT_EQ(clients->existCallbackClient().status().exceptionCode(), Status::EX_ILLEGAL_STATE);

    // A reply without its results: the read error.
    binder->setHandler(replying([](Parcel*) {}));
    Return<void> shortReply = buffers->dequeueBuffer(1, cb);
    EXPECT_EQ(shortReply.status().transactionError(), android::NOT_ENOUGH_DATA);
    EXPECT_EQ(buffers->setTimestamp(1, 2).status().transactionError(), android::NOT_ENOUGH_DATA);

    // A reply whose handle is something else.
    binder->setHandler(replying([](Parcel* p) {
        p->writeUint32(0);
        p->writeUint64(1);
        // Where the handle is expected, the reply has a plain U32, so the read fails with
        // BAD_VALUE.
        p->writeUint32(2);
        p->writeUint32(3);
    }));
    EXPECT_EQ(buffers->dequeueBuffer(1, cb).status().transactionError(), android::BAD_VALUE);

    // A dead peer.
    binder->setTransactStatus(android::DEAD_OBJECT);
    EXPECT_TRUE(buffers->dequeueBuffer(1, cb).isDeadObject());
    EXPECT_TRUE(buffers->enqueueBuffer(1, 2).isDeadObject());
    EXPECT_TRUE(clients->setOutputSurfaces(1, nullptr, {}).isDeadObject());

    // The callback never ran, because no case delivered complete, well-formed results.
    EXPECT_FALSE(called);
    // Eight calls reached the transport, one section each. The null-callback call made none.
    EXPECT_EQ(trace.begun().size(), 8u);
    EXPECT_TRUE(trace.balanced());
    // Failures are reported through Return only, never logged.
    EXPECT_TRUE(log.entries().empty());
}

// The reply of dequeueBuffer as it arrives from another process, its handle claiming one
// descriptor more than the message carries: the receiving parcel refuses it whole.
status_t replyWithAMissingDescriptor(const MemfdBuffer& buffer, Parcel* reply) {
    Parcel sent;
    // The status, the U32 and the U64 occupy the first three items, so the handle is the fourth.
    android::hardware::writeToParcel(Status::ok(), &sent);
    sent.writeUint32(0);
    sent.writeUint64(1);
    sent.writeNativeHandleNoDup(buffer.handle());
    sent.writeUint32(2);
    // Flattened into bytes and a descriptor list, like a message from another process.
    android::hardware::FlatParcel flat;
    EXPECT_EQ(sent.flatten(&flat), OK);
    // Items: a 16-byte header each, after the 16-byte message header; the I32 status,
    // the U32 and the U64 carry no payload, so the handle is the fourth item.
    const size_t handleItem = 16 + 3 * 16;
    // Confirms the offset lands on a handle item before the bytes there are patched.
    EXPECT_EQ(flat.bytes.at(handleItem), uint8_t(Parcel::Kind::NativeHandle));
    const uint32_t fds = 2;
    // Bytes 4 to 7 of the handle's header hold its descriptor count. It is set to 2 while only one
    // descriptor is carried.
    memcpy(&flat.bytes[handleItem + 4], &fds, 4);
    EXPECT_EQ(flat.fds.size(), 1u);
    // A duplicate, so the buffer's own descriptor stays open when the message closes its copies.
    flat.fds = {dup(buffer.fd())};  // as a driver hands them over: copies the message owns
    flat.ownsFds = true;
    // The unflatten result becomes the transact status, so the refusal reaches the proxy as its
    // transaction error.
    return reply->unflatten(std::move(flat));
}

TEST(Proxies, AReplyWithAMalformedHandleIsRefusedWhole) {
    MemfdBuffer buffer;
    sp<RecordingBinder> binder = new RecordingBinder;
    binder->setHandler(
        [&](uint32_t, const Parcel&, Parcel* reply) { return replyWithAMissingDescriptor(buffer, reply); });
    sp<V1_0::ICvxBufferCallback> proxy = new V1_0::BpHwCvxBufferCallback(binder);
    bool called = false;
    Return<void> r = proxy->dequeueBuffer(1, [&](auto&&...) { called = true; });
    EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(r.status().transactionError(), android::BAD_VALUE);
    // The refusal covers the whole reply, so none of the results reached the callback.
    EXPECT_FALSE(called);
}

// A reply that carries more than the results the proxy reads (a number, or a buffer with an
// embedded buffer over its numbers, past the last result) is refused whole: the caller
// gets BAD_VALUE and none of the values.
TEST(Proxies, AReplyWithItemsPastItsResultsIsRefused) {
    struct Extra {
        const char* name;
        std::function<void(Parcel*)> write;
    };
    const std::vector<Extra> extras = {
        {"a number", [](Parcel* p) { p->writeInt32(0); }},
        {"a buffer and a child over its numbers",
         [](Parcel* p) {
             // A buffer of two ints, then an embedded buffer placed over them where no pointer
             // field exists.
             const int32_t ids[2] = {11, 22};
             size_t h;
             p->writeBuffer(ids, sizeof ids, &h);
             writeExtraChild(*p, h, 0);
         }},
    };
    for (const Extra& extra : extras) {
        SCOPED_TRACE(extra.name);
        sp<RecordingBinder> binder = new RecordingBinder;
        // A complete dequeueBuffer reply with the extra items after it. Every result is
        // well-formed, so only the extra can cause the refusal.
        binder->setHandler(replying([&](Parcel* p) {
            p->writeUint32(0xCA000001u);
            p->writeUint64(5);
            p->writeNativeHandleNoDup(nullptr);
            p->writeUint32(6);
            extra.write(p);
        }));
        bool called = false;
        Return<void> dequeued =
            sp<V1_0::ICvxBufferCallback>(new V1_0::BpHwCvxBufferCallback(binder))->dequeueBuffer(1, [&](auto&&...) {
                called = true;
            });
        EXPECT_EQ(dequeued.status().transactionError(), android::BAD_VALUE);
        EXPECT_FALSE(called);

        // The same extra after setOutputSurfaces' single status shows that status methods refuse
        // trailing items too.
        binder->setHandler(replying([&](Parcel* p) {
            p->writeUint32(0xCA000003u);
            extra.write(p);
        }));
        Return<CameraStatus> status =
            sp<V1_0::ICvxCallbackClient>(new V1_0::BpHwCvxCallbackClient(binder))->setOutputSurfaces(1, nullptr, {1});
        EXPECT_EQ(status.status().transactionError(), android::BAD_VALUE);
    }
}

// A local buffer callback whose descriptor has no factory.
struct Unregistered : public BufferCallback {
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        // A descriptor that no factory is registered for, so the proxy cannot make a stub to send
        // in its place.
        cb("vendor.corvexa.hardware.camera.callbackclient@1.0::IUnregistered");
        return android::hardware::Void();
    }
};

TEST(Proxies, ACallbackThatCannotBeSentStopsTheCallBeforeAnything) {
    sp<RecordingBinder> binder = new RecordingBinder;
    binder->setHandler(replying([](Parcel* p) { p->writeUint32(0); }));
    SimProcess fresh("fresh", 1, false);
    fresh.run([&] {
        sp<V1_0::ICvxCallbackClient> proxy = new V1_0::BpHwCvxCallbackClient(binder);
        // Fails with UNKNOWN_ERROR before sending anything and before the pool starts.
        Return<CameraStatus> r = proxy->setOutputSurfaces(1, new Unregistered, {1});
        EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
        EXPECT_EQ(r.status().transactionError(), android::UNKNOWN_ERROR);
        EXPECT_FALSE(android::hardware::ProcessState::self()->isThreadPoolStarted());
        // With a callback that can be sent, the pool is started before the call goes.
        ASSERT_TRUE(proxy->setOutputSurfaces(1, nullptr, {1}).isOk());
        EXPECT_TRUE(android::hardware::ProcessState::self()->isThreadPoolStarted());
    });
    // Only the second call reached the binder.
    EXPECT_EQ(binder->transactions().size(), 1u);
}

// The other methods carry no callback and leave the pool unstarted; only setOutputSurfaces starts
// it.
TEST(Proxies, OnlySetOutputSurfacesStartsThePool) {
    sp<RecordingBinder> binder = new RecordingBinder;
    binder->setHandler(replying([](Parcel* p) { p->writeUint32(0); }));
    SimProcess fresh("fresh", 1, false);
    fresh.run([&] {
        sp<V1_0::ICvxCallbackClient> clients = new V1_0::BpHwCvxCallbackClient(binder);
        sp<V1_0::ICvxBufferCallback> buffers = new V1_0::BpHwCvxBufferCallback(binder);
        EXPECT_TRUE(clients->existCallbackClient().isOk());
        EXPECT_TRUE(clients->createCallbackClient(1).isOk());
        EXPECT_TRUE(clients->destroyCallbackClient(1).isOk());
        EXPECT_TRUE(buffers->enqueueBuffer(1, 1).isOk());
        EXPECT_FALSE(android::hardware::ProcessState::self()->isThreadPoolStarted());
    });
}

// --- stubs

// A request written by hand, handed to the stub through the transport of this process.
status_t send(const sp<IBinder>& stub, uint32_t code, uint32_t flags, const std::function<void(Parcel&)>& write,
              Parcel* reply) {
    Parcel data;
    write(data);
    // Goes straight to the stub's transact in this process, with the caller's flags.
    return stub->transact(code, data, reply, flags);
}

void writeSurfaces(Parcel& p, const hidl_vec<int32_t>& ids) {
    size_t h;
    p.writeBuffer(&ids, sizeof ids, &h);
    // The elements are a child at offset 0 of the vector object, the pointer field. No later
    // buffer names them, so their handle is discarded.
    p.writeEmbeddedBuffer(ids.data(), ids.size() * sizeof(int32_t), nullptr, h, 0);
}

TEST(Stubs, RepliesCarryTheStatusThenTheResults) {
    MemfdBuffer buffer;
    sp<BufferCallback> impl = new BufferCallback;
    impl->answer.buffer = buffer.handle();
    sp<IBinder> stub = new V1_0::BnHwCvxBufferCallback(impl);
    hostplatform::testing::HalTraceRecorder trace;
    Parcel reply;
    ASSERT_EQ(send(stub, 1, 0,
                   [](Parcel& p) {
                       p.writeInterfaceToken(V1_0::ICvxBufferCallback::descriptor);
                       p.writeInt32(-8);
                   },
                   &reply),
              OK);
    // The OK status (I32 0) comes first. The handle from the memfd buffer travels as one
    // descriptor and two ints.
    EXPECT_EQ(items(reply), (std::vector<std::string>{"I32 0", "U32 3388997633", "U64 9223372036854775813",
                                                      "Handle fds 1 ints 2", "U32 4294967280"}));
    Parcel statusReply;
    ASSERT_EQ(send(stub, 4, 0,
                   [](Parcel& p) {
                       p.writeInterfaceToken(V1_0::ICvxBufferCallback::descriptor);
                       p.writeInt32(3);
                       // -(1 << 40) arrives as -1099511627776.
                       p.writeInt64(-(int64_t(1) << 40));
                   },
                   &statusReply),
              OK);
    // 3388997636 is 0xCA000004.
    EXPECT_EQ(items(statusReply), (std::vector<std::string>{"I32 0", "U32 3388997636"}));
    EXPECT_EQ(impl->calls(),
              (std::vector<std::string>{"1 dequeueBuffer(-8)", "4 setTimestamp(3, -1099511627776)"}));
    // One server-side section per method, both ended.
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::ICvxBufferCallback::dequeueBuffer::server",
                                                       "HIDL::ICvxBufferCallback::setTimestamp::server"}));
    EXPECT_TRUE(trace.balanced());
}

// One refused request: the status the stub gives, and the implementation never called.
struct Refused {
    const char* name;
    uint32_t code;
    uint32_t flags;
    std::function<void(Parcel&)> write;
    status_t expected;
};

void clientToken(Parcel& p) { p.writeInterfaceToken(V1_0::ICvxCallbackClient::descriptor); }

// The shared prefix of setOutputSurfaces: token, client id 1, and a null callback.
std::vector<Refused> refusedBySetOutputSurfaces() {
    const auto head = [](Parcel& p) {
        clientToken(p);
        p.writeInt64(1);
        p.writeStrongBinder(nullptr);
    };
    // Three surface ids, then one more embedded buffer, of item `parent` at `offset`.
    const auto surfacesAndChild = [head](size_t parent, size_t offset) {
        // Three valid surface ids, then an extra 8-byte child naming `parent` at `offset`.
        return [head, parent, offset](Parcel& p) {
            head(p);
            writeSurfaces(p, {11, 22, 33});
            writeExtraChild(p, parent, offset);
        };
    };
    return {
        {"another interface's token", 3, 0,
         [](Parcel& p) {
             // Everything after the token is valid, so the buffer callback's token alone is
             // refused.
             p.writeInterfaceToken(V1_0::ICvxBufferCallback::descriptor);
             p.writeInt64(1);
             p.writeStrongBinder(nullptr);
             writeSurfaces(p, {1});
         },
         android::BAD_TYPE},
        {"the one-way flag", 3, 1,
         [&](Parcel& p) {
             // The one-way flag on a two-way method is refused as UNKNOWN_ERROR.
             head(p);
             writeSurfaces(p, {1});
         },
         android::UNKNOWN_ERROR},
        {"no vector", 3, 0, head, android::NOT_ENOUGH_DATA},
        // An embedded buffer where the reader expects none (the vector object is item 3,
        // the surface ids item 4).
        {"a child over the surface ids, past the last item", 3, 0, surfacesAndChild(4, 0), android::BAD_VALUE},
        {"a child over the vector's count, past the last item", 3, 0, surfacesAndChild(3, 8), android::BAD_VALUE},
        {"a number past the last item", 3, 0,
         [&](Parcel& p) {
             head(p);
             writeSurfaces(p, {11, 22, 33});
             // A complete request followed by one more number.
             p.writeInt32(0);
         },
         android::BAD_VALUE},
        {"a number where the binder goes", 3, 0,
         [](Parcel& p) {
             clientToken(p);
             p.writeInt64(1);
             // An int32 item where a binder is expected is refused as BAD_VALUE.
             p.writeInt32(0);
             writeSurfaces(p, {1});
         },
         android::BAD_VALUE},
        {"a vector object of 8 bytes", 3, 0,
         [&](Parcel& p) {
             head(p);
             uint64_t small = 0;
             size_t h;
             // The object is 8 bytes where the vector needs 16.
             p.writeBuffer(&small, sizeof small, &h);
         },
         android::BAD_VALUE},
        {"count 0x40000001 over 4 bytes", 3, 0,
         [&](Parcel& p) {
             head(p);
             // The 16-byte object: pointer slot, count, owns flag, padding.
             uint8_t object[16] = {};
             // 0x40000001 × 4 bytes = 0x100000004, whose low 32 bits are 4. A single 4-byte
             // element therefore matches a size truncated to 32 bits, and the request must still
             // be refused.
             const uint32_t huge = 0x40000001u;
             memcpy(object + 8, &huge, 4);
             const int32_t element = 9;
             size_t h;
             p.writeBuffer(object, sizeof object, &h);
             p.writeEmbeddedBuffer(&element, 4, nullptr, h, 0);
         },
         android::BAD_VALUE},
        {"count 3 without elements", 3, 0,
         [&](Parcel& p) {
             head(p);
             hidl_vec<int32_t> ids{1, 2, 3};
             size_t h;
             p.writeBuffer(&ids, sizeof ids, &h);
             // A count of 3 with a 0-byte element child.
             p.writeEmbeddedBuffer(nullptr, 0, nullptr, h, 0);
         },
         android::BAD_VALUE},
        {"elements one short", 3, 0,
         [&](Parcel& p) {
             head(p);
             hidl_vec<int32_t> ids{1, 2, 3};
             size_t h;
             p.writeBuffer(&ids, sizeof ids, &h);
             // 8 bytes where three ints need 12.
             p.writeEmbeddedBuffer(ids.data(), 8, nullptr, h, 0);
         },
         android::BAD_VALUE},
        {"elements at offset 8", 3, 0,
         [&](Parcel& p) {
             head(p);
             hidl_vec<int32_t> ids{1};
             size_t h;
             p.writeBuffer(&ids, sizeof ids, &h);
             // The child names offset 8, the count field, instead of the pointer slot at 0.
             p.writeEmbeddedBuffer(ids.data(), 4, nullptr, h, 8);
         },
         android::BAD_VALUE},
        {"elements in no vector", 3, 0,
         [&](Parcel& p) {
             head(p);
             hidl_vec<int32_t> ids{1};
             size_t h;
             p.writeBuffer(&ids, sizeof ids, &h);
             // The elements are written as a top-level buffer, not as a child of the vector.
             p.writeBuffer(ids.data(), 4, &h);
         },
         android::BAD_VALUE},
        {"createCallbackClient, a 32-bit identifier", 2, 0,
         [](Parcel& p) {
             clientToken(p);
             // An int32 item where the int64 identifier goes: the item's type is checked, not only
             // whether enough bytes are present.
             p.writeInt32(1);
         },
         android::BAD_VALUE},
        {"destroyCallbackClient, the one-way flag", 4, 1,
         [](Parcel& p) {
             clientToken(p);
             // The one-way flag on a two-way method is refused as UNKNOWN_ERROR.
             p.writeInt64(1);
         },
         android::UNKNOWN_ERROR},
        {"existCallbackClient, no token", 1, 0, [](Parcel&) {}, android::BAD_TYPE},
    };
}

std::vector<Refused> refusedByTheBufferCallback() {
    const auto token = [](Parcel& p) { p.writeInterfaceToken(V1_0::ICvxBufferCallback::descriptor); };
    return {
        {"dequeueBuffer, no surface", 1, 0, token, android::NOT_ENOUGH_DATA},
        {"dequeueBuffer, the one-way flag", 1, 1,
         [&](Parcel& p) {
             token(p);
             // The one-way flag on dequeueBuffer, which answers through its callback, is refused.
             p.writeInt32(1);
         },
         android::UNKNOWN_ERROR},
        {"enqueueBuffer, a signed buffer identifier", 2, 0,
         [&](Parcel& p) {
             token(p);
             p.writeInt32(1);
             // A signed int64 item where the unsigned buffer id goes is refused as BAD_VALUE.
             p.writeInt64(1);
         },
         android::BAD_VALUE},
        {"cancelBuffer, no buffer", 3, 0,
         [&](Parcel& p) {
             token(p);
             // The surface id is present but the U64 buffer id is missing.
             p.writeInt32(1);
         },
         android::NOT_ENOUGH_DATA},
        {"setTimestamp, another interface's token", 4, 0,
         [](Parcel& p) {
             clientToken(p);
             p.writeInt32(1);
             // Arguments that fit, behind the callback client's token.
             p.writeInt64(1);
         },
         android::BAD_TYPE},
        {"setTimestamp, a buffer past the last item", 4, 0,
         [&](Parcel& p) {
             token(p);
             p.writeInt32(1);
             p.writeInt64(1);
             size_t h;
             const int32_t ids[2] = {11, 22};
             p.writeBuffer(ids, sizeof ids, &h);
             // A complete setTimestamp request with a buffer and an unexpected child after it.
             writeExtraChild(p, h, 0);
         },
         android::BAD_VALUE},
        {"setTimestamp, the one-way flag", 4, 1,
         [&](Parcel& p) {
             token(p);
             p.writeInt32(1);
             // The one-way flag on setTimestamp is refused as UNKNOWN_ERROR.
             p.writeInt64(1);
         },
         android::UNKNOWN_ERROR},
    };
}

TEST(Stubs, RefuseWhatDoesNotFitWithoutCallingTheImplementation) {
    sp<CallbackClient> clients = new CallbackClient;
    sp<BufferCallback> buffers = new BufferCallback;
    const std::vector<std::pair<sp<IBinder>, std::vector<Refused>>> stubs = {
        {new V1_0::BnHwCvxCallbackClient(clients), refusedBySetOutputSurfaces()},
        {new V1_0::BnHwCvxBufferCallback(buffers), refusedByTheBufferCallback()},
    };
    hostplatform::testing::HalTraceRecorder trace;
    for (const auto& s : stubs) {
        for (const Refused& c : s.second) {
            SCOPED_TRACE(c.name);
            Parcel reply;
            EXPECT_EQ(send(s.first, c.code, c.flags, c.write, &reply), c.expected);
            // A refused request gets only a transact status and an empty reply, not even an
            // exception status.
            EXPECT_EQ(reply.itemCount(), 0u);
        }
    }
    EXPECT_TRUE(clients->calls().empty());
    EXPECT_TRUE(buffers->calls().empty());
    // A method's section begins only after its request has been fully accepted, so refusals leave
    // no trace events.
    EXPECT_TRUE(trace.events().empty());
}

TEST(Stubs, AMissingVectorObjectIsAnsweredWithANullPointerStatus) {
    sp<CallbackClient> impl = new CallbackClient;
    sp<IBinder> stub = new V1_0::BnHwCvxCallbackClient(impl);
    Parcel reply;
    ASSERT_EQ(send(stub, 3, 0,
                   [](Parcel& p) {
                       clientToken(p);
                       p.writeInt64(1);
                       p.writeStrongBinder(nullptr);
                       size_t h;
                       // The vector's item is present but holds no bytes. The stub answers with an
                       // EX_NULL_POINTER status over a successful transaction instead of refusing
                       // it.
                       p.writeBuffer(nullptr, 0, &h);
                   },
                   &reply),
              OK);
    Status status;
    ASSERT_EQ(android::hardware::readFromParcel(&status, reply), OK);
    EXPECT_EQ(status.exceptionCode(), Status::EX_NULL_POINTER);
    EXPECT_TRUE(impl->calls().empty());
}

TEST(Stubs, ABinderOfAnotherInterfaceArrivesAsNoCallback) {
    sp<CallbackClient> impl = new CallbackClient;
    sp<IBinder> stub = new V1_0::BnHwCvxCallbackClient(impl);
    sp<CallbackClient> other = new CallbackClient;
    // A stub of ICvxCallbackClient, sent where a buffer callback is expected.
    sp<IBinder> otherStub = android::hardware::toBinder<V1_0::ICvxCallbackClient>(other);
    Parcel reply;
    ASSERT_EQ(send(stub, 3, 0,
                   [&](Parcel& p) {
                       clientToken(p);
                       p.writeInt64(5);
                       p.writeStrongBinder(otherStub);
                       writeSurfaces(p, {1, 2});
                   },
                   &reply),
              OK);
    // The wrong interface arrives as a null callback, and the call still runs.
    EXPECT_EQ(impl->calls(), std::vector<std::string>{"3 setOutputSurfaces(5, null, [1, 2])"});
}

TEST(Stubs, DispatchOutsideTheMethods) {
    sp<BufferCallback> impl = new BufferCallback;
    sp<V1_0::BnHwCvxBufferCallback> stub = new V1_0::BnHwCvxBufferCallback(impl);
    namespace base = android::hidl::base::V1_0;
    struct Case {
        uint32_t code;
        uint32_t flags;
        status_t expected;
    };
    // Code 5 is past the four methods and 0 is below them. Ping succeeds two-way but not one-way.
    // notifySyspropsChanged sent without the one-way flag is refused, and linkToDeath is accepted.
    for (const Case& c : {Case{5, 0, android::UNKNOWN_TRANSACTION}, Case{0, 0, android::UNKNOWN_TRANSACTION},
                          Case{base::kCodePing, 0, OK}, Case{base::kCodePing, 1, android::UNKNOWN_ERROR},
                          Case{base::kCodeNotifySyspropsChanged, 0, android::UNKNOWN_ERROR},
                          Case{base::kCodeLinkToDeath, 0, OK}}) {
        SCOPED_TRACE(c.code);
        Parcel reply;
        // Every case sends the base interface's token.
        EXPECT_EQ(send(stub, c.code, c.flags,
                       [](Parcel& p) { p.writeInterfaceToken(base::IBase::descriptor); }, &reply),
                  c.expected);
    }
    EXPECT_TRUE(impl->calls().empty());
    // The stub's own members.
    EXPECT_TRUE(stub->ping().isOk());
    android::hidl::base::V1_0::DebugInfo info{};
    ASSERT_TRUE(stub->getDebugInfo([&](const auto& d) { info = d; }).isOk());
    // getDebugInfo on a stub not served by a process reports pid -1 and a null pointer.
    EXPECT_EQ(info.pid, -1);
    EXPECT_EQ(info.ptr, 0u);
    // A null callback to getDebugInfo is refused with EX_ILLEGAL_ARGUMENT.
    EXPECT_EQ(stub->getDebugInfo(nullptr).status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
}

}  // namespace
}  // namespace camera_test
