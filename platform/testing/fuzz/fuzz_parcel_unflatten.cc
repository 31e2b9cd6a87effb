// Fuzzing of the receiving path: a message is unflattened (every bound checked), then
// handed to stubs whose rows cover every argument kind (scalars, 64-bit values, enums,
// bools, strings, vectors of structures, nested fixed layouts, placeholder structures,
// binders), to the two camera stubs (two-way calls, vectors, binders, a reply sent from
// inside the implementation's callback), to the four stubs of the radio library (whose
// own unmarshallers, IRadio's code 279 and IImsRadioResponse's code 184, are written by
// hand), and to the reserved base-interface codes. Any out-of-bounds access, leak or
// undefined behaviour is a finding; errors are the expected outcome.
//
// Input: code (4 bytes), selector (1: bits 0-1 and 3-7 the stub, bit 2 a reserved code),
// flags (1), descriptor count (1), 1 byte unused, then the flattened message. With
// HX_FUZZ_SEEDS=dir set, the target first writes valid messages there, to seed the
// corpus.
#include "test_table.h"

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioResponse.h>

#include <hx/hx.h>
#include <hx/values.h>

#include <android/hidl/base/1.0/BpHwBase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using android::sp;
using android::hardware::FlatParcel;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::hidl_vec;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;
namespace r10 = android::hardware::radio::V1_0;
namespace v20 = vendor::corvexa::hardware::radio::V2_0;

namespace {

struct Sink {
    // Renders every argument: reads all of what the stub handed over.
    Return<void> record(uint32_t, const char*, const std::string& args) {
        total += args.size();
        return android::hardware::Void();
    }
    size_t total = 0;
};

struct Foo : public hxtest::V1_1::IFoo, public Sink {
    HX_TEST_CHAIN_IFOO_1_1(HX_X_RECORD)
};
struct Callback : public hxtest::V1_0::IFooCallback, public Sink {
    HX_TEST_CHAIN_IFOOCALLBACK_1_0(HX_X_RECORD)
};

namespace camera = vendor::corvexa::hardware::camera::callbackclient::V1_0;
typedef android::hardware::camera::common::V1_0::Status CameraStatus;

// Camera implementations that look at everything they are handed; dequeueBuffer answers
// exactly once, as it must.
struct Buffers : public camera::ICvxBufferCallback, public Sink {
    Return<void> dequeueBuffer(int32_t surfaceId, const dequeueBuffer_cb& cb) override {
        record(1, "dequeueBuffer", std::to_string(surfaceId));
        cb(CameraStatus::OK, uint64_t(surfaceId), nullptr, 0);
        return android::hardware::Void();
    }
    Return<CameraStatus> enqueueBuffer(int32_t s, uint64_t b) override { return answer(s, b); }
    Return<CameraStatus> cancelBuffer(int32_t s, uint64_t b) override { return answer(s, b); }
    Return<CameraStatus> setTimestamp(int32_t s, int64_t t) override { return answer(s, uint64_t(t)); }
    CameraStatus answer(int32_t s, uint64_t v) {
        record(0, "", std::to_string(s) + std::to_string(v));
        return CameraStatus(uint32_t(v));
    }
};
struct Clients : public camera::ICvxCallbackClient, public Sink {
    Return<CameraStatus> existCallbackClient() override { return CameraStatus::OK; }
    Return<CameraStatus> createCallbackClient(int64_t id) override { return answer(id); }
    Return<CameraStatus> setOutputSurfaces(int64_t id, const sp<camera::ICvxBufferCallback>& cb,
                                           const android::hardware::hidl_vec<int32_t>& surfaces) override {
        for (int32_t s : surfaces) answer(s);
        return answer(id + (cb != nullptr));
    }
    Return<CameraStatus> destroyCallbackClient(int64_t id) override { return answer(id); }
    CameraStatus answer(int64_t v) {
        record(0, "", std::to_string(v));
        return CameraStatus(uint32_t(v));
    }
};

// The radio library's interfaces, every method recorded.
struct Radio : public V2_9::IRadio, public Sink {
    HX_CHAIN_IRADIO_2_9(HX_X_RECORD)
};
struct RadioIndication : public V2_9::IRadioIndication, public Sink {
    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_RECORD)
};
struct RadioResponse : public V2_9::IRadioResponse, public Sink {
    HX_CHAIN_IRADIORESPONSE_2_9(HX_X_RECORD)
};
struct ImsRadioResponse : public V2_9::IImsRadioResponse, public Sink {
    HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_RECORD)
};

const uint32_t kReserved[] = {0x0f43484e, 0x0f444247, 0x0f445343, 0x0f485348, 0x0f494e54,
                              0x0f4c5444, 0x0f504e47, 0x0f524546, 0x0f535953, 0x0f555444};

struct Target {
    // By the selector: (selector & 3) + 4 * (selector >> 3), modulo their number.
    sp<android::hidl::base::V1_0::BnHwBase> stubs[8] = {
        new hxtest::V1_1::BnHwFoo(new Foo), new hxtest::V1_0::BnHwFooCallback(new Callback),
        new camera::BnHwCvxBufferCallback(new Buffers), new camera::BnHwCvxCallbackClient(new Clients),
        new V2_9::BnHwRadio(new Radio), new V2_9::BnHwRadioIndication(new RadioIndication),
        new V2_9::BnHwRadioResponse(new RadioResponse), new V2_9::BnHwImsRadioResponse(new ImsRadioResponse)};
    android::hidl::base::V1_0::BnHwBase* pick(uint8_t selector) {
        return stubs[((selector & 3) + 4 * (selector >> 3)) % 8].get();
    }
};

Target& target() {
    static Target* t = new Target;  // for the whole run
    return *t;
}

void writeSeed(const std::string& dir, int n, uint32_t code, uint8_t selector, uint8_t flags, const Parcel& p) {
    FlatParcel flat;
    if (p.flatten(&flat) != android::OK) return;
    std::string bytes(8, '\0');
    memcpy(&bytes[0], &code, 4);
    bytes[4] = static_cast<char>(selector);
    bytes[5] = static_cast<char>(flags);
    bytes.append(reinterpret_cast<const char*>(flat.bytes.data()), flat.bytes.size());
    std::string path = dir + "/seed-" + std::to_string(n);
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Records what a proxy marshaller writes: the request lands in `out`; the reply is empty.
struct Capture : public android::hardware::IBinder {
    Parcel* out;
    android::status_t transact(uint32_t, const Parcel& data, Parcel*, uint32_t,
                               android::hardware::TransactCallback) override {
        FlatParcel f;
        data.flatten(&f);
        return out->unflatten(std::move(f));
    }
    android::status_t linkToDeath(const sp<DeathRecipient>&, void*, uint32_t) override { return 0; }
    android::status_t unlinkToDeath(const android::wp<DeathRecipient>&, void*, uint32_t,
                                    android::wp<DeathRecipient>*) override {
        return 0;
    }
    void attachObject(const void*, void*, void*, object_cleanup_func) override {}
    void* findObject(const void*) const override { return nullptr; }
    void detachObject(const void*) override {}
};

// The request of `call` on a proxy of class Bp, as a seed for stub `selector`.
template <typename Bp, typename Call>
void writeProxySeed(const std::string& dir, int n, uint32_t code, uint8_t selector, uint8_t flags, Call call) {
    Parcel p;
    sp<Capture> capture = new Capture;
    capture->out = &p;
    sp<Bp> proxy = new Bp(capture);
    call(proxy.get());
    writeSeed(dir, n, code, selector, flags, p);
}
template <typename Bp, typename Call>
void writeCameraSeed(const std::string& dir, int n, uint32_t code, uint8_t selector, Call call) {
    writeProxySeed<Bp>(dir, n, code, selector, 0, call);
}

// One valid request of every row of IFoo 1.1, IFooCallback and the camera interfaces, the
// base pings, and requests of the radio library's stubs.
void writeSeeds(const std::string& dir) {
    int n = 0;
    for (const auto& row : std::vector<std::pair<uint32_t, bool>>{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}) {
        Parcel p;
        sp<Capture> capture = new Capture;
        capture->out = &p;
        sp<hxtest::V1_1::IFoo> proxy = new hxtest::V1_1::BpHwFoo(capture);
        std::string ignored;
#define HX_SAMPLE_TARGET hxtest::V1_1::IFoo
        static const std::vector<hx::SampleCall<hxtest::V1_1::IFoo>> calls = {HX_TEST_CHAIN_IFOO_1_1(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET
        for (const auto& c : calls)
            if (c.code == row.first) c.call(proxy.get(), c.code, &ignored);
        writeSeed(dir, n++, row.first, 0, row.second, p);
    }
    typedef camera::BpHwCvxBufferCallback BpB;
    typedef camera::BpHwCvxCallbackClient BpC;
    writeCameraSeed<BpB>(dir, n++, 1, 2, [](BpB* b) { b->dequeueBuffer(-3, [](auto&&...) {}); });
    writeCameraSeed<BpB>(dir, n++, 2, 2, [](BpB* b) { b->enqueueBuffer(4, uint64_t(1) << 63); });
    writeCameraSeed<BpB>(dir, n++, 3, 2, [](BpB* b) { b->cancelBuffer(5, 6); });
    writeCameraSeed<BpB>(dir, n++, 4, 2, [](BpB* b) { b->setTimestamp(7, -8); });
    writeCameraSeed<BpC>(dir, n++, 1, 3, [](BpC* c) { c->existCallbackClient(); });
    writeCameraSeed<BpC>(dir, n++, 2, 3, [](BpC* c) { c->createCallbackClient(9); });
    writeCameraSeed<BpC>(dir, n++, 3, 3, [](BpC* c) { c->setOutputSurfaces(10, nullptr, {1, -2, 3}); });
    writeCameraSeed<BpC>(dir, n++, 4, 3, [](BpC* c) { c->destroyCallbackClient(11); });
    Parcel ping;
    ping.writeInterfaceToken(android::hidl::base::V1_0::IBase::descriptor);
    writeSeed(dir, n++, 6, 4, 0, ping);
    // The radio library: its own byte images (279, 184), and inherited rows with strings,
    // vectors of structures and nested fixed layouts (selectors 8, 10 and 11: BnHwRadio,
    // BnHwRadioResponse, BnHwImsRadioResponse).
    typedef V2_9::BpHwRadioResponse BpR;
    typedef V2_9::BpHwImsRadioResponse BpI;
    const r10::RadioResponseInfo info{r10::RadioResponseType(0), 7, r10::RadioError(0)};
    writeProxySeed<V2_9::BpHwRadio>(dir, n++, 279, 8, 1,
                                    [](V2_9::BpHwRadio* r) { r->setupXcapUserAgentString(7, "XCAP-client"); });
    writeProxySeed<BpI>(dir, n++, 184, 11, 1, [&](BpI* r) { r->setupXcapUserAgentStringResponse(info); });
    writeProxySeed<BpI>(dir, n++, 180, 11, 1, [&](BpI* r) {
        r->queryCallForwardInTimeSlotStatusResponse(info, hx::sample<hidl_vec<v20::CallForwardInfoEx>>(1));
    });
    writeProxySeed<BpR>(dir, n++, 1, 10, 1,
                        [&](BpR* r) { r->getIccCardStatusResponse(info, hx::sample<r10::CardStatus>(2)); });
    writeProxySeed<BpR>(dir, n++, 163, 10, 1, [&](BpR* r) {
        r->getDataCallListResponseEx(info, hx::sample<hidl_vec<v20::CvxSetupDataCallResult>>(3));
    });
    writeProxySeed<BpR>(dir, n++, 206, 10, 1, [&](BpR* r) { r->queryNetworkLockResponse(info, 1, 2, 3, 4, 5, 6, 7); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("HX_FUZZ_SEEDS")) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint32_t code;
    memcpy(&code, data, 4);
    const uint8_t selector = data[4];
    const uint32_t flags = data[5] & 1;
    FlatParcel msg;
    msg.bytes.assign(data + 8, data + size);
    for (int i = 0; i < data[6] % 3; ++i) msg.fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    msg.ownsFds = true;
    Parcel request;
    if (request.unflatten(std::move(msg)) != android::OK) return 0;
    if (selector & 4) code = kReserved[code % 10];
    Parcel reply;
    target().pick(selector)->onTransact(code, request, &reply, flags, [](Parcel&) {});
    return 0;
}
