// Fuzzing of the receiving path: a message is unflattened (every bound checked), then
// handed to stubs whose rows cover every argument kind (scalars, 64-bit values, enums,
// bools, strings, vectors of structures, nested fixed layouts, placeholder structures,
// binders), to the two camera stubs (two-way calls, vectors, binders, a reply sent from
// inside the implementation's callback), and to the reserved base-interface codes. Any
// out-of-bounds access, leak or undefined behaviour is a finding; errors are the expected
// outcome.
//
// Input: code (4 bytes), selector (1: bits 0-1 the stub, bit 2 a reserved code), flags (1),
// descriptor count (1), 1 byte unused, then the flattened message. With HX_FUZZ_SEEDS=dir
// set, the target first writes valid messages of every row there, to seed the corpus.
#include "test_table.h"

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxCallbackClient.h>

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

const uint32_t kReserved[] = {0x0f43484e, 0x0f444247, 0x0f445343, 0x0f485348, 0x0f494e54,
                              0x0f4c5444, 0x0f504e47, 0x0f524546, 0x0f535953, 0x0f555444};

struct Target {
    // By bits 0-1 of the selector.
    sp<android::hidl::base::V1_0::BnHwBase> stubs[4] = {
        new hxtest::V1_1::BnHwFoo(new Foo), new hxtest::V1_0::BnHwFooCallback(new Callback),
        new camera::BnHwCvxBufferCallback(new Buffers), new camera::BnHwCvxCallbackClient(new Clients)};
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
void writeCameraSeed(const std::string& dir, int n, uint32_t code, uint8_t selector, Call call) {
    Parcel p;
    sp<Capture> capture = new Capture;
    capture->out = &p;
    sp<Bp> proxy = new Bp(capture);
    call(proxy.get());
    writeSeed(dir, n, code, selector, 0, p);
}

// One valid request of every row of IFoo 1.1, IFooCallback and the camera interfaces, and
// the base pings.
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
    auto& stub = target().stubs[selector & 3];
    stub->onTransact(code, request, &reply, flags, [](Parcel&) {});
    return 0;
}
