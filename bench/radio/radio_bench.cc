// One-way calls per second through the radio library, beside the floors they are measured
// against, for a request and for a response:
//
//   request    IRadio::setupXcapUserAgentString (code 279, a 32-byte string)
//   response   IImsRadioResponse::setupXcapUserAgentStringResponse (code 184, the 12-byte
//              RadioResponseInfo), and IRadioResponse::acknowledgeRequest (code 129, a
//              serial), which the parent package marshals
//
//   floor: handoff     the payload handed to another thread one call at a time (floors.h)
//   floor: transport   the same parcel, written by hand, sent one-way between two
//                      simulated processes to a bare binder (the transport alone)
//   floor: queue       the payload queued for another thread under the passthrough
//                      wrappers' rule: at most 3000 waiting, a push beyond refused
//   proxy to stub      the library's proxy in one process, its stub and the implementation
//                      in another, until every call has arrived
//   passthrough        the library's wrapper: calls accepted by its queue and run, until
//                      drained; a fast caller meets the limit of 3000, refusals are
//                      counted apart
//
// Every figure is in accepted calls per second ("accepted/s"); proxy to stub also gives
// its ratio to the handoff and transport floors ("of_handoff", "of_transport"), the
// passthrough its ratio to the queue floor ("of_queue"), each for the same payload.
#include "floors.h"
#include "report.h"

#include <vendor/corvexa/hardware/radio/2.9/BsImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hostplatform/testing/Processes.h>
#include <hwbinder/sim.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using android::sp;
using android::hardware::hidl_string;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::ProcessScope;
using hostplatform::testing::SimProcess;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;
namespace r10 = android::hardware::radio::V1_0;

const hidl_string kUserAgent(std::string(32, 'u'));

r10::RadioResponseInfo info(int32_t serial) {
    return r10::RadioResponseInfo{r10::RadioResponseType(0), serial, r10::RadioError(0)};
}

// The floors of one payload in accepted calls per second, filled in by its floor
// benchmarks (which run first).
struct Floors {
    double handOff = 0;
    double transport = 0;
    double queue = 0;
};
Floors gRequest, gResponse;

// --- floors: one call at a time to another thread, and the wrappers' bounded queue

void BM_Floor_HandOff(benchmark::State& state) { gRequest.handOff = handOffFloor(state, std::string(kUserAgent)); }
BENCHMARK(BM_Floor_HandOff)->UseRealTime();

void BM_Floor_HandOff_Response(benchmark::State& state) { gResponse.handOff = handOffFloor(state, info(1)); }
BENCHMARK(BM_Floor_HandOff_Response)->UseRealTime();

void BM_Floor_Queue(benchmark::State& state) { gRequest.queue = queueFloor(state, std::string(kUserAgent)); }
BENCHMARK(BM_Floor_Queue)->UseRealTime();

void BM_Floor_Queue_Response(benchmark::State& state) { gResponse.queue = queueFloor(state, info(1)); }
BENCHMARK(BM_Floor_Queue_Response)->UseRealTime();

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

// `write` fills each parcel as the library's marshaller would.
void transportFloor(benchmark::State& state, uint32_t code, const std::function<void(Parcel&)>& write,
                    double* floor) {
    SimProcess server("bench-hal", 4), client("bench-client", 2);
    sp<BareBinder> bare = server.run([] { return sp<BareBinder>(new BareBinder); });
    sp<IBinder> remote = hostplatform::sim::transferBinder(bare, client);
    ProcessScope scope(client);
    Throughput calls;
    for (auto _ : state) {
        Parcel data;
        write(data);
        Parcel reply;
        calls.count(remote->transact(code, data, &reply, IBinder::FLAG_ONEWAY) == android::OK);
    }
    *floor = calls.done(bare->received);
    calls.report(state, *floor, false);
}

void BM_Floor_Transport(benchmark::State& state) {
    transportFloor(state, 279,
                   [](Parcel& data) {
                       size_t parent;
                       data.writeInterfaceToken(V2_9::IRadio::descriptor);
                       data.writeInt32(1);
                       data.writeBuffer(&kUserAgent, sizeof kUserAgent, &parent);
                       android::hardware::writeEmbeddedToParcel(kUserAgent, &data, parent, 0);
                   },
                   &gRequest.transport);
}
BENCHMARK(BM_Floor_Transport)->UseRealTime();

void BM_Floor_Transport_Response(benchmark::State& state) {
    const r10::RadioResponseInfo record = info(1);
    transportFloor(state, 184,
                   [&](Parcel& data) {
                       size_t parent;
                       data.writeInterfaceToken(V2_9::IImsRadioResponse::descriptor);
                       data.writeBuffer(&record, sizeof record, &parent);
                   },
                   &gResponse.transport);
}
BENCHMARK(BM_Floor_Transport_Response)->UseRealTime();

// --- the radio library

// Implementations that count the calls of the measured methods; every other method does
// nothing with its arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RADIO_BENCH_X_NOTHING(ns, code, name, kind, arity, types) \
    HX_RETURN name(HX_PARAMS(arity, types)) override { return android::hardware::Void(); }
struct CountingRadio : public V2_9::IRadio {
    std::atomic<int64_t> received{0};
    HX_CHAIN_IRADIO_2_8(RADIO_BENCH_X_NOTHING)
    Return<void> setupXcapUserAgentString(int32_t, const hidl_string& userAgent) override {
        received.fetch_add(userAgent.size() > 0, std::memory_order_release);
        return android::hardware::Void();
    }
};
struct CountingImsResponse : public V2_9::IImsRadioResponse {
    std::atomic<int64_t> received{0};
    HX_CHAIN_IIMSRADIORESPONSE_2_0(RADIO_BENCH_X_NOTHING)
    Return<void> setupXcapUserAgentStringResponse(const r10::RadioResponseInfo& i) override {
        received.fetch_add(i.serial != 0, std::memory_order_release);
        return android::hardware::Void();
    }
};
struct CountingResponse : public V2_9::IRadioResponse {
    std::atomic<int64_t> received{0};
    HX_CHAIN_IRADIORESPONSE_2_9(RADIO_BENCH_X_NOTHING)
};
// IRadioResponse's acknowledgeRequest counts.
struct AcknowledgementCounter : public CountingResponse {
    Return<void> acknowledgeRequest(int32_t serial) override {
        received.fetch_add(serial != 0, std::memory_order_release);
        return android::hardware::Void();
    }
};
#undef RADIO_BENCH_X_NOTHING
#pragma GCC diagnostic pop

// Proxy of I in one simulated process, the stub of `impl` in another; `call(proxy, n)`
// makes call n (from 1) and tells whether it was sent.
template <typename I, typename Impl>
void proxyToStub(benchmark::State& state, const Floors& floors, const std::function<bool(I*, int32_t)>& call) {
    SimProcess hal("bench-hal", 4), client("bench-client", 2);
    sp<Impl> impl = new Impl;
    sp<IBinder> stub = hal.run([&] { return android::hardware::toBinder<I>(impl); });
    sp<IBinder> remote = hostplatform::sim::transferBinder(stub, client);
    stub.clear();
    ProcessScope scope(client);
    sp<I> proxy = I::castFrom(android::hardware::fromBinder<IBase, android::hidl::base::V1_0::BpHwBase>(remote), true)
                      .withDefault(nullptr);
    if (proxy == nullptr) {
        state.SkipWithError("no proxy");
        return;
    }
    int32_t serial = 0;
    Throughput calls;
    for (auto _ : state) calls.count(call(proxy.get(), ++serial));
    calls.report(state, calls.done(impl->received), false,
                 {{"handoff", floors.handOff}, {"transport", floors.transport}});
}

// The wrapper Bs around `impl`; `call(wrapper, n)` makes call n and tells whether the
// queue took it.
template <typename I, typename Bs, typename Impl>
void passthrough(benchmark::State& state, const Floors& floors, const std::function<bool(I*, int32_t)>& call) {
    sp<Impl> impl = new Impl;
    sp<I> wrapper = new Bs(impl);
    int32_t serial = 0;
    Throughput calls;
    for (auto _ : state) calls.count(call(wrapper.get(), ++serial));
    calls.report(state, calls.done(impl->received), true, {{"queue", floors.queue}});
}

void BM_OneWay_ProxyToStub(benchmark::State& state) {
    proxyToStub<V2_9::IRadio, CountingRadio>(
        state, gRequest, [](V2_9::IRadio* p, int32_t n) { return p->setupXcapUserAgentString(n, kUserAgent).isOk(); });
}
BENCHMARK(BM_OneWay_ProxyToStub)->UseRealTime();

void BM_OneWay_Passthrough(benchmark::State& state) {
    passthrough<V2_9::IRadio, V2_9::BsRadio, CountingRadio>(state, gRequest, [](V2_9::IRadio* w, int32_t n) {
        return w->setupXcapUserAgentString(n, kUserAgent).isOk();
    });
}
BENCHMARK(BM_OneWay_Passthrough)->UseRealTime();

void BM_Response_ProxyToStub(benchmark::State& state) {
    proxyToStub<V2_9::IImsRadioResponse, CountingImsResponse>(
        state, gResponse,
        [](V2_9::IImsRadioResponse* p, int32_t n) { return p->setupXcapUserAgentStringResponse(info(n)).isOk(); });
}
BENCHMARK(BM_Response_ProxyToStub)->UseRealTime();

// An inherited response, marshalled by the published 1.0 package: a serial alone.
void BM_Response_ProxyToStub_Inherited(benchmark::State& state) {
    proxyToStub<V2_9::IRadioResponse, AcknowledgementCounter>(
        state, gResponse, [](V2_9::IRadioResponse* p, int32_t n) { return p->acknowledgeRequest(n).isOk(); });
}
BENCHMARK(BM_Response_ProxyToStub_Inherited)->UseRealTime();

void BM_Response_Passthrough(benchmark::State& state) {
    passthrough<V2_9::IImsRadioResponse, V2_9::BsImsRadioResponse, CountingImsResponse>(
        state, gResponse,
        [](V2_9::IImsRadioResponse* w, int32_t n) { return w->setupXcapUserAgentStringResponse(info(n)).isOk(); });
}
BENCHMARK(BM_Response_Passthrough)->UseRealTime();

void BM_Response_Passthrough_Inherited(benchmark::State& state) {
    passthrough<V2_9::IRadioResponse, V2_9::BsRadioResponse, AcknowledgementCounter>(
        state, gResponse, [](V2_9::IRadioResponse* w, int32_t n) { return w->acknowledgeRequest(n).isOk(); });
}
BENCHMARK(BM_Response_Passthrough_Inherited)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchreport::runMain(argc, argv); }
