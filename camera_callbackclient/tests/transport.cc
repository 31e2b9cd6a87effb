// The camera interfaces between simulated processes: a camera app that creates callback
// clients in a camera server and hands it its buffer callback, and the server calling
// back through it.
#include "support.h"

#include <hidl/HidlBinderSupport.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/sim.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace camera_test {
namespace {

using android::OK;
using android::hardware::hidl_handle;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Status;
using android::hidl::base::V1_0::IBase;
namespace sim = hostplatform::sim;

// Checks that the transaction itself succeeded and reports its description if not. On failure it
// substitutes INTERNAL_ERROR, so the EXPECT_EQ that wraps the call still has a status to compare.
CameraStatus valueOf(const Return<CameraStatus>& r) {
    EXPECT_TRUE(r.isOk()) << r.description();
    return r.withDefault(CameraStatus::INTERNAL_ERROR);
}

// The callback-client service of `server` as `app` sees it.
sp<V1_0::ICvxCallbackClient> clientsIn(const sp<CallbackClient>& impl, const SimProcess& server, const SimProcess& app) {
    // The object lives in `server`, and the handle returned here is the one `app` holds.
    sp<IBase> remote = publish(impl, server, app);
    // The checked cast runs inside the app. Any query the cast makes about the remote interface
    // then goes through the app's transport and not the test thread's.
    return app.run([&] { return sp<V1_0::ICvxCallbackClient>(V1_0::ICvxCallbackClient::castFrom(remote, true)); });
}

// What a dequeueBuffer caller received, rendered.
std::string dequeue(const sp<V1_0::ICvxBufferCallback>& callback, int32_t surfaceId) {
    // Stays "not called" if the proxy returns without invoking the callback, so a call that never
    // delivers results shows up in the comparison.
    std::string got = "not called";
    // The callback runs synchronously inside dequeueBuffer, so `got` is already set when `r` is
    // inspected. For example, status 0xCA000001 renders as 3388997633.
    Return<void> r = callback->dequeueBuffer(surfaceId, [&](CameraStatus s, uint64_t id, const hidl_handle& h,
                                                            uint32_t extra) {
        got = std::to_string(uint32_t(s)) + " " + std::to_string(id) + " " +
              (h.getNativeHandle() == nullptr ? "null" : "handle") + " " + std::to_string(extra);
    });
    // If the transaction failed, its description replaces the values. The dead-object check in the
    // first test compares against exactly that text.
    return r.isOk() ? got : r.description();
}

// Sends all four client methods from the app to the server through a real proxy. The server then
// calls all four buffer-callback methods back into the app through the proxy it received. Finally
// it checks what happens once the app is gone.
TEST(Transport, EveryMethodAcrossTwoProcesses) {
    SimProcess server("camera-server"), app("camera-app");
    sp<CallbackClient> clients = new CallbackClient;
    sp<BufferCallback> buffers = new BufferCallback;
    sp<V1_0::ICvxCallbackClient> proxy = clientsIn(clients, server, app);
    // The handle must be the binderized proxy class and not the local object; otherwise the calls
    // below would never cross the transport.
    ASSERT_NE(dynamic_cast<V1_0::BpHwCvxCallbackClient*>(proxy.get()), nullptr);
    app.run([&] {
        EXPECT_EQ(valueOf(proxy->existCallbackClient()), answerOf(1));
        // The argument extremes (INT64_MIN, INT64_MAX, negative and minimal surface ids) check
        // that sign and width survive marshalling. The recorded lines show them in decimal.
        EXPECT_EQ(valueOf(proxy->createCallbackClient(INT64_MIN)), answerOf(2));
        EXPECT_EQ(valueOf(proxy->setOutputSurfaces(-1, buffers, {3, -4, INT32_MIN})), answerOf(3));
        EXPECT_EQ(valueOf(proxy->destroyCallbackClient(INT64_MAX)), answerOf(4));
    });
    // "remote" in the third line means the callback reached the server as a proxy, not as the
    // app's own object.
    EXPECT_EQ(clients->calls(), (std::vector<std::string>{"1 existCallbackClient()",
                                                          "2 createCallbackClient(-9223372036854775808)",
                                                          "3 setOutputSurfaces(-1, remote, [3, -4, -2147483648])",
                                                          "4 destroyCallbackClient(9223372036854775807)"}));
    // The implementation ran in the server's context, not on the app's calling thread.
    EXPECT_EQ(clients->lastProcess(), "camera-server");

    // The server calls back through the proxy it received.
    sp<V1_0::ICvxBufferCallback> callback = clients->callback;
    // What the server kept is a proxy whose peer is the app, so the calls below go server to app.
    ASSERT_NE(dynamic_cast<V1_0::BpHwCvxBufferCallback*>(callback.get()), nullptr);
    server.run([&] {
        // The values the callback answers with are status 0xCA000001 (3388997633), id
        // 0x8000000000000005 (9223372036854775813), no handle, and extra 0xFFFFFFF0 (4294967280).
        EXPECT_EQ(dequeue(callback, -7), "3388997633 9223372036854775813 null 4294967280");
        // UINT64_MAX and 1<<63 check that the top bit of an unsigned buffer id survives the
        // crossing.
        EXPECT_EQ(valueOf(callback->enqueueBuffer(-7, UINT64_MAX)), answerOf(2));
        EXPECT_EQ(valueOf(callback->cancelBuffer(0, uint64_t(1) << 63)), answerOf(3));
        EXPECT_EQ(valueOf(callback->setTimestamp(5, -1)), answerOf(4));
    });
    EXPECT_EQ(buffers->calls(),
              (std::vector<std::string>{"1 dequeueBuffer(-7)", "2 enqueueBuffer(-7, 18446744073709551615)",
                                        "3 cancelBuffer(0, 9223372036854775808)", "4 setTimestamp(5, -1)"}));
    // The buffer callback ran in the app, answering calls that came from the server.
    EXPECT_EQ(buffers->lastProcess(), "camera-app");

    // Once the app has gone, calls into it fail with the dead-object error.
    app.kill();
    server.run([&] {
        // The peer is gone, so the Return carries the dead-object status and no implementation
        // runs.
        EXPECT_TRUE(callback->enqueueBuffer(1, 1).isDeadObject());
        // No callback is invoked, so dequeue returns the transport's description, which is built
        // here from DEAD_OBJECT for comparison.
        EXPECT_EQ(dequeue(callback, 1), Status::fromStatusT(android::DEAD_OBJECT).description());
    });
    // Drops both remaining references to the proxy while server and app still exist. The one
    // inside `clients` would otherwise last as long as `clients` does.
    callback.clear();
    clients->callback.clear();
}

// A server whose implementation answers each surface id it is handed with a timestamp
// call on the callback it is handed.
struct EchoingClients : public CallbackClient {
    // Calls back once per surface id, in order, before recording the call itself. The results of
    // those setTimestamp calls are ignored.
    Return<CameraStatus> setOutputSurfaces(int64_t clientId, const sp<V1_0::ICvxBufferCallback>& bufferCallback,
                                           const hidl_vec<int32_t>& surfaceIds) override {
        // In the server, bufferCallback is a proxy into the app. Each setTimestamp is therefore a
        // nested call that the app serves while waiting on setOutputSurfaces, and the ids it
        // carries are exactly what the server read from the request.
        for (int32_t id : surfaceIds) bufferCallback->setTimestamp(id, 0);
        return CallbackClient::setOutputSurfaces(clientId, bufferCallback, surfaceIds);
    }
};

// A hostile app sends setOutputSurfaces with one more embedded buffer than the method
// has, naming the surface ids as its parent: the server refuses the call, and the app's
// callback hears nothing it did not send (before, the server's own heap addresses came
// back as surface ids).
TEST(Transport, AnEmbeddedBufferOutsideAPointerFieldIsRefusedAcrossProcesses) {
    SimProcess server("camera-server"), app("camera-app");
    sp<EchoingClients> clients = new EchoingClients;
    sp<BufferCallback> buffers = new BufferCallback;
    sp<V1_0::ICvxCallbackClient> proxy = clientsIn(clients, server, app);
    app.run([&] {
        // toBinder on a proxy yields its remote binder, and on a local object its stub. The raw
        // transact below therefore reaches the server, and the callback travels as the app's stub.
        sp<IBinder> remote = android::hardware::toBinder<V1_0::ICvxCallbackClient>(proxy);
        sp<IBinder> callback = android::hardware::toBinder<V1_0::ICvxBufferCallback>(buffers);
        // Writes a setOutputSurfaces request by hand in wire order: the token, the client id, the
        // callback binder, the 16-byte vector object, and its 12 element bytes as a child at
        // offset 0 of the vector.
        auto request = [&](Parcel& data, bool hostile) {
            data.writeInterfaceToken(V1_0::ICvxCallbackClient::descriptor);
            data.writeInt64(1);
            data.writeStrongBinder(callback);
            const hidl_vec<int32_t> ids{11, 22, 33};
            size_t object, elements;
            // `object` receives the vector's item handle, so the element buffer can name it as its
            // parent.
            data.writeBuffer(&ids, sizeof ids, &object);
            // `elements` receives the element buffer's handle, so the extra buffer can name it as
            // its parent.
            data.writeEmbeddedBuffer(ids.data(), 12, &elements, object, 0);
            if (!hostile) return;
            const uint8_t byte = 1;
            // The extra one-byte child names the element buffer at offset 0, a place where the
            // reader has no pointer field.
            data.writeEmbeddedBuffer(&byte, 1, nullptr, elements, 0);
        };
        Parcel hostile, reply;
        request(hostile, true);
        // Code 3 is setOutputSurfaces. The refusal comes back as the transact status, before the
        // implementation runs, so no setTimestamp reaches the app either.
        EXPECT_EQ(remote->transact(3, hostile, &reply, 0), android::BAD_VALUE);
        EXPECT_TRUE(clients->calls().empty());
        EXPECT_TRUE(buffers->calls().empty());
        // The same request without the extra buffer is served, and answered with exactly
        // the ids sent.
        Parcel plain, answer;
        request(plain, false);
        // This request differs only in the missing extra buffer, so the BAD_VALUE above is caused
        // by that buffer alone.
        ASSERT_EQ(remote->transact(3, plain, &answer, 0), OK);
    });
    EXPECT_EQ(clients->calls(), std::vector<std::string>{"3 setOutputSurfaces(1, remote, [11, 22, 33])"});
    // One setTimestamp per id, written by EchoingClients from the ids it received. Here these are
    // 11, 22, 33 and nothing else.
    EXPECT_EQ(buffers->calls(), (std::vector<std::string>{"4 setTimestamp(11, 0)", "4 setTimestamp(22, 0)",
                                                          "4 setTimestamp(33, 0)"}));
}

// The buffer object lives in the app. The server calls it and reads the returned handle while the
// reply still holds it.
TEST(Transport, ABufferCrossesAsANewDescriptorOfTheSameFile) {
    SimProcess server("camera-server"), app("camera-app");
    MemfdBuffer buffer;
    sp<BufferCallback> buffers = new BufferCallback;
    // The answer's handle wraps the memfd. The checks below read it back as one descriptor and two
    // ints.
    buffers->answer.buffer = buffer.handle();
    sp<IBase> remote = publish(buffers, app, server);
    int received = -1;
    server.run([&] {
        sp<V1_0::ICvxBufferCallback> callback = V1_0::ICvxBufferCallback::castFrom(remote, true);
        // The callback runs while the reply parcel still holds the received descriptor, so it is
        // read here and not kept.
        ASSERT_TRUE(callback->dequeueBuffer(2, [&](CameraStatus, uint64_t, const hidl_handle& h, uint32_t) {
                                 const native_handle_t* n = h.getNativeHandle();
                                 ASSERT_NE(n, nullptr);
                                 ASSERT_EQ(n->numFds, 1);
                                 ASSERT_EQ(n->numInts, 2);
                                 EXPECT_EQ(n->data[1], 640);
                                 EXPECT_EQ(n->data[2], -480);
                                 received = n->data[0];
                                 // A different descriptor number refers to the same open file.
                                 // Reading 7 bytes (including the terminator) shows the file's
                                 // content came through.
                                 EXPECT_NE(received, buffer.fd());
                                 EXPECT_TRUE(sameFile(received, buffer.fd()));
                                 char pixels[7] = {};
                                 EXPECT_EQ(pread(received, pixels, sizeof pixels, 0), 7);
                                 EXPECT_STREQ(pixels, "pixels");
                             }).isOk());
    });
    // The copy lived in the reply, which closed it; the app's descriptor stays open.
    EXPECT_EQ(fcntl(received, F_GETFD), -1);
    // Closing the received copy must leave the app's own descriptor open.
    EXPECT_NE(fcntl(buffer.fd(), F_GETFD), -1);
}

TEST(Transport, SetOutputSurfacesWithNoLocalAndRemoteCallbacks) {
    // The app's pool is started by the first setOutputSurfaces, so that the server's calls
    // into its buffer callback can be served while it waits.
    SimProcess server("camera-server"), app("camera-app", 2, false), third("camera-third");
    sp<CallbackClient> clients = new CallbackClient;
    sp<V1_0::ICvxCallbackClient> proxy = clientsIn(clients, server, app);
    std::vector<std::string> nested;
    // Each non-null callback the server receives gets one dequeueBuffer(9) from inside the
    // server's handling. The four non-null sends below give the four entries checked at the end.
    clients->withCallback = [&](const sp<V1_0::ICvxBufferCallback>& cb) {
        if (cb != nullptr) nested.push_back(dequeue(cb, 9));
    };

    // No callback.
    app.run([&] {
        // A null callback with no surfaces is still served, and the server records it as "null".
        EXPECT_EQ(valueOf(proxy->setOutputSurfaces(1, nullptr, {})), answerOf(3));
        // Even with no callback sent, this first setOutputSurfaces started the app's pool.
        EXPECT_TRUE(android::hardware::ProcessState::self()->isThreadPoolStarted());
    });
    EXPECT_EQ(clients->calls().back(), "3 setOutputSurfaces(1, null, [])");

    // The app's own callback: its stub travels, and the server's nested call reaches it
    // while the app waits. A second call sends the same stub.
    sp<BufferCallback> own = new BufferCallback;
    app.run([&] { ASSERT_TRUE(proxy->setOutputSurfaces(2, own, {1}).isOk()); });
    // gBnMap maps a local object to its stub. promote() confirms that the stub created for the
    // first send is still alive and is the buffer-callback stub.
    sp<IBinder> firstStub = android::hardware::details::gBnMap.get(own.get(), nullptr).promote();
    ASSERT_NE(dynamic_cast<V1_0::BnHwCvxBufferCallback*>(firstStub.get()), nullptr);
    // This is the binder the server saw for the first send, kept to compare with the second.
    sp<IBinder> firstSeen = server.run([&] { return android::hardware::toBinder<V1_0::ICvxBufferCallback>(clients->callback); });
    app.run([&] { ASSERT_TRUE(proxy->setOutputSurfaces(3, own, {1, 2}).isOk()); });
    // The second send reuses the first stub, and the server sees the same binder, so a callback
    // keeps its identity across calls.
    EXPECT_EQ(android::hardware::details::gBnMap.get(own.get(), nullptr).promote(), firstStub);
    EXPECT_EQ(server.run([&] { return android::hardware::toBinder<V1_0::ICvxBufferCallback>(clients->callback); }), firstSeen);
    // One nested dequeueBuffer per send. Each reached the app's own object while the app waited.
    EXPECT_EQ(own->calls(), (std::vector<std::string>{"1 dequeueBuffer(9)", "1 dequeueBuffer(9)"}));
    EXPECT_EQ(own->lastProcess(), "camera-app");

    // A proxy of a third process's callback: its own binder travels.
    sp<BufferCallback> theirs = new BufferCallback;
    // `theirs` lives in the third process; the app holds only a proxy to it.
    sp<IBase> theirsInApp = publish(theirs, third, app);
    app.run([&] {
        sp<V1_0::ICvxBufferCallback> forwarded = V1_0::ICvxBufferCallback::castFrom(theirsInApp, true);
        // The app forwards that proxy, so the server's nested call goes straight to the third
        // process.
        ASSERT_TRUE(proxy->setOutputSurfaces(4, forwarded, {7}).isOk());
    });
    EXPECT_EQ(theirs->calls(), std::vector<std::string>{"1 dequeueBuffer(9)"});
    EXPECT_EQ(theirs->lastProcess(), "camera-third");

    // A proxy of the server's own callback: the server gets its own object back.
    sp<BufferCallback> servers = new BufferCallback;
    // `servers` lives in the server itself, and the app holds a proxy to it.
    sp<IBase> serversInApp = publish(servers, server, app);
    app.run([&] {
        sp<V1_0::ICvxBufferCallback> back = V1_0::ICvxBufferCallback::castFrom(serversInApp, true);
        ASSERT_TRUE(proxy->setOutputSurfaces(5, back, {}).isOk());
    });
    // Sent back to the process that owns it, the callback arrives as the server's own object
    // ("local") and not as a proxy.
    EXPECT_EQ(clients->callback, sp<V1_0::ICvxBufferCallback>(servers));
    EXPECT_EQ(clients->calls().back(), "3 setOutputSurfaces(5, local, [])");
    // Four nested calls in total: two through the app's stub, one to the third process, and one
    // made locally in the server. The null send added none.
    EXPECT_EQ(nested, std::vector<std::string>(4, "3388997633 9223372036854775813 null 4294967280"));
    // Releases the callback held by `clients`, which otherwise lasts as long as `clients` does.
    clients->callback.clear();
}

TEST(Transport, AReplyFromInsideTheCallbackAnswersTheCallerBeforeTheImplementationReturns) {
    SimProcess server("camera-server"), app("camera-app");
    sp<BufferCallback> buffers = new BufferCallback;
    std::promise<void> callerAnswered;
    std::shared_future<void> answered = callerAnswered.get_future().share();
    std::atomic<bool> sawTheAnswer{false};
    // The hook waits up to ten seconds for the caller's side to signal. It records whether the
    // signal came in that time.
    buffers->after = [&] { sawTheAnswer = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready; };
    sp<IBase> remote = publish(buffers, app, server);
    server.run([&] {
        // `remote` names the app's object, so this call crosses from the server to the app.
        sp<V1_0::ICvxBufferCallback> callback = V1_0::ICvxBufferCallback::castFrom(remote, true);
        // This returns only once the reply has reached the server, and `after` is still waiting at
        // that point.
        EXPECT_EQ(dequeue(callback, 1), "3388997633 9223372036854775813 null 4294967280");
    });
    // This is signalled only after the server's call returned. If the reply were sent only after
    // the implementation finished, `after` would have timed out first and recorded false.
    callerAnswered.set_value();
    // Waits until the app has finished handling the call, so sawTheAnswer holds its final value
    // before the check.
    sim::waitForIdle(app);
    EXPECT_TRUE(sawTheAnswer);
}

// A dequeueBuffer request to a stub in this process.
void dequeueThroughAStub(int answers) {
    sp<BufferCallback> impl = new BufferCallback;
    // How many times the implementation invokes its callback: 0 or 2 in the death test below.
    impl->answers = answers;
    sp<IBinder> stub = new V1_0::BnHwCvxBufferCallback(impl);
    Parcel data, reply;
    data.writeInterfaceToken(V1_0::ICvxBufferCallback::descriptor);
    data.writeInt32(1);
    // Transacts straight into the stub in this process. The stub aborts when the callback count is
    // not exactly one.
    stub->transact(1, data, &reply, 0);
}

TEST(TransportDeathTest, DequeueBufferMustCallItsCallbackExactlyOnce) {
    // The threadsafe style runs the death statement in a freshly started process, so threads that
    // other tests started are not forked mid-state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(dequeueThroughAStub(0),
                 "vendor\\.corvexa\\.hardware\\.camera\\.callbackclient@1\\.0::CvxBufferCallback: "
                 "dequeueBuffer: _hidl_cb not called, but must be called once\\.");
    EXPECT_DEATH(dequeueThroughAStub(2),
                 "vendor\\.corvexa\\.hardware\\.camera\\.callbackclient@1\\.0::CvxBufferCallback: "
                 "dequeueBuffer: _hidl_cb called a second time, but must be called once\\.");
}

TEST(Transport, AFailedImplementationReturnGoesBackAsTheReplyStatus) {
    SimProcess server("camera-server"), app("camera-app");
    sp<CallbackClient> clients = new CallbackClient;
    sp<BufferCallback> buffers = new BufferCallback;
    sp<V1_0::ICvxCallbackClient> proxy = clientsIn(clients, server, app);
    sp<IBase> remote = publish(buffers, app, server);
    // After this, both implementations return failed Returns, while the calls are still recorded.
    clients->failCalls();
    buffers->failCalls();
    app.run([&] {
        Return<CameraStatus> r = proxy->createCallbackClient(1);
        // A failed Return from the implementation reaches the caller as a transaction failure with
        // UNKNOWN_ERROR, not as a CameraStatus.
        EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
        EXPECT_EQ(r.status().transactionError(), android::UNKNOWN_ERROR);
    });
    server.run([&] {
        sp<V1_0::ICvxBufferCallback> callback = V1_0::ICvxBufferCallback::castFrom(remote, true);
        EXPECT_EQ(callback->setTimestamp(1, 2).status().transactionError(), android::UNKNOWN_ERROR);
        // dequeueBuffer has answered through its callback before its Return failed.
        EXPECT_EQ(dequeue(callback, 3), "3388997633 9223372036854775813 null 4294967280");
    });
    // Both servers carry on.
    app.run([&] { EXPECT_TRUE(proxy->ping().isOk()); });
    // Failed calls still ran: one createCallbackClient, and setTimestamp plus dequeueBuffer on the
    // buffer callback.
    EXPECT_EQ(clients->calls().size(), 1u);
    EXPECT_EQ(buffers->calls().size(), 2u);
}

TEST(Transport, AResultThatCannotBeWrittenSendsOnlyAFailedStatus) {
    // A handle with more descriptors than a parcel carries.
    native_handle_t tooMany = {static_cast<int>(sizeof(native_handle_t)), NATIVE_HANDLE_MAX_FDS + 1, 0};
    sp<BufferCallback> buffers = new BufferCallback;
    // The handle claims NATIVE_HANDLE_MAX_FDS + 1 descriptors and no ints. Writing it into the
    // reply fails.
    buffers->answer.buffer = &tooMany;
    sp<IBinder> stub = new V1_0::BnHwCvxBufferCallback(buffers);
    Parcel data, reply;
    data.writeInterfaceToken(V1_0::ICvxBufferCallback::descriptor);
    data.writeInt32(1);
    stub->transact(1, data, &reply, 0);
    // The reply holds only a failed status: exception code -129 (EX_TRANSACTION_FAILED), an empty
    // message, and -22 (BAD_VALUE). None of the results are in it.
    EXPECT_EQ(items(reply), (std::vector<std::string>{"I32 -129", "Text ", "I32 -22"}));

    SimProcess server("camera-server"), app("camera-app");
    sp<IBase> remote = publish(buffers, app, server);
    server.run([&] {
        sp<V1_0::ICvxBufferCallback> callback = V1_0::ICvxBufferCallback::castFrom(remote, true);
        bool called = false;
        // A reply without results never invokes the callback, and the status reaches the caller as
        // written.
        Return<void> r = callback->dequeueBuffer(1, [&](auto&&...) { called = true; });
        EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
        EXPECT_EQ(r.status().transactionError(), android::BAD_VALUE);
        EXPECT_FALSE(called);
    });
}

}  // namespace
}  // namespace camera_test
