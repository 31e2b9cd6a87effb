// Throughput of the simulated transport and of passthrough queues, each printed with its
// ratio to the floor: the same payload handed between plain threads.
//
//   two-way round trips   base ping between two simulated processes (1 and 2 callers);
//                         floor: a mutex/condition-variable ping-pong
//   one-way calls         an (int32, 32-byte string) call, proxy to stub, in accepted
//                         calls per second until every call has arrived; floor: the
//                         same payload handed to another thread one call at a time
//   passthrough accepted  one-way calls through a passthrough wrapper, in accepted calls
//                         per second until drained, refusals apart; floor: a queue with
//                         the wrappers' limit and refusal rule
//   trace point           a begin/end pair with the HAL tag clear
//   dequeueBuffer         camera round trips between two simulated processes, the reply
//                         carrying a handle of one descriptor; floors: the ping-pong and
//                         the transport's two-way ping, each plus one descriptor
//                         duplicated and closed
#include "floors.h"
#include "report.h"
#include "test_table.h"

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>

#include <hx/hx.h>
#include <hx/values.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlTrace.h>
#include <hidl/TaskRunner.h>
#include <hostplatform/testing/Processes.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using android::sp;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Void;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::ProcessScope;
using hostplatform::testing::SimProcess;

namespace {

typedef std::chrono::steady_clock Clock;

double nsPerItem(Clock::time_point start, int64_t items) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(items ? items : 1);
}

// The floors measured first, used by the figures that follow them.
double gPingPongFloorNs[3];
double gHandOffPerSecond;  // accepted calls per second of the one-way floors
double gQueuePerSecond;
double gTwoWayPingNs;
double gDupFloorNs;

// --- floors

struct PingPong {
    std::mutex lock;
    std::condition_variable changed;
    bool request = false, reply = false, stop = false;
    char payload[16];
    std::thread server{[this] {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            changed.wait(g, [&] { return request || stop; });
            if (stop) return;
            request = false;
            payload[0]++;
            reply = true;
            changed.notify_all();
        }
    }};
    void call() {
        std::unique_lock<std::mutex> g(lock);
        payload[1]++;
        request = true;
        changed.notify_all();
        changed.wait(g, [&] { return reply; });
        reply = false;
    }
    ~PingPong() {
        {
            std::lock_guard<std::mutex> g(lock);
            stop = true;
            changed.notify_all();
        }
        server.join();
    }
};

void BM_Floor_PingPong(benchmark::State& state) {
    PingPong pair;  // one pair per calling thread
    auto start = Clock::now();
    for (auto _ : state) pair.call();
    gPingPongFloorNs[state.threads()] = nsPerItem(start, state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_PingPong)->Threads(1)->Threads(2)->UseRealTime();

// The floors of the one-way figures: a 32-byte payload copied into each task.
void BM_Floor_HandOff(benchmark::State& state) { gHandOffPerSecond = handOffFloor(state, std::string(32, 'x')); }
BENCHMARK(BM_Floor_HandOff)->UseRealTime();

void BM_Floor_Queue(benchmark::State& state) { gQueuePerSecond = queueFloor(state, std::string(32, 'x')); }
BENCHMARK(BM_Floor_Queue)->UseRealTime();

// --- the transport

struct Counting : public hxtest::V1_0::IFooCallback {
    Return<void> onEvent(int32_t, const hidl_string& s) override {
        received.fetch_add(s.size() > 0, std::memory_order_release);
        return Void();
    }
    Return<void> ack(int32_t) override { return Void(); }
    Return<void> tell(const hidl_string&) override { return Void(); }
    std::atomic<int64_t> received{0};
};

// A server process with one object, and a client process holding its proxy.
struct World {
    SimProcess server{"bench-server", 4};
    SimProcess client{"bench-client", 2};
    sp<Counting> impl = new Counting;
    sp<hxtest::V1_0::IFooCallback> proxy;
    World() {
        sp<android::hardware::IBinder> stub =
            server.run([&] { return android::hardware::toBinder<hxtest::V1_0::IFooCallback>(impl); });
        sp<android::hardware::IBinder> remote = hostplatform::sim::transferBinder(stub, client);
        proxy = client.run([&] {
            return hxtest::V1_0::IFooCallback::castFrom(
                       android::hardware::fromBinder<IBase, android::hidl::base::V1_0::BpHwBase>(remote), true)
                .withDefault(nullptr);
        });
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

void BM_TwoWayPing(benchmark::State& state) {
    World& w = world();
    ProcessScope scope(w.client);
    auto start = Clock::now();
    for (auto _ : state) {
        if (!w.proxy->ping().isOk()) state.SkipWithError("ping failed");
    }
    double ns = nsPerItem(start, state.iterations());
    state.SetItemsProcessed(state.iterations());
    if (state.threads() == 1) gTwoWayPingNs = ns;
    if (state.thread_index() == 0 && gPingPongFloorNs[state.threads()] > 0)
        state.counters["x_floor"] = ns / gPingPongFloorNs[state.threads()];
}
BENCHMARK(BM_TwoWayPing)->Threads(1)->Threads(2)->UseRealTime();

// --- a camera buffer round trip

// What crossing a process costs a descriptor: one duplicate, closed again.
void BM_Floor_DupOneDescriptor(benchmark::State& state) {
    const int fd = memfd_create("bench-buffer", MFD_CLOEXEC);
    auto start = Clock::now();
    for (auto _ : state) close(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    gDupFloorNs = nsPerItem(start, state.iterations());
    state.SetItemsProcessed(state.iterations());
    close(fd);
}
BENCHMARK(BM_Floor_DupOneDescriptor)->UseRealTime();

namespace camera = vendor::corvexa::hardware::camera::callbackclient::V1_0;

// The app's buffer callback: every dequeue answers with the same one-descriptor buffer.
struct OneBuffer : public camera::ICvxBufferCallback {
    typedef android::hardware::camera::common::V1_0::Status CameraStatus;
    OneBuffer() : handle(native_handle_create(1, 1)) {
        handle->data[0] = memfd_create("bench-buffer", MFD_CLOEXEC);
        handle->data[1] = 0;
    }
    ~OneBuffer() override {
        native_handle_close(handle);
        native_handle_delete(handle);
    }
    Return<void> dequeueBuffer(int32_t, const dequeueBuffer_cb& cb) override {
        cb(CameraStatus::OK, 1, handle, 0);
        return Void();
    }
    Return<CameraStatus> enqueueBuffer(int32_t, uint64_t) override { return CameraStatus::OK; }
    Return<CameraStatus> cancelBuffer(int32_t, uint64_t) override { return CameraStatus::OK; }
    Return<CameraStatus> setTimestamp(int32_t, int64_t) override { return CameraStatus::OK; }
    native_handle_t* handle;
};

void BM_DequeueBufferRoundTrip(benchmark::State& state) {
    SimProcess app("bench-app", 4), server("bench-server", 2);
    sp<OneBuffer> impl = new OneBuffer;
    sp<android::hardware::IBinder> stub = app.run([&] { return android::hardware::toBinder<camera::ICvxBufferCallback>(impl); });
    sp<android::hardware::IBinder> remote = hostplatform::sim::transferBinder(stub, server);
    ProcessScope scope(server);
    sp<camera::ICvxBufferCallback> callback =
        camera::ICvxBufferCallback::castFrom(
            android::hardware::fromBinder<IBase, android::hidl::base::V1_0::BpHwBase>(remote), true)
            .withDefault(nullptr);
    int64_t received = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        callback->dequeueBuffer(1, [&](auto, uint64_t, const android::hardware::hidl_handle& h, uint32_t) {
            received += h->numFds;
        });
    }
    double ns = nsPerItem(start, state.iterations());
    if (received != state.iterations()) state.SkipWithError("a buffer did not arrive");
    state.SetItemsProcessed(state.iterations());
    if (gPingPongFloorNs[1] > 0) state.counters["x_floor"] = ns / (gPingPongFloorNs[1] + gDupFloorNs);
    if (gTwoWayPingNs > 0) state.counters["x_ping"] = ns / (gTwoWayPingNs + gDupFloorNs);
}
BENCHMARK(BM_DequeueBufferRoundTrip)->UseRealTime();

void BM_OneWayProxyToStub(benchmark::State& state) {
    World& w = world();
    ProcessScope scope(w.client);
    const hidl_string payload(std::string(32, 'u'));
    const int64_t before = w.impl->received.load();
    Throughput calls;
    for (auto _ : state) calls.count(w.proxy->onEvent(7, payload).isOk());
    calls.report(state, calls.done(w.impl->received, before), false, {{"handoff", gHandOffPerSecond}});
}
BENCHMARK(BM_OneWayProxyToStub)->UseRealTime();

// A passthrough wrapper of the callback interface: onEvent queued.
struct BsCallback : public hxtest::V1_0::IFooCallback {
    explicit BsCallback(const sp<hxtest::V1_0::IFooCallback>& impl) : impl(impl) { onewayQueue.start(3000); }
    Return<void> addOnewayTask(std::function<void()> task) {
        if (!onewayQueue.push(task))
            return android::hardware::Status::fromExceptionCode(android::hardware::Status::EX_TRANSACTION_FAILED);
        return Void();
    }
    Return<void> onEvent(int32_t n, const hidl_string& s) override {
        return hx::passthroughOneway(this, impl, "HIDL::IFooCallback::onEvent::passthrough",
                                     &hxtest::V1_0::IFooCallback::onEvent, n, s);
    }
    Return<void> ack(int32_t n) override { return impl->ack(n); }
    Return<void> tell(const hidl_string& s) override { return impl->tell(s); }
    sp<hxtest::V1_0::IFooCallback> impl;
    android::hardware::details::TaskRunner onewayQueue;
};

void BM_PassthroughAccepted(benchmark::State& state) {
    sp<Counting> impl = new Counting;
    sp<BsCallback> wrapper = new BsCallback(impl);
    const hidl_string payload(std::string(32, 'p'));
    Throughput calls;
    for (auto _ : state) calls.count(wrapper->onEvent(1, payload).isOk());
    calls.report(state, calls.done(impl->received), true, {{"queue", gQueuePerSecond}});
}
BENCHMARK(BM_PassthroughAccepted)->UseRealTime();

void BM_TracePointTracingOff(benchmark::State& state) {
    atrace_init();
    atrace_enabled_tags.store(ATRACE_TAG_ALWAYS);
    for (auto _ : state) {
        android::hardware::details::hidlTraceBegin("HIDL::IFoo::noArgs::client");
        android::hardware::details::hidlTraceEnd();
    }
}
BENCHMARK(BM_TracePointTracingOff);

}  // namespace

int main(int argc, char** argv) { return benchreport::runMain(argc, argv); }
