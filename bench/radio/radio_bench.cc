// One-way calls per second of setupXcapUserAgentString (code 279, a 32-byte string):
//
//   floor: queue       the same payload handed to another thread through a bounded
//                      std::function queue (the plain thread hand-off)
//   floor: transport   the same parcel, written by hand, sent one-way between two
//                      simulated processes to a bare binder (the transport alone)
//   proxy to stub      BpHwRadio in one process, BnHwRadio and the implementation in
//                      another, timed until every call has arrived
//   passthrough        BsRadio: calls accepted by its queue and run, timed until drained;
//                      a fast caller meets the limit of 3000, refusals are counted apart
//
// Each figure reports x_queue and x_transport, its time per call over each floor's.
#include "bounded_queue.h"

#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hostplatform/testing/Processes.h>
#include <hwbinder/sim.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using android::sp;
using android::hardware::hidl_string;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Return;
using hostplatform::testing::ProcessScope;
using hostplatform::testing::SimProcess;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;
typedef std::chrono::steady_clock Clock;

const hidl_string kUserAgent(std::string(32, 'u'));

double nsPerCall(Clock::time_point start, int64_t calls) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(calls ? calls : 1);
}

double gQueueFloorNs;
double gTransportFloorNs;

void report(benchmark::State& state, double ns, int64_t calls) {
    state.SetItemsProcessed(calls);
    if (gQueueFloorNs > 0) state.counters["x_queue"] = ns / gQueueFloorNs;
    if (gTransportFloorNs > 0) state.counters["x_transport"] = ns / gTransportFloorNs;
}

void waitUntil(const std::atomic<int64_t>& counter, int64_t n) {
    while (counter.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

// --- floor: a bounded queue served by one thread (bounded_queue.h)

void BM_Floor_Queue(benchmark::State& state) {
    BoundedQueue queue(3000);
    std::atomic<int64_t> ran{0};
    const std::string payload(kUserAgent);
    auto start = Clock::now();
    for (auto _ : state) {
        std::string copy = payload;
        while (!queue.push([copy, &ran] { ran.fetch_add(copy.size() > 0, std::memory_order_release); }))
            std::this_thread::yield();
    }
    waitUntil(ran, state.iterations());
    gQueueFloorNs = nsPerCall(start, state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_Queue)->UseRealTime();

// --- floor: the transport alone

struct BareBinder : public android::hardware::BHwBinder {
    std::atomic<int64_t> received{0};

protected:
    android::status_t onTransact(uint32_t, const Parcel&, Parcel*, uint32_t,
                                 android::hardware::TransactCallback) override {
        received.fetch_add(1, std::memory_order_release);
        return android::OK;
    }
};

void BM_Floor_Transport(benchmark::State& state) {
    SimProcess server("bench-hal", 4), client("bench-client", 2);
    sp<BareBinder> bare = server.run([] { return sp<BareBinder>(new BareBinder); });
    sp<IBinder> remote = hostplatform::sim::transferBinder(bare, client);
    ProcessScope scope(client);
    auto start = Clock::now();
    for (auto _ : state) {
        Parcel data;
        size_t parent;
        data.writeInterfaceToken(V2_9::IRadio::descriptor);
        data.writeInt32(1);
        data.writeBuffer(&kUserAgent, sizeof kUserAgent, &parent);
        android::hardware::writeEmbeddedToParcel(kUserAgent, &data, parent, 0);
        Parcel reply;
        remote->transact(279, data, &reply, IBinder::FLAG_ONEWAY);
    }
    waitUntil(bare->received, state.iterations());
    gTransportFloorNs = nsPerCall(start, state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_Transport)->UseRealTime();

// --- the radio library

// Counts the calls of code 279; every other method does nothing with its arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
struct CountingRadio : public V2_9::IRadio {
    std::atomic<int64_t> received{0};
#define RADIO_BENCH_X_NOTHING(ns, code, name, kind, arity, types) \
    HX_RETURN name(HX_PARAMS(arity, types)) override { return android::hardware::Void(); }
    HX_CHAIN_IRADIO_2_8(RADIO_BENCH_X_NOTHING)
#undef RADIO_BENCH_X_NOTHING
    Return<void> setupXcapUserAgentString(int32_t, const hidl_string& userAgent) override {
        received.fetch_add(userAgent.size() > 0, std::memory_order_release);
        return android::hardware::Void();
    }
};
#pragma GCC diagnostic pop

void BM_OneWay_ProxyToStub(benchmark::State& state) {
    SimProcess hal("bench-hal", 4), client("bench-client", 2);
    sp<CountingRadio> impl = new CountingRadio;
    sp<IBinder> stub = hal.run([&] { return android::hardware::toBinder<V2_9::IRadio>(impl); });
    sp<IBinder> remote = hostplatform::sim::transferBinder(stub, client);
    stub.clear();
    ProcessScope scope(client);
    sp<V2_9::IRadio> proxy =
        V2_9::IRadio::castFrom(
            android::hardware::fromBinder<android::hidl::base::V1_0::IBase, android::hidl::base::V1_0::BpHwBase>(remote),
            true)
            .withDefault(nullptr);
    if (proxy == nullptr) {
        state.SkipWithError("no proxy");
        return;
    }
    auto start = Clock::now();
    int32_t serial = 0;
    for (auto _ : state) proxy->setupXcapUserAgentString(++serial, kUserAgent);
    waitUntil(impl->received, state.iterations());
    report(state, nsPerCall(start, state.iterations()), state.iterations());
}
BENCHMARK(BM_OneWay_ProxyToStub)->UseRealTime();

void BM_OneWay_Passthrough(benchmark::State& state) {
    sp<CountingRadio> impl = new CountingRadio;
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    int64_t accepted = 0, refused = 0;
    int32_t serial = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        if (wrapper->setupXcapUserAgentString(++serial, kUserAgent).isOk()) {
            ++accepted;
        } else {
            ++refused;
        }
    }
    waitUntil(impl->received, accepted);
    report(state, nsPerCall(start, accepted), accepted);
    state.counters["refused"] = double(refused);
}
BENCHMARK(BM_OneWay_Passthrough)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
