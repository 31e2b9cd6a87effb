// The passthrough wrappers: their queue and its limit, trace sections across threads, the
// relays of synchronous callbacks, the callback objects of the set-response methods, and
// what happens around a missing, failing or released implementation.
#include "support.h"

#include <cutils/trace_recorder.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/Static.h>
#include <hidl/TaskRunner.h>
#include <hostplatform/testing/HalTraceRecorder.h>
#include <liblog/capture.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace radio_test {
namespace {

using android::OK;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Status;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::TraceRecorder;
using hostplatform::testing::waitForTaskRunnersIdle;
namespace r10 = ::android::hardware::radio::V1_0;
namespace v20 = ::vendor::corvexa::hardware::radio::V2_0;
namespace v25 = ::vendor::corvexa::hardware::radio::V2_5;

// A one-way call refused by a full passthrough queue must report exactly this message.
const char kQueueFull[] = "Passthrough oneway function queue exceeds maximum size.";

// The function counts the end events among all the recorded ones, which is the number of trace
// sections that have closed.
size_t ends(TraceRecorder& trace) {
    size_t n = 0;
    for (const auto& e : trace.events()) n += !e.begin;
    return n;
}

// The type and the error are both 0, so the recording implementation prints the value as {E0,
// serial, E0}; for example, info(4) prints as {E0, 4, E0}.
r10::RadioResponseInfo info(int32_t serial) {
    return r10::RadioResponseInfo{r10::RadioResponseType(0), serial, r10::RadioError(0)};
}

// One one-way method of each wrapper, called with a number, and the line the recording
// implementation makes of that call.
template <typename U>
struct OneWay;
// For IRadio, the method is the one declared at 2.9 itself, with code 279.
template <>
struct OneWay<RadioUnit> {
    static constexpr const char* kMethod = "setupXcapUserAgentString";
    static Return<void> call(V2_9::IRadio* w, int32_t i) { return w->setupXcapUserAgentString(i, "ua"); }
    static std::string line(int32_t i) { return "279 setupXcapUserAgentString(" + std::to_string(i) + ", \"ua\")"; }
};
// For IRadioIndication, the type is value-initialised, so the recording implementation prints it
// as E0.
template <>
struct OneWay<IndicationUnit> {
    static constexpr const char* kMethod = "stkCallSetup";
    static Return<void> call(V2_9::IRadioIndication* w, int32_t i) {
        return w->stkCallSetup(r10::RadioIndicationType{}, i);
    }
    static std::string line(int32_t i) { return "15 stkCallSetup(E0, " + std::to_string(i) + ")"; }
};
// For IRadioResponse, acknowledgeRequest is recorded under code 129.
template <>
struct OneWay<ResponseUnit> {
    static constexpr const char* kMethod = "acknowledgeRequest";
    static Return<void> call(V2_9::IRadioResponse* w, int32_t i) { return w->acknowledgeRequest(i); }
    static std::string line(int32_t i) { return "129 acknowledgeRequest(" + std::to_string(i) + ")"; }
};
// For IImsRadioResponse, the method is the one declared at 2.9 itself, with code 184, and the
// number travels as the serial of the info.
template <>
struct OneWay<ImsResponseUnit> {
    static constexpr const char* kMethod = "setupXcapUserAgentStringResponse";
    static Return<void> call(V2_9::IImsRadioResponse* w, int32_t i) {
        return w->setupXcapUserAgentStringResponse(info(i));
    }
    static std::string line(int32_t i) {
        return "184 setupXcapUserAgentStringResponse({E0, " + std::to_string(i) + ", E0})";
    }
};

// Runs `test(U{})` for each of the four units.
template <typename Test>
void forEachUnit(const Test& test) {
    // Each unit is passed as an empty value, so the generic lambdas can recover its type with
    // decltype.
    test(RadioUnit{});
    test(IndicationUnit{});
    test(ResponseUnit{});
    test(ImsResponseUnit{});
}

// The worker held inside call 0, calls 1 to 3000 wait and call 3001 is refused: it never
// runs and its section ends on the caller's thread; the waiting calls still run.
template <typename U>
void queueRefusesCall3001() {
    // Each message that fails names the unit, because one test runs all four.
    SCOPED_TRACE(U::kName);
    typedef OneWay<U> M;
    sp<typename U::Impl> impl = new typename U::Impl;
    // The worker will stop inside call 0 of this method until release, so every later call stays
    // in the queue.
    impl->blockIn(M::kMethod);
    sp<typename U::I> wrapper = new typename U::Bs(impl);
    hostplatform::testing::HalTraceRecorder trace;
    // The recorder exists before call 0, so every section from call 0 onward is captured.
    ASSERT_TRUE(M::call(wrapper.get(), 0).isOk());
    // Waiting here makes sure call 0 has left the queue, so the queue itself holds exactly calls 1
    // to 3000.
    impl->waitEntered();  // the worker holds the first call; 3000 may wait
    int32_t accepted = 0;
    while (accepted < 3000 && M::call(wrapper.get(), accepted + 1).isOk()) ++accepted;
    EXPECT_EQ(accepted, 3000);
    Return<void> refused = M::call(wrapper.get(), 3001);
    // The refusal comes back from the call itself, so the caller sees the failure even though the
    // method is one-way.
    EXPECT_EQ(refused.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(refused.status().exceptionMessage(), kQueueFull);
    const std::string section = std::string("HIDL::") + U::kName + "::" + M::kMethod + "::passthrough";
    const auto events = trace.events();
    // The 3003 events are 3002 begins, for calls 0 to 3001, plus the single end of the refused
    // call; no queued call has ended yet, because call 0 is still held.
    EXPECT_EQ(events.size(), 3003u);
    if (events.size() == 3003u) {
        // Calls 0 to 3000 take indices 0 to 3000, so index 3001 is the begin of call 3001 and
        // index 3002 is its end.
        EXPECT_EQ(events[3001].name, section);  // the refused call's begin...
        EXPECT_FALSE(events[3002].begin);       // ...and its end, on this thread
        // The end is on the caller's thread because the refused call never reached the worker.
        EXPECT_EQ(events[3002].tid, static_cast<pid_t>(syscall(SYS_gettid)));
    }
    // The base-interface methods do not wait for the queue.
    EXPECT_TRUE(wrapper->ping().isOk());
    // After release, the worker finishes call 0 and then runs the 3000 waiting calls in order.
    impl->release();
    waitForTaskRunnersIdle();
    std::vector<std::string> calls = impl->calls();
    // The 3001 calls are call 0 plus the 3000 accepted ones; the refused call 3001 is absent, and
    // the last entry is call 3000.
    ASSERT_EQ(calls.size(), 3001u);
    EXPECT_EQ(calls.back(), M::line(3000));
    // Every section ended.
    EXPECT_EQ(trace.begun().size(), 3003u);
    // The 3003 ends are the 3001 calls that ran, plus the refused call, plus ping.
    EXPECT_EQ(ends(trace), 3003u);
}

TEST(Passthrough, TheQueueRefusesCall3001AndRunsThePendingOnes) {
    // decltype(u) turns each unit value back into the template argument.
    forEachUnit([](auto u) { queueRefusesCall3001<decltype(u)>(); });
}

// Each wrapper traces under its own interface's name, inherited methods too, and calls
// the implementation under its own interface's code.
TEST(Passthrough, ResponseWrappersTraceAndCallUnderTheirOwnInterface) {
    // The two recording implementations are separate, so the codes each one records can be
    // compared side by side.
    sp<RecordingResponse> response = new RecordingResponse;
    sp<RecordingImsResponse> ims = new RecordingImsResponse;
    sp<V2_9::IRadioResponse> bsResponse = new V2_9::BsRadioResponse(response);
    sp<V2_9::IImsRadioResponse> bsIms = new V2_9::BsImsRadioResponse(ims);
    hostplatform::testing::HalTraceRecorder trace;
    // getIccCardStatusResponse has code 1 in both interfaces, so this pair checks only that each
    // trace name carries its own interface.
    ASSERT_TRUE(bsResponse->getIccCardStatusResponse(info(1), {}).isOk());
    ASSERT_TRUE(bsIms->getIccCardStatusResponse(info(2), {}).isOk());
    ASSERT_TRUE(bsResponse->setSmsFwkReadyRsp(info(3)).isOk());
    ASSERT_TRUE(bsIms->setupXcapUserAgentStringResponse(info(4)).isOk());
    // hangupAllResponse is inherited by both interfaces but sits at a different place in each
    // chain, so it records as 140 for IRadioResponse and 136 for IImsRadioResponse.
    ASSERT_TRUE(bsResponse->hangupAllResponse(info(5)).isOk());
    ASSERT_TRUE(bsIms->hangupAllResponse(info(6)).isOk());
    // waitFor(3) returns the calls in order, so the lines also show that each queue kept the order
    // of its calls.
    EXPECT_EQ(response->waitFor(3), (std::vector<std::string>{
                                        "1 getIccCardStatusResponse({E0, 1, E0}, {0, 0, 0, 0, 0, []})",
                                        "235 setSmsFwkReadyRsp({E0, 3, E0})",
                                        "140 hangupAllResponse({E0, 5, E0})",
                                    }));
    EXPECT_EQ(ims->waitFor(3), (std::vector<std::string>{
                                   "1 getIccCardStatusResponse({E0, 2, E0}, {0, 0, 0, 0, 0, []})",
                                   "184 setupXcapUserAgentStringResponse({E0, 4, E0})",
                                   "136 hangupAllResponse({E0, 6, E0})",
                               }));
    // Waiting for idle makes sure every worker has closed its section before the ends are counted.
    waitForTaskRunnersIdle();
    // Every begin carries the wrapper's interface name, including getIccCardStatusResponse and
    // hangupAllResponse, which that interface inherits from a parent.
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{
                                 "HIDL::IRadioResponse::getIccCardStatusResponse::passthrough",
                                 "HIDL::IImsRadioResponse::getIccCardStatusResponse::passthrough",
                                 "HIDL::IRadioResponse::setSmsFwkReadyRsp::passthrough",
                                 "HIDL::IImsRadioResponse::setupXcapUserAgentStringResponse::passthrough",
                                 "HIDL::IRadioResponse::hangupAllResponse::passthrough",
                                 "HIDL::IImsRadioResponse::hangupAllResponse::passthrough",
                             }));
    // Each of the six calls closed its section once.
    EXPECT_EQ(ends(trace), 6u);
}

// What the implementation gets is the task's own copy: the caller's arguments may change
// or go as soon as the call returns, vectors of structures with strings included.
TEST(Passthrough, ResponseArgumentsAreCopiedDeeply) {
    sp<RecordingResponse> impl = new RecordingResponse;
    // Holding the worker in call 1 means every later task still waits in the queue when its
    // arguments are changed and destroyed.
    impl->blockIn("acknowledgeRequest");
    sp<V2_9::IRadioResponse> wrapper = new V2_9::BsRadioResponse(impl);
    ASSERT_TRUE(wrapper->acknowledgeRequest(1).isOk());
    impl->waitEntered();
    {
        // The arguments live on the heap inside this block, so they are freed at its end, before
        // any queued task runs.
        auto calls = std::make_unique<hidl_vec<v20::CvxSetupDataCallResult>>(2);
        (*calls)[0].base.s16 = "ims";
        (*calls)[1].base.s96 = "10.0.0.1";
        (*calls)[1].i120 = 120;
        auto status = std::make_unique<r10::CardStatus>();
        status->n1 = 3;
        status->apps = hidl_vec<r10::AppStatus>(1);
        status->apps[0].s1 = "usim";
        auto text = std::make_unique<hidl_string>("ATR");
        ASSERT_TRUE(wrapper->getDataCallListResponseEx(info(2), *calls).isOk());
        ASSERT_TRUE(wrapper->getIccCardStatusResponse(info(3), *status).isOk());
        ASSERT_TRUE(wrapper->getATRResponse(info(4), *text).isOk());
        // An empty string and an empty vector must also survive the copy.
        ASSERT_TRUE(wrapper->getATRResponse(info(5), hidl_string()).isOk());
        ASSERT_TRUE(wrapper->getApcInfoResponse(info(6), hidl_vec<int32_t>()).isOk());
        (*calls)[0].base.s16 = "changed";
        status->apps[0].s1 = "changed";
        *text = "changed";
    }  // and gone
    // Only now do the five queued calls run, which is after the caller's copies of their arguments
    // have been destroyed.
    impl->release();
    // Entry 0 of the list is acknowledgeRequest(1), so the checks below start at index 1.
    std::vector<std::string> calls = impl->waitFor(6);
    EXPECT_EQ(calls[1], "163 getDataCallListResponseEx({E0, 2, E0}, [{{0, 0, 0, 0, \"ims\", \"\", \"\", \"\", \"\", "
                        "\"\", 0}, 0}, {{0, 0, 0, 0, \"\", \"\", \"\", \"\", \"\", \"10.0.0.1\", 0}, 120}])");
    EXPECT_EQ(calls[2], "1 getIccCardStatusResponse({E0, 3, E0}, {3, 0, 0, 0, 0, [{\"usim\", \"\"}]})");
    EXPECT_EQ(calls[3], "137 getATRResponse({E0, 4, E0}, \"ATR\")");
    // The empty string arrives as an empty string.
    EXPECT_EQ(calls[4], "137 getATRResponse({E0, 5, E0}, \"\")");
    EXPECT_EQ(calls[5], "165 getApcInfoResponse({E0, 6, E0}, [])");
    waitForTaskRunnersIdle();
}

TEST(Passthrough, AOneWaySectionEndsOnTheWorker) {
    sp<RecordingIndication> impl = new RecordingIndication;
    sp<V2_9::IRadioIndication> wrapper = new V2_9::BsRadioIndication(impl);
    hostplatform::testing::HalTraceRecorder trace;
    // The argument, -2^40, does not fit in 32 bits, so the recorded line checks that the whole
    // value is carried.
    ASSERT_TRUE(wrapper->stkCallSetup(r10::RadioIndicationType{}, -(int64_t(1) << 40)).isOk());
    waitForTaskRunnersIdle();
    EXPECT_EQ(impl->calls(), std::vector<std::string>{"15 stkCallSetup(E0, -1099511627776)"});
    const auto events = trace.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "HIDL::IRadioIndication::stkCallSetup::passthrough");
    // The section begins on the calling thread.
    EXPECT_EQ(events[0].tid, static_cast<pid_t>(syscall(SYS_gettid)));
    EXPECT_FALSE(events[1].begin);
    // The section ends on another thread, which is the worker that ran the call.
    EXPECT_NE(events[1].tid, events[0].tid);
}

TEST(Passthrough, ATwoWayCallDoesNotWaitForTheQueue) {
    sp<RecordingRadio> impl = new RecordingRadio;
    // The one-way getIccCardStatus holds the worker, so any call that waits for the queue would
    // stall behind it.
    impl->blockIn("getIccCardStatus");
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    ASSERT_TRUE(wrapper->getIccCardStatus(1).isOk());
    impl->waitEntered();
    // getCurrentCalls is one-way, so it is queued behind the held call.
    ASSERT_TRUE(wrapper->getCurrentCalls(2).isOk());
    ASSERT_TRUE(wrapper->setResponseFunctions(nullptr, nullptr).isOk());
    // Only setResponseFunctions has been recorded, because the two-way call ran on this thread
    // while the two one-way calls were still held.
    EXPECT_EQ(impl->calls(), std::vector<std::string>{"1 setResponseFunctions(null, null)"});
    impl->release();
    // The queued calls arrive after the two-way one and keep their own order.
    EXPECT_EQ(impl->waitFor(3).back(), "10 getCurrentCalls(2)");
    waitForTaskRunnersIdle();
}

// An indication implementation that also records notifySyspropsChanged.
struct SyspropIndication : public RecordingIndication {
    // The call is recorded with code 0, which sets the base method apart from the indication
    // codes.
    Return<void> notifySyspropsChanged() override { return record(0, "notifySyspropsChanged", ""); }
};

TEST(Passthrough, BaseInterfaceMethods) {
    sp<SyspropIndication> impl = new SyspropIndication;
    sp<V2_9::IRadioIndication> wrapper = new V2_9::BsRadioIndication(impl);
    // A passthrough wrapper reports itself as local.
    EXPECT_FALSE(wrapper->isRemote());
    hostplatform::testing::HalTraceRecorder trace;
    // notifySyspropsChanged is queued behind the indications before it.
    impl->blockIn("callStateChanged");
    // The worker will be held inside this indication.
    ASSERT_TRUE(wrapper->callStateChanged(r10::RadioIndicationType{}).isOk());
    impl->waitEntered();
    ASSERT_TRUE(wrapper->notifySyspropsChanged().isOk());
    // Nothing has been recorded yet, so notifySyspropsChanged is waiting in the queue behind the
    // held indication.
    EXPECT_EQ(impl->calls().size(), 0u);
    impl->release();
    // The base method runs after the indication that was queued before it.
    EXPECT_EQ(impl->waitFor(2), (std::vector<std::string>{"2 callStateChanged(E0)", "0 notifySyspropsChanged()"}));
    waitForTaskRunnersIdle();
    // The direct ones reach the implementation with their arguments as they are.
    EXPECT_FALSE(wrapper->linkToDeath(nullptr, 3).withDefault(true));
    EXPECT_FALSE(wrapper->unlinkToDeath(nullptr).withDefault(true));
    EXPECT_TRUE(wrapper->debug(android::hardware::hidl_handle(), {}).isOk());
    // setHALInstrumentation stays in the wrapper and writes no section.
    auto* instrumentor = dynamic_cast<android::hardware::details::HidlInstrumentor*>(wrapper.get());
    ASSERT_NE(instrumentor, nullptr);
    EXPECT_TRUE(wrapper->setHALInstrumentation().isOk());
    // The wrapper configured itself exactly once for this call.
    EXPECT_EQ(instrumentor->instrumentationConfigureCount(), 1u);
    // There are five sections: the two queued calls plus the three direct ones;
    // setHALInstrumentation has none.
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::IRadioIndication::callStateChanged::passthrough",
                                                       "HIDL::IRadioIndication::notifySyspropsChanged::passthrough",
                                                       "HIDL::IRadioIndication::linkToDeath::passthrough",
                                                       "HIDL::IRadioIndication::unlinkToDeath::passthrough",
                                                       "HIDL::IRadioIndication::debug::passthrough"}));
    // Every one of the five sections closed.
    EXPECT_EQ(ends(trace), 5u);
}

TEST(Passthrough, SynchronousCallbacksGoThroughARelay) {
    sp<RecordingRadio> impl = new RecordingRadio;
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    hostplatform::testing::HalTraceRecorder trace;
    // All four methods that take a synchronous callback are tried with a null one.
    for (Return<void> r : {wrapper->interfaceChain(nullptr), wrapper->interfaceDescriptor(nullptr),
                           wrapper->getHashChain(nullptr), wrapper->getDebugInfo(nullptr)}) {
        EXPECT_EQ(r.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
        EXPECT_EQ(r.status().exceptionMessage(), "Null synchronous callback passed.");
    }
    // A call refused for a null callback opens no section at all.
    EXPECT_TRUE(trace.events().empty());
    // The implementation's chain; the section ends before the caller's callback runs.
    std::vector<std::string> chain;
    bool endedFirst = false;
    ASSERT_TRUE(wrapper->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                           // The callback checks that the last recorded event is already an end,
                           // which shows the section closed before the caller's code ran.
                           endedFirst = !trace.events().back().begin;
                           for (const auto& d : c) chain.push_back(d);
                       }).isOk());
    EXPECT_TRUE(endedFirst);
    // The chain has 13 entries, running from IRadio 2.9 first down to IBase last.
    ASSERT_EQ(chain.size(), 13u);
    EXPECT_EQ(chain.front(), V2_9::IRadio::descriptor);
    EXPECT_EQ(chain.back(), IBase::descriptor);
    EXPECT_EQ(trace.begun(), std::vector<std::string>{"HIDL::IRadio::interfaceChain::passthrough"});
    // Every begin in the trace has its end.
    EXPECT_TRUE(trace.balanced());
}

// An implementation that keeps the relay it is given, and calls it `now` times before
// it returns.
template <typename Impl>
struct Keeping : public Impl {
    // The function keeps a copy of the relay, so the test can call it again after the wrapper's
    // call has returned.
    Return<void> interfaceDescriptor(typename Impl::interfaceDescriptor_cb cb) override {
        kept = cb;
        for (int i = 0; i < now; ++i) cb("kept");
        return android::hardware::Void();
    }
    typename Impl::interfaceDescriptor_cb kept;
    // The default is one call during the method, as an ordinary implementation would make.
    int now = 1;
};

template <typename U>
void relayCalledLate() {
    SCOPED_TRACE(U::kName);
    sp<Keeping<typename U::Impl>> impl = new Keeping<typename U::Impl>;
    sp<typename U::I> wrapper = new typename U::Bs(impl);
    hostplatform::testing::HalTraceRecorder trace;
    // The log capture lets the test count the debug line that the late calls produce.
    hostplatform::testing::LogCapture log;
    int called = 0;
    {
        // The caller's callback is on the heap, so it is freed at the end of this block, before
        // the late calls.
        auto cb = std::make_unique<std::function<void(const hidl_string&)>>([&](const hidl_string&) { ++called; });
        impl->now = 2;  // two calls within: two ends, two callbacks
        // Both calls made during the method reach the caller's callback, and each one ends the
        // section.
        ASSERT_TRUE(wrapper->interfaceDescriptor(*cb).isOk());
    }  // the caller's callback is gone
    EXPECT_EQ(called, 2);
    EXPECT_EQ(ends(trace), 2u);
    // These relay calls come after the wrapper's call has returned and the callback has gone.
    impl->kept("late");
    impl->kept("later");
    // The late calls neither reach the freed callback nor end another section.
    EXPECT_EQ(called, 2);
    EXPECT_EQ(ends(trace), 2u);
    // The two late calls together produce a single debug line under the wrapper's own tag.
    EXPECT_EQ(log.count(ANDROID_LOG_DEBUG, U::kTag, "relaySyncCallback: called after the call returned; ignored"), 1u);
}

TEST(Passthrough, ARelayCalledAfterTheCallDoesNothing) {
    forEachUnit([](auto u) { relayCalledLate<decltype(u)>(); });
}

// A callback that is not of this library's interfaces: no passthrough factory has it.
struct AtciResponse : public v20::IAtciResponse {};
// One that counts the questions about its descriptor.
struct AtciIndication : public v20::IAtciIndication {
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        // asked stays at 0 unless something queries this object's descriptor.
        ++asked;
        return v20::IAtciIndication::interfaceDescriptor(cb);
    }
    int asked = 0;
};
// An IMS indication object of version 2.0 that overrides nothing.
struct ImsIndication : public v20::IImsRadioIndication {};

// Keeps the callback objects the set-response methods hand over.
struct CapturingRadio : public RecordingRadio {
    Return<void> setResponseFunctions(const sp<r10::IRadioResponse>& r, const sp<r10::IRadioIndication>& i) override {
        response = r;
        indication = i;
        return RecordingRadio::setResponseFunctions(r, i);
    }
    Return<void> setResponseFunctionsCvx(const sp<v20::IRadioResponse>& r,
                                         const sp<v20::IRadioIndication>& i) override {
        response = r;
        indication = i;
        return RecordingRadio::setResponseFunctionsCvx(r, i);
    }
    // The callbacks are kept as IBase, so the test can check their concrete type with
    // dynamic_cast.
    sp<IBase> response, indication;
};

TEST(Passthrough, LocalCallbacksAreWrapped) {
    sp<CapturingRadio> impl = new CapturingRadio;
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    sp<RecordingResponse> response = new RecordingResponse;
    sp<RecordingIndication> indication = new RecordingIndication;
    ASSERT_TRUE(wrapper->setResponseFunctions(response, indication).isOk());
    // These are what the implementation received, not the client's objects.
    sp<IBase> wrappedResponse = impl->response, wrappedIndication = impl->indication;
    // The local response object reached the implementation inside a BsRadioResponse of version
    // 2.9.
    ASSERT_NE(dynamic_cast<V2_9::BsRadioResponse*>(wrappedResponse.get()), nullptr);
    ASSERT_NE(dynamic_cast<V2_9::BsRadioIndication*>(wrappedIndication.get()), nullptr);
    // What the HAL calls on the wrappers is queued, then reaches the client's objects.
    sp<r10::IRadioResponse> halResponse = r10::IRadioResponse::castFrom(wrappedResponse);
    // Calling the wrapper through the 1.0 interface, as the HAL would, goes through the queue.
    ASSERT_TRUE(halResponse->acknowledgeRequest(5).isOk());
    EXPECT_EQ(response->waitFor(1), std::vector<std::string>{"129 acknowledgeRequest(5)"});
    // The client's object ran on the wrapper's worker, not on this thread.
    EXPECT_NE(response->threads()[0], std::this_thread::get_id());
    sp<r10::IRadioIndication> halIndication = r10::IRadioIndication::castFrom(wrappedIndication);
    ASSERT_TRUE(halIndication->radioStateChanged(r10::RadioIndicationType{}, r10::RadioState{}).isOk());
    EXPECT_EQ(indication->waitFor(1), std::vector<std::string>{"1 radioStateChanged(E0, E0)"});
    EXPECT_NE(indication->threads()[0], std::this_thread::get_id());

    // A passthrough wrapper is a local object too, and is wrapped once more.
    ASSERT_TRUE(wrapper->setResponseFunctionsCvx(nullptr, sp<V2_9::IRadioIndication>(
                                                              static_cast<V2_9::IRadioIndication*>(
                                                                  wrappedIndication.get())))
                    .isOk());
    // The wrapper passed in comes back inside a new BsRadioIndication.
    auto* twice = dynamic_cast<V2_9::BsRadioIndication*>(impl->indication.get());
    ASSERT_NE(twice, nullptr);
    // The new wrapper is a different object from the one passed in.
    EXPECT_NE(impl->indication, wrappedIndication);
    // A null response stays null rather than being wrapped.
    EXPECT_EQ(impl->response, nullptr);
    waitForTaskRunnersIdle();
}

// The IMS response object of setResponseFunctionsIms gets its own wrapper.
TEST(Passthrough, TheImsResponseObjectIsWrapped) {
    struct ImsCapturingRadio : public RecordingRadio {
        Return<void> setResponseFunctionsIms(const sp<v20::IImsRadioResponse>& r,
                                             const sp<v20::IImsRadioIndication>& i) override {
            response = r;
            return RecordingRadio::setResponseFunctionsIms(r, i);
        }
        sp<v20::IImsRadioResponse> response;
    };
    sp<ImsCapturingRadio> impl = new ImsCapturingRadio;
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    sp<RecordingImsResponse> ims = new RecordingImsResponse;
    ASSERT_TRUE(wrapper->setResponseFunctionsIms(ims, nullptr).isOk());
    // The IMS response object is wrapped in BsImsRadioResponse of version 2.9.
    ASSERT_NE(dynamic_cast<V2_9::BsImsRadioResponse*>(impl->response.get()), nullptr);
    // The cast widens the 2.0 pointer to 2.9, which works only because the wrapper is of version
    // 2.9.
    sp<V2_9::IImsRadioResponse> widened = V2_9::IImsRadioResponse::castFrom(impl->response);
    ASSERT_NE(widened, nullptr);
    // The method declared at 2.9 reaches the client's object through the wrapper's queue.
    ASSERT_TRUE(widened->setupXcapUserAgentStringResponse(info(9)).isOk());
    EXPECT_EQ(ims->waitFor(1), std::vector<std::string>{"184 setupXcapUserAgentStringResponse({E0, 9, E0})"});
    EXPECT_NE(ims->threads()[0], std::this_thread::get_id());
    waitForTaskRunnersIdle();
}

TEST(Passthrough, RemoteAndNullCallbacksPassUnchanged) {
    hostplatform::testing::SimProcess hal("hal"), client("client");
    // The callbacks live in the client process and reach the HAL process as remote objects.
    sp<IBase> response = publish(new RecordingResponse, client, hal);
    sp<IBase> indication = publish(new RecordingIndication, client, hal);
    hal.run([&] {
        sp<CapturingRadio> impl = new CapturingRadio;
        sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
        // The true argument lets the cast reach the remote object rather than stay with a local
        // one.
        sp<r10::IRadioResponse> r = r10::IRadioResponse::castFrom(response, true);
        sp<r10::IRadioIndication> i = r10::IRadioIndication::castFrom(indication, true);
        ASSERT_TRUE(r != nullptr && i != nullptr);
        ASSERT_TRUE(wrapper->setResponseFunctions(r, i).isOk());
        // A remote callback reaches the implementation as the very same object.
        EXPECT_EQ(impl->response, sp<IBase>(r));
        EXPECT_EQ(impl->indication, sp<IBase>(i));
        ASSERT_TRUE(wrapper->setResponseFunctions(nullptr, nullptr).isOk());
        // Null callbacks stay null.
        EXPECT_EQ(impl->response, nullptr);
        EXPECT_EQ(impl->indication, nullptr);
        // The implementation's status comes back as it is.
        impl->failCalls();
        // setResponseFunctions is two-way, so the implementation's failure comes back to the
        // caller.
        EXPECT_FALSE(wrapper->setResponseFunctions(nullptr, nullptr).isOk());
    });
}

TEST(Passthrough, CallbacksThatCannotBeWrapped) {
    sp<RecordingRadio> impl = new RecordingRadio;
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    hostplatform::testing::HalTraceRecorder trace;
    // Two-way: the implementation is not called.
    Return<void> ims = wrapper->setResponseFunctionsIms(nullptr, new ImsIndication);
    EXPECT_EQ(ims.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(ims.status().exceptionMessage(), "Cannot wrap passthrough interface.");
    // One-way: nothing is queued; when the response fails the indication is not asked.
    sp<AtciIndication> atciIndication = new AtciIndication;
    // The response is tried first, and its failure ends the call.
    Return<void> atci = wrapper->setResponseFunctionsForAtci(new AtciResponse, atciIndication);
    EXPECT_EQ(atci.status().exceptionMessage(), "Cannot wrap passthrough interface.");
    // The indication was never looked at, so its descriptor was never asked.
    EXPECT_EQ(atciIndication->asked, 0);
    Return<void> subsidy =
        wrapper->setResponseFunctionsSubsidyLock(nullptr, sp<v25::ISubsidyLockIndication>(new v25::ISubsidyLockIndication));
    EXPECT_EQ(subsidy.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    // Null callbacks of a one-way method are queued as null.
    ASSERT_TRUE(wrapper->setResponseFunctionsForAtci(nullptr, nullptr).isOk());
    // The recorded call shows code 181 with both callbacks still null.
    EXPECT_EQ(impl->waitFor(1), std::vector<std::string>{"181 setResponseFunctionsForAtci(null, null)"});
    waitForTaskRunnersIdle();
    // Each refused call ended its own section.
    EXPECT_EQ(trace.begun().size(), 4u);
    EXPECT_EQ(ends(trace), 4u);
}

// An indication object of version 2.0 that reports a newer interface's descriptor.
struct Misreporting20Indication : public v20::IRadioIndication, public Journal {
    // claimed is the descriptor that this object reports in place of its own.
    explicit Misreporting20Indication(const char* claimed) : claimed(claimed) {}
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb(claimed);
        return android::hardware::Void();
    }
    // The object records every 2.0 indication method through the journal it inherits.
    HX_CHAIN_IRADIOINDICATION_2_0(HX_X_RECORD)
    const char* claimed;
};

TEST(Passthrough, AnObjectThatMisreportsItsDescriptorIsNeitherWrappedNorServed) {
    namespace details = ::android::hardware::details;
    // The factories of this library and of a parent library make nothing for it.
    for (const char* claimed : {V2_9::IRadioIndication::descriptor, V2_9::IRadio::descriptor,
                                ::vendor::corvexa::hardware::radio::V2_8::IRadioIndication::descriptor}) {
        SCOPED_TRACE(claimed);
        sp<Misreporting20Indication> object = new Misreporting20Indication(claimed);
        // The factories take a raw IBase pointer, as they would for any object.
        void* untyped = static_cast<IBase*>(object.get());
        // The stub factory registered under the claimed descriptor makes nothing, because the
        // object is not of that type.
        EXPECT_EQ(details::gBnConstructorMap.get(claimed, nullptr)(untyped), nullptr);
        auto bs = details::gBsConstructorMap.get(claimed, nullptr);
        // A passthrough factory may be missing for a claimed descriptor, and then only its absence
        // counts.
        if (bs) {
            EXPECT_EQ(bs(untyped), nullptr);
        }
        // The general wrapping helper also gives null for the object.
        EXPECT_EQ(details::wrapPassthrough(sp<IBase>(object)), nullptr);
    }
    // The set-response method refuses it, and the implementation is not called.
    sp<CapturingRadio> impl = new CapturingRadio;
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    // The misreported 2.9 descriptor does not trick the set-response method into wrapping the
    // object.
    Return<void> r = wrapper->setResponseFunctionsCvx(nullptr, new Misreporting20Indication(V2_9::IRadioIndication::descriptor));
    EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(r.status().exceptionMessage(), "Cannot wrap passthrough interface.");
    // The implementation saw nothing of the refused call.
    EXPECT_TRUE(impl->calls().empty());
}

TEST(Passthrough, AWrapperWithoutImplementationRefusesEverything) {
    // Each wrapper of the four is built on a null implementation.
    sp<V2_9::IRadio> radio = new V2_9::BsRadio(nullptr);
    sp<V2_9::IRadioIndication> indication = new V2_9::BsRadioIndication(nullptr);
    sp<V2_9::IRadioResponse> response = new V2_9::BsRadioResponse(nullptr);
    sp<V2_9::IImsRadioResponse> ims = new V2_9::BsImsRadioResponse(nullptr);
    hostplatform::testing::HalTraceRecorder trace;
    // A callback that is not null, so the interfaceChain entry is refused for the missing
    // implementation rather than for a null callback.
    auto chain = [](const hidl_vec<hidl_string>&) {};
    // Each kind of method the wrappers have is covered: queued, two-way, direct, synchronous
    // callback, callback wrapping and queued base methods.
    const std::vector<std::pair<const char*, std::function<android::hardware::details::return_status()>>> calls = {
        {"one-way", [&] { return radio->getIccCardStatus(1); }},
        {"code 279", [&] { return radio->setupXcapUserAgentString(1, "x"); }},
        {"two-way", [&] { return radio->setResponseFunctions(nullptr, nullptr); }},
        {"one-way with callbacks", [&] { return radio->setResponseFunctionsForAtci(nullptr, nullptr); }},
        {"indication", [&] { return indication->callStateChanged(r10::RadioIndicationType{}); }},
        {"response", [&] { return response->acknowledgeRequest(1); }},
        {"IMS response", [&] { return ims->setupXcapUserAgentStringResponse(info(1)); }},
        {"IMS response, synchronous callback", [&] { return ims->interfaceDescriptor([](const hidl_string&) {}); }},
        {"response, queued base method", [&] { return response->notifySyspropsChanged(); }},
        {"synchronous callback", [&] { return radio->interfaceChain(chain); }},
        {"direct", [&] { return radio->ping(); }},
        {"direct, bool", [&] { return indication->linkToDeath(nullptr, 1); }},
        {"queued base method", [&] { return indication->notifySyspropsChanged(); }},
    };
    // Every kind fails with EX_NULL_POINTER, and c.first names the one that did not.
    for (const auto& c : calls) EXPECT_EQ(c.second().status().exceptionCode(), Status::EX_NULL_POINTER) << c.first;
    // None of the refused calls opened a section.
    EXPECT_TRUE(trace.events().empty());
    // setHALInstrumentation touches only the wrapper, so it still succeeds without an
    // implementation.
    EXPECT_TRUE(radio->setHALInstrumentation().isOk());
    EXPECT_TRUE(ims->setHALInstrumentation().isOk());
}

// A one-way call whose implementation fails: the caller had its OK when the call was
// queued, and the worker drops the failure.
template <typename U>
void failingImplementation() {
    SCOPED_TRACE(U::kName);
    sp<typename U::Impl> impl = new typename U::Impl;
    // From here on, every call the implementation gets fails.
    impl->failCalls();
    sp<typename U::I> wrapper = new typename U::Bs(impl);
    EXPECT_TRUE(OneWay<U>::call(wrapper.get(), 1).isOk());
    // The second call is accepted, which shows the first failure did not stop the queue.
    EXPECT_TRUE(OneWay<U>::call(wrapper.get(), 2).isOk());
    // Both calls still reached the implementation, in order.
    EXPECT_EQ(impl->waitFor(2), (std::vector<std::string>{OneWay<U>::line(1), OneWay<U>::line(2)}));
    waitForTaskRunnersIdle();  // the dropped failures ended nothing
}

TEST(Passthrough, AFailingImplementationDoesNotReachTheCaller) {
    forEachUnit([](auto u) { failingImplementation<decltype(u)>(); });
}

// Tells, as it dies, how many calls it had received.
template <typename Impl>
struct Outliving : public Impl {
    explicit Outliving(std::shared_ptr<std::atomic<int>> seen) : seen(std::move(seen)) {}
    // The count is taken in the destructor, so seen holds the number of calls the object got
    // before it died.
    ~Outliving() override { *seen = static_cast<int>(this->calls().size()); }
    std::shared_ptr<std::atomic<int>> seen;
};

// The wrapper released with 100 calls waiting: all of them still run, and the
// implementation goes with the last.
template <typename U>
void releasedWrapperDelivers() {
    SCOPED_TRACE(U::kName);
    // The value -1 marks that the implementation has not been destroyed yet.
    auto seen = std::make_shared<std::atomic<int>>(-1);
    sp<Outliving<typename U::Impl>> impl = new Outliving<typename U::Impl>(seen);
    // The worker will be held in call 0, so calls 1 to 100 are queued when the wrapper goes.
    impl->blockIn(OneWay<U>::kMethod);
    {
        sp<typename U::I> wrapper = new typename U::Bs(impl);
        EXPECT_TRUE(OneWay<U>::call(wrapper.get(), 0).isOk());
        impl->waitEntered();
        // Calls 1 to 100 are queued behind the held call.
        for (int i = 1; i <= 100; ++i) EXPECT_TRUE(OneWay<U>::call(wrapper.get(), i).isOk());
    }
    Outliving<typename U::Impl>* raw = impl.get();
    // After this line, only the queued tasks keep the implementation alive, so it must outlive the
    // wrapper to deliver them.
    impl.clear();  // only the tasks hold the implementation now
    // The implementation is still alive while calls remain queued.
    EXPECT_EQ(*seen, -1);
    // The raw pointer is still valid here, because the tasks keep the object alive.
    raw->release();
    waitForTaskRunnersIdle();
    // The count of 101 is call 0 plus the 100 calls queued before the wrapper was released.
    EXPECT_EQ(*seen, 101);
}

TEST(Passthrough, AReleasedWrapperStillDeliversWhatItAccepted) {
    forEachUnit([](auto u) { releasedWrapperDelivers<decltype(u)>(); });
}

// Holds its own wrapper until its notifySyspropsChanged lets go of it: the wrapper then
// ends on its own worker.
template <typename U>
struct SelfHolding : public U::Impl {
    Return<void> notifySyspropsChanged() override {
        // This drops the wrapper, so if the wrapper's last reference goes here, it goes on the
        // wrapper's own worker.
        wrapper.clear();
        return android::hardware::Void();
    }
    sp<typename U::I> wrapper;
};

template <typename U>
void wrapperReleasedOnItsWorker() {
    SCOPED_TRACE(U::kName);
    sp<SelfHolding<U>> impl = new SelfHolding<U>;
    // The weak pointer shows at the end whether the implementation was freed.
    android::wp<SelfHolding<U>> weakImpl = impl;
    impl->blockIn(OneWay<U>::kMethod);
    // The implementation and the wrapper now hold each other, and only notifySyspropsChanged
    // breaks that loop.
    impl->wrapper = new typename U::Bs(impl);
    {
        sp<typename U::I> wrapper = impl->wrapper;
        EXPECT_TRUE(OneWay<U>::call(wrapper.get(), 0).isOk());
        impl->waitEntered();
        // This is queued behind the held call, and it will let go of the wrapper when the worker
        // reaches it.
        EXPECT_TRUE(wrapper->notifySyspropsChanged().isOk());
    }
    SelfHolding<U>* raw = impl.get();
    // After this line, the loop through the implementation's wrapper member is all that keeps both
    // objects alive.
    impl.clear();  // the queued task, through the implementation, holds the last reference
    raw->release();
    waitForTaskRunnersIdle();
    // The implementation was freed, so the wrapper's release on its own worker went through to the
    // end.
    EXPECT_EQ(weakImpl.promote(), nullptr);
}

TEST(Passthrough, AWrapperReleasedOnItsOwnWorkerDoesNotWaitForItself) {
    forEachUnit([](auto u) { wrapperReleasedOnItsWorker<decltype(u)>(); });
}

}  // namespace
}  // namespace radio_test
