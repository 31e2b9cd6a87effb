// The passthrough wrappers: every method on the caller's thread, the relay of dequeueBuffer,
// the wrapping of the buffer callback that setOutputSurfaces carries, the base-interface
// methods and a wrapper without an implementation.
#include "support.h"

#include <cutils/trace_recorder.h>
#include <hidl/TaskRunner.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/HalTraceRecorder.h>
#include <liblog/capture.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace camera_test {
namespace {

using android::hardware::hidl_handle;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Status;
using android::hidl::base::V1_0::IBase;

// The kernel thread id, which is what trace events record in their tid field; std::thread::id
// cannot be compared with it.
pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Through a passthrough wrapper, each Status method of both interfaces reaches the implementation
// on the calling thread with its arguments unconverted. Each call opens and closes a section named
// "HIDL::<interface>::<method>::passthrough", and the implementation's answer comes back as it
// was.
TEST(Passthrough, MethodsReachTheImplementationOnTheCallersThread) {
    sp<BufferCallback> buffers = new BufferCallback;
    sp<CallbackClient> clients = new CallbackClient;
    sp<V1_0::ICvxBufferCallback> b = new V1_0::BsCvxBufferCallback(buffers);
    sp<V1_0::ICvxCallbackClient> c = new V1_0::BsCvxCallbackClient(clients);
    // A passthrough wrapper reports itself as local.
    EXPECT_FALSE(b->isRemote());
    // Created after the wrappers, so the expected section list starts with the first method call.
    hostplatform::testing::HalTraceRecorder trace;
    // withDefault gives OK only when the call failed, and no answerOf value equals OK, so a
    // failure shows as a mismatch.
    EXPECT_EQ(b->enqueueBuffer(-1, UINT64_MAX).withDefault(CameraStatus::OK), answerOf(2));
    EXPECT_EQ(b->cancelBuffer(2, 3).withDefault(CameraStatus::OK), answerOf(3));
    EXPECT_EQ(b->setTimestamp(4, INT64_MIN).withDefault(CameraStatus::OK), answerOf(4));
    EXPECT_EQ(c->existCallbackClient().withDefault(CameraStatus::OK), answerOf(1));
    EXPECT_EQ(c->createCallbackClient(-6).withDefault(CameraStatus::OK), answerOf(2));
    EXPECT_EQ(c->destroyCallbackClient(7).withDefault(CameraStatus::OK), answerOf(4));
    // UINT64_MAX and INT64_MIN arrive in full, rendered as 18446744073709551615 and
    // -9223372036854775808: no narrowing or sign change on the way.
    EXPECT_EQ(buffers->calls(), (std::vector<std::string>{"2 enqueueBuffer(-1, 18446744073709551615)",
                                                           "3 cancelBuffer(2, 3)",
                                                           "4 setTimestamp(4, -9223372036854775808)"}));
    EXPECT_EQ(clients->calls(), (std::vector<std::string>{"1 existCallbackClient()", "2 createCallbackClient(-6)",
                                                           "4 destroyCallbackClient(7)"}));
    for (std::thread::id t : buffers->threads()) EXPECT_EQ(t, std::this_thread::get_id());
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::ICvxBufferCallback::enqueueBuffer::passthrough",
                                                       "HIDL::ICvxBufferCallback::cancelBuffer::passthrough",
                                                       "HIDL::ICvxBufferCallback::setTimestamp::passthrough",
                                                       "HIDL::ICvxCallbackClient::existCallbackClient::passthrough",
                                                       "HIDL::ICvxCallbackClient::createCallbackClient::passthrough",
                                                       "HIDL::ICvxCallbackClient::destroyCallbackClient::passthrough"}));
    // Every begin and end was recorded on this kernel thread, so the wrapper ran nothing on
    // another thread.
    for (const auto& e : trace.events()) EXPECT_EQ(e.tid, tid());
    EXPECT_TRUE(trace.balanced());
    // The implementation's failure comes back unchanged.
    buffers->failCalls();
    // failCalls makes the journal fail each call; the wrapper hands back that status, transaction
    // error included, instead of an answer.
    EXPECT_EQ(b->enqueueBuffer(1, 1).status().transactionError(), android::UNKNOWN_ERROR);
}

// dequeueBuffer returns its results through a callback. A null callback is refused before any
// section is opened or the implementation is called. Otherwise the caller's callback runs once for
// each time the implementation answers, after the passthrough section has ended, and receives the
// implementation's handle pointer.
TEST(Passthrough, DequeueBufferGoesThroughARelay) {
    MemfdBuffer buffer;
    sp<BufferCallback> impl = new BufferCallback;
    impl->answer.buffer = buffer.handle();
    sp<V1_0::ICvxBufferCallback> wrapper = new V1_0::BsCvxBufferCallback(impl);
    hostplatform::testing::HalTraceRecorder trace;
    Return<void> empty = wrapper->dequeueBuffer(1, nullptr);
    EXPECT_EQ(empty.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
    EXPECT_EQ(empty.status().exceptionMessage(), "Null synchronous callback passed.");
    EXPECT_TRUE(trace.events().empty());
    EXPECT_TRUE(impl->calls().empty());

    // The section ends before the caller's callback runs; the handle is the
    // implementation's own, not a copy.
    struct Case {
        // How many times the implementation calls the callback it was given; the caller's callback
        // must run exactly that often.
        int answers;
        size_t ends;
    };
    // The case of 0 checks that a call with no answer still succeeds and never calls the caller's
    // callback.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{0, 0}}) {
        SCOPED_TRACE(c.answers);
        impl->answers = c.answers;
        trace.events();
        hostplatform::testing::traceRecordTake();
        int called = 0;
        bool endedFirst = true;
        ASSERT_TRUE(wrapper
                        ->dequeueBuffer(3, [&](CameraStatus s, uint64_t id, const hidl_handle& h, uint32_t extra) {
                            ++called;
                            // The last trace record taken at the moment the callback runs must be
                            // an end, meaning the wrapper's section had already closed.
                            endedFirst = endedFirst && !hostplatform::testing::traceRecordTake().back().begin;
                            EXPECT_EQ(s, answerOf(1));
                            EXPECT_EQ(id, impl->answer.bufferId);
                            // Pointer equality: the caller sees the very native_handle the
                            // implementation answered with, not a duplicate.
                            EXPECT_EQ(h.getNativeHandle(), buffer.handle());
                            EXPECT_EQ(extra, impl->answer.extraValue);
                        })
                        .isOk());
        EXPECT_EQ(called, c.answers);
        EXPECT_TRUE(endedFirst);
    }
    // One journal line per loop pass and none for the null callback: three in all.
    EXPECT_EQ(impl->calls(), std::vector<std::string>(3, "1 dequeueBuffer(3)"));
}

// Keeps the relay it is given and calls it later.
struct KeepingBufferCallback : public BufferCallback {
    // Stores the relay instead of calling it, so the call returns with no answer and the relay
    // stays callable afterwards.
    Return<void> dequeueBuffer(int32_t, const dequeueBuffer_cb& cb) override {
        kept = cb;
        return android::hardware::Void();
    }
    dequeueBuffer_cb kept;
};

// The caller's callback is destroyed when the call returns (the unique_ptr's block ends). The
// relay the implementation kept must then ignore a late call, logging it once at debug level,
// rather than run the freed callback.
TEST(Passthrough, ARelayCalledAfterTheCallDoesNothing) {
    sp<KeepingBufferCallback> impl = new KeepingBufferCallback;
    sp<V1_0::ICvxBufferCallback> wrapper = new V1_0::BsCvxBufferCallback(impl);
    hostplatform::testing::LogCapture log;
    int called = 0;
    {
        auto cb = std::make_unique<V1_0::ICvxBufferCallback::dequeueBuffer_cb>(
            [&](CameraStatus, uint64_t, const hidl_handle&, uint32_t) { ++called; });
        // The call succeeds even though the implementation never answered.
        ASSERT_TRUE(wrapper->dequeueBuffer(1, *cb).isOk());
    }
    impl->kept(CameraStatus::OK, 1, hidl_handle(), 2);
    EXPECT_EQ(called, 0);
    // Exactly one debug line, under the buffer callback's log tag.
    EXPECT_EQ(log.count(ANDROID_LOG_DEBUG, BufferCallbackUnit::kTag,
                        "relaySyncCallback: called after the call returned; ignored"),
              1u);
}

// A local buffer callback whose descriptor has no passthrough factory.
struct Unwrappable : public BufferCallback {
    // Reports a descriptor that no wrapper can be built for, so setOutputSurfaces has to refuse
    // it.
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb("vendor.corvexa.hardware.camera.callbackclient@1.0::IUnwrappable");
        return android::hardware::Void();
    }
};

// The buffer callback argument of setOutputSurfaces: null and remote objects reach the
// implementation as they are, and a local object arrives wrapped in a BsCvxBufferCallback. A local
// object that cannot be wrapped is refused, and its open section is closed.
TEST(Passthrough, SetOutputSurfacesWrapsALocalCallback) {
    sp<CallbackClient> impl = new CallbackClient;
    sp<V1_0::ICvxCallbackClient> wrapper = new V1_0::BsCvxCallbackClient(impl);
    hostplatform::testing::HalTraceRecorder trace;

    // Null and remote: as they are.
    ASSERT_TRUE(wrapper->setOutputSurfaces(1, nullptr, {}).isOk());
    EXPECT_EQ(impl->callback, nullptr);
    // A proxy over a binder, so it counts as remote and must not be wrapped.
    sp<V1_0::ICvxBufferCallback> remote =
        new V1_0::BpHwCvxBufferCallback(sp<hostplatform::testing::RecordingBinder>(new hostplatform::testing::RecordingBinder));
    ASSERT_TRUE(wrapper->setOutputSurfaces(2, remote, {1}).isOk());
    EXPECT_EQ(impl->callback, remote);

    // Local: a BsCvxBufferCallback around it, through which calls reach it at once.
    sp<BufferCallback> local = new BufferCallback;
    // Calls through the received callback during setOutputSurfaces; the resulting journal line in
    // `local` shows that the wrapper forwards to it synchronously.
    impl->withCallback = [](const sp<V1_0::ICvxBufferCallback>& cb) { cb->enqueueBuffer(5, 6); };
    ASSERT_TRUE(wrapper->setOutputSurfaces(3, local, {-1, -2}).isOk());
    // The implementation holds the wrapper, not `local` itself.
    EXPECT_NE(dynamic_cast<V1_0::BsCvxBufferCallback*>(impl->callback.get()), nullptr);
    EXPECT_EQ(local->calls(), std::vector<std::string>{"2 enqueueBuffer(5, 6)"});
    EXPECT_EQ(impl->calls(), (std::vector<std::string>{"3 setOutputSurfaces(1, null, [])",
                                                       "3 setOutputSurfaces(2, remote, [1])",
                                                       "3 setOutputSurfaces(3, local, [-1, -2])"}));

    // No wrapper for it: refused, the implementation not called, the section ended.
    Return<CameraStatus> refused = wrapper->setOutputSurfaces(4, new Unwrappable, {});
    EXPECT_EQ(refused.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(refused.status().exceptionMessage(), "Cannot wrap passthrough interface.");
    EXPECT_EQ(impl->calls().size(), 3u);
    EXPECT_TRUE(trace.balanced());
}

// An implementation that records notifySyspropsChanged and the thread it runs on.
struct SyspropClient : public CallbackClient {
    // Code 0, so its journal line reads "0 notifySyspropsChanged()".
    Return<void> notifySyspropsChanged() override { return record(0, "notifySyspropsChanged", ""); }
};

// Base-interface methods on a passthrough wrapper. notifySyspropsChanged is queued and runs on
// another thread; the other calls run in place and each opens a passthrough section.
// setHALInstrumentation reconfigures the wrapper's instrumentation and opens no section.
TEST(Passthrough, BaseInterfaceMethods) {
    sp<SyspropClient> impl = new SyspropClient;
    sp<V1_0::ICvxCallbackClient> wrapper = new V1_0::BsCvxCallbackClient(impl);
    hostplatform::testing::HalTraceRecorder trace;
    // Only notifySyspropsChanged goes through the queue.
    ASSERT_TRUE(wrapper->notifySyspropsChanged().isOk());
    EXPECT_EQ(impl->waitFor(1), std::vector<std::string>{"0 notifySyspropsChanged()"});
    EXPECT_NE(impl->threads().back(), std::this_thread::get_id());
    // Lets the queued task finish, including closing its trace section, before the trace is
    // counted below.
    hostplatform::testing::waitForTaskRunnersIdle();
    EXPECT_TRUE(wrapper->ping().isOk());
    EXPECT_TRUE(wrapper->debug(hidl_handle(), {}).isOk());
    // withDefault(true) makes a failed call look like true, so false means a real false answer.
    EXPECT_FALSE(wrapper->linkToDeath(nullptr, 1).withDefault(true));
    EXPECT_FALSE(wrapper->unlinkToDeath(nullptr).withDefault(true));
    std::vector<std::string> chain;
    ASSERT_TRUE(wrapper->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                           for (const auto& d : c) chain.push_back(d);
                       }).isOk());
    EXPECT_EQ(chain, (std::vector<std::string>{V1_0::ICvxCallbackClient::descriptor, IBase::descriptor}));
    auto* instrumentor = dynamic_cast<android::hardware::details::HidlInstrumentor*>(wrapper.get());
    ASSERT_NE(instrumentor, nullptr);
    EXPECT_TRUE(wrapper->setHALInstrumentation().isOk());
    // A single setHALInstrumentation call leads to exactly one reconfiguration.
    EXPECT_EQ(instrumentor->instrumentationConfigureCount(), 1u);
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::ICvxCallbackClient::notifySyspropsChanged::passthrough",
                                                       "HIDL::ICvxCallbackClient::ping::passthrough",
                                                       "HIDL::ICvxCallbackClient::debug::passthrough",
                                                       "HIDL::ICvxCallbackClient::linkToDeath::passthrough",
                                                       "HIDL::ICvxCallbackClient::unlinkToDeath::passthrough",
                                                       "HIDL::ICvxCallbackClient::interfaceChain::passthrough"}));
    // Every section ended: notifySyspropsChanged's on the queue's thread.
    size_t ends = 0;
    // Ends are counted rather than checking balance, since one of the six ends was recorded on the
    // queue's thread.
    for (const auto& e : trace.events()) ends += !e.begin;
    EXPECT_EQ(ends, 6u);
}

// A wrapper built around null refuses every method, base-interface methods included, with
// EX_NULL_POINTER, and opens no trace section.
TEST(Passthrough, AWrapperWithoutAnImplementationRefusesEveryCall) {
    sp<V1_0::ICvxBufferCallback> b = new V1_0::BsCvxBufferCallback(nullptr);
    sp<V1_0::ICvxCallbackClient> c = new V1_0::BsCvxCallbackClient(nullptr);
    hostplatform::testing::HalTraceRecorder trace;
    // A non-null callback, so dequeueBuffer's refusal cannot come from the null-callback check.
    const auto cb = [](CameraStatus, uint64_t, const hidl_handle&, uint32_t) {};
    for (const Status& s : std::vector<Status>{
             b->dequeueBuffer(1, cb).status(), b->enqueueBuffer(1, 2).status(), b->cancelBuffer(1, 2).status(),
             b->setTimestamp(1, 2).status(), c->existCallbackClient().status(), c->createCallbackClient(1).status(),
             c->setOutputSurfaces(1, new BufferCallback, {1}).status(), c->destroyCallbackClient(1).status(),
             c->ping().status(), c->notifySyspropsChanged().status(),
             c->interfaceDescriptor([](const hidl_string&) {}).status()}) {
        EXPECT_EQ(s.exceptionCode(), Status::EX_NULL_POINTER);
    }
    EXPECT_TRUE(trace.events().empty());
}

}  // namespace
}  // namespace camera_test
