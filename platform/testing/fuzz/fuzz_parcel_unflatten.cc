// Fuzzing of the receiving path: a message is unflattened (every bound checked), then
// handed to stubs whose rows cover every argument kind (scalars, 64-bit values, enums,
// bools, strings, vectors of structures, nested fixed layouts, placeholder structures,
// binders), to the two camera stubs (two-way calls, vectors, binders, a reply sent from
// inside the implementation's callback), to the four stubs of the radio library (whose
// own unmarshallers, IRadio's code 279 and IImsRadioResponse's code 184, are written by
// hand), and to the reserved base-interface codes. Any out-of-bounds access, leak or
// undefined behaviour is a finding; errors are the expected outcome.
//
// Oracle: every implementation writes what it was handed again, through the proxy of its
// own interface. When a stub has called its implementation, that request must carry the
// values the message carried: the same items, numbers, texts and bytes, except the pointer
// fields that the message's embedded buffers name (each side fills them with its own
// addresses) and the owns flag beside each (a receiver clears it). A receiver address
// written anywhere else, or an item the stub left unread, is a finding.
//
// Input: code (4 bytes), selector (1: bits 0-1 and 3-7 the stub, bit 2 a reserved code),
// flags (1), descriptor count (1), 1 byte unused, then the flattened message. With
// HX_FUZZ_SEEDS=dir set, the target first writes valid messages there, to seed the
// corpus, and a few with one embedded buffer more than their method has, which the stubs
// must refuse.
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
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioResponse.h>

#include <hx/hx.h>
#include <hx/values.h>

#include <android/hidl/base/1.0/BpHwBase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using android::sp;
using android::hardware::FlatParcel;
using android::hardware::Parcel;
using android::hardware::Return;
using android::hardware::hidl_vec;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;
namespace r10 = android::hardware::radio::V1_0;
namespace v20 = vendor::corvexa::hardware::radio::V2_0;

namespace {

// Keeps the request of the last call written again (the message of a proxy call,
// flattened); a two-way call is answered with an OK status alone.
struct Capture : public android::hardware::IBinder {
    bool sent = false;
    uint32_t code = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;

    android::status_t transact(uint32_t c, const Parcel& data, Parcel* reply, uint32_t f,
                               android::hardware::TransactCallback) override {
        FlatParcel flat;
        android::status_t st = data.flatten(&flat);
        if (st != android::OK) return st;
        sent = true;
        code = c;
        flags = f;
        bytes = std::move(flat.bytes);
        if (reply != nullptr && !(f & FLAG_ONEWAY))
            android::hardware::writeToParcel(android::hardware::Status::ok(), reply);
        return android::OK;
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

// Where the implementations write what they are handed again.
Capture& againBinder() {
    static Capture* c = [] {
        auto* made = new Capture;
        made->incStrong(nullptr);  // for the whole run
        return made;
    }();
    return *c;
}

// An implementation's proxy of its own interface, on againBinder().
template <typename Bp>
struct Again {
    sp<Bp> again = new Bp(&againBinder());
};

// A method of a table row: its arguments, exactly as the stub handed them over (by
// reference into the received parcel), written again by the proxy.
#define HX_X_AGAIN(ns, code, name, kind, arity, types) \
    HX_RETURN name(HX_PARAMS(arity, types)) override { return again->name(HX_ARGS(arity)); }

struct Foo : public hxtest::V1_1::IFoo, public Again<hxtest::V1_1::BpHwFoo> {
    HX_TEST_CHAIN_IFOO_1_1(HX_X_AGAIN)
};
struct Callback : public hxtest::V1_0::IFooCallback, public Again<hxtest::V1_0::BpHwFooCallback> {
    HX_TEST_CHAIN_IFOOCALLBACK_1_0(HX_X_AGAIN)
};

namespace camera = vendor::corvexa::hardware::camera::callbackclient::V1_0;
typedef android::hardware::camera::common::V1_0::Status CameraStatus;

// The camera implementations write their requests again and answer OK (dequeueBuffer
// through its callback, exactly once, as it must); what their proxies read back from
// againBinder() does not matter.
struct Buffers : public camera::ICvxBufferCallback, public Again<camera::BpHwCvxBufferCallback> {
    Return<void> dequeueBuffer(int32_t surfaceId, const dequeueBuffer_cb& cb) override {
        again->dequeueBuffer(surfaceId, [](auto&&...) {});
        cb(CameraStatus::OK, uint64_t(surfaceId), nullptr, 0);
        return android::hardware::Void();
    }
    Return<CameraStatus> enqueueBuffer(int32_t s, uint64_t b) override { return ok(again->enqueueBuffer(s, b)); }
    Return<CameraStatus> cancelBuffer(int32_t s, uint64_t b) override { return ok(again->cancelBuffer(s, b)); }
    Return<CameraStatus> setTimestamp(int32_t s, int64_t t) override { return ok(again->setTimestamp(s, t)); }
    static CameraStatus ok(const Return<CameraStatus>&) { return CameraStatus::OK; }
};
struct Clients : public camera::ICvxCallbackClient, public Again<camera::BpHwCvxCallbackClient> {
    Return<CameraStatus> existCallbackClient() override { return ok(again->existCallbackClient()); }
    Return<CameraStatus> createCallbackClient(int64_t id) override { return ok(again->createCallbackClient(id)); }
    Return<CameraStatus> setOutputSurfaces(int64_t id, const sp<camera::ICvxBufferCallback>& cb,
                                           const android::hardware::hidl_vec<int32_t>& surfaces) override {
        return ok(again->setOutputSurfaces(id, cb, surfaces));
    }
    Return<CameraStatus> destroyCallbackClient(int64_t id) override { return ok(again->destroyCallbackClient(id)); }
    static CameraStatus ok(const Return<CameraStatus>&) { return CameraStatus::OK; }
};

// The radio library's interfaces.
struct Radio : public V2_9::IRadio, public Again<V2_9::BpHwRadio> {
    HX_CHAIN_IRADIO_2_9(HX_X_AGAIN)
};
struct RadioIndication : public V2_9::IRadioIndication, public Again<V2_9::BpHwRadioIndication> {
    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_AGAIN)
};
struct RadioResponse : public V2_9::IRadioResponse, public Again<V2_9::BpHwRadioResponse> {
    HX_CHAIN_IRADIORESPONSE_2_9(HX_X_AGAIN)
};
struct ImsRadioResponse : public V2_9::IImsRadioResponse, public Again<V2_9::BpHwImsRadioResponse> {
    HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_AGAIN)
};

// --- the oracle's view of a flattened message (see hwbinder/Parcel.h for the form)

struct RawItem {
    uint8_t kind;
    uint8_t flags;
    uint32_t aux;
    uint64_t value;
    const uint8_t* payload;
    size_t size;
};

size_t padded(size_t n) { return (n + 7) & ~size_t(7); }

// The items of a message that unflatten() accepted, or of a flattened request.
bool rawItems(const uint8_t* b, size_t total, std::vector<RawItem>* out) {
    if (total < 16) return false;
    uint32_t count;
    memcpy(&count, b + 8, 4);
    size_t at = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (total - at < 16) return false;
        RawItem item;
        item.kind = b[at];
        item.flags = b[at + 1];
        memcpy(&item.aux, b + at + 4, 4);
        memcpy(&item.value, b + at + 8, 8);
        at += 16;
        const bool null = item.flags & 1;
        switch (static_cast<Parcel::Kind>(item.kind)) {
            case Parcel::Kind::Token: case Parcel::Kind::Text: item.size = item.aux; break;
            case Parcel::Kind::Buffer: item.size = null ? 0 : static_cast<uint32_t>(item.value); break;
            case Parcel::Kind::NativeHandle: item.size = null ? 0 : sizeof(int) * size_t(item.value); break;
            default: item.size = 0; break;
        }
        if (padded(item.size) > total - at) return false;
        item.payload = b + at;
        at += padded(item.size);
        out->push_back(item);
    }
    return true;
}

// Where the request written again differs from the message, or "" when it carries the
// same values.
std::string difference(const std::vector<RawItem>& sent, const std::vector<RawItem>& again) {
    if (sent.size() != again.size())
        return std::to_string(sent.size()) + " items sent, " + std::to_string(again.size()) + " written again";
    // The bytes of each buffer that hold no value: the pointer fields its children name,
    // and the owns flag of the string or vector object that begins at each.
    std::vector<std::vector<bool>> skip(sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const RawItem& c = sent[i];
        if (c.kind != uint8_t(Parcel::Kind::Buffer) || c.aux == Parcel::kNoParent || c.aux >= i) continue;
        std::vector<bool>& s = skip[c.aux];
        s.resize(sent[c.aux].size, false);
        const size_t offset = static_cast<size_t>(c.value >> 32);
        for (size_t k = offset; k < offset + 8 && k < s.size(); ++k) s[k] = true;
        if (offset + 12 < s.size()) s[offset + 12] = true;
    }
    for (size_t i = 0; i < sent.size(); ++i) {
        const RawItem& a = sent[i];
        const RawItem& b = again[i];
        const std::string at = "item " + std::to_string(i) + ": ";
        if (a.kind != b.kind || a.flags != b.flags) return at + "kind or null flag";
        switch (static_cast<Parcel::Kind>(a.kind)) {
            case Parcel::Kind::I32:
                // A bool travels as an I32 and is read as != 0.
                if (a.value != b.value && !(b.value <= 1 && (a.value != 0) == (b.value != 0))) return at + "number";
                break;
            case Parcel::Kind::U32: case Parcel::Kind::I64: case Parcel::Kind::U64:
                if (a.value != b.value) return at + "number";
                break;
            case Parcel::Kind::Binder:
                break;  // a node of this process, whatever it is called here
            case Parcel::Kind::Buffer:
                if (a.aux != b.aux || a.value != b.value) return at + "parent, offset or size";
                for (size_t k = 0; k < a.size; ++k)
                    if (a.payload[k] != b.payload[k] && !(k < skip[i].size() && skip[i][k]))
                        return at + "byte " + std::to_string(k);
                break;
            default:
                if (a.aux != b.aux || a.value != b.value || a.size != b.size ||
                    (a.size && memcmp(a.payload, b.payload, a.size) != 0))
                    return at + "contents";
                break;
        }
    }
    return "";
}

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

void writeSeedBytes(const std::string& dir, int n, uint32_t code, uint8_t selector, uint8_t flags,
                    const std::vector<uint8_t>& message) {
    std::string bytes(8, '\0');
    memcpy(&bytes[0], &code, 4);
    bytes[4] = static_cast<char>(selector);
    bytes[5] = static_cast<char>(flags);
    bytes.append(reinterpret_cast<const char*>(message.data()), message.size());
    std::string path = dir + "/seed-" + std::to_string(n);
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

void writeSeed(const std::string& dir, int n, uint32_t code, uint8_t selector, uint8_t flags, const Parcel& p) {
    FlatParcel flat;
    if (p.flatten(&flat) == android::OK) writeSeedBytes(dir, n, code, selector, flags, flat.bytes);
}

// The request of `call` on a proxy of class Bp, as a seed for stub `selector`.
template <typename Bp, typename Call>
void writeProxySeed(const std::string& dir, int n, uint32_t code, uint8_t selector, uint8_t flags, Call call) {
    sp<Capture> capture = new Capture;
    sp<Bp> proxy = new Bp(capture);
    call(proxy.get());
    if (capture->sent) writeSeedBytes(dir, n, code, selector, flags, capture->bytes);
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
        sp<Capture> capture = new Capture;
        sp<hxtest::V1_1::IFoo> proxy = new hxtest::V1_1::BpHwFoo(capture);
        std::string ignored;
#define HX_SAMPLE_TARGET hxtest::V1_1::IFoo
        static const std::vector<hx::SampleCall<hxtest::V1_1::IFoo>> calls = {HX_TEST_CHAIN_IFOO_1_1(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET
        for (const auto& c : calls)
            if (c.code == row.first) c.call(proxy.get(), c.code, &ignored);
        writeSeedBytes(dir, n++, row.first, 0, row.second, capture->bytes);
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

    // One embedded buffer more than the method has, naming a field that holds no pointer
    // (numbers, characters, surface ids) as its slot, after the last item.
    const auto withExtraChild = [&](uint32_t code, uint8_t selector, uint8_t flags,
                                    const std::function<void(Parcel&)>& items, size_t parent) {
        Parcel p;
        items(p);
        const uint64_t extra = 0x0123456789abcdefull;
        p.writeEmbeddedBuffer(&extra, sizeof extra, nullptr, parent, 0);
        writeSeed(dir, n++, code, selector, flags, p);
    };
    size_t h;
    withExtraChild(184, 11, 1, [&](Parcel& p) {
        p.writeInterfaceToken(V2_9::IImsRadioResponse::descriptor);
        p.writeBuffer(&info, sizeof info, &h);
    }, 1);
    withExtraChild(155, 10, 1, [&](Parcel& p) {
        const v20::SmsMemStatus status{11, 22};
        p.writeInterfaceToken("vendor.corvexa.hardware.radio@2.0::IRadioResponse");
        p.writeBuffer(&info, sizeof info, &h);
        p.writeBuffer(&status, sizeof status, &h);
    }, 2);
    withExtraChild(279, 8, 1, [&](Parcel& p) {
        const android::hardware::hidl_string agent("XCAP-client/2.9");
        p.writeInterfaceToken(V2_9::IRadio::descriptor);
        p.writeInt32(7);
        p.writeBuffer(&agent, sizeof agent, &h);
        android::hardware::writeEmbeddedToParcel(agent, &p, h, 0);
    }, 3);
    withExtraChild(3, 3, 0, [&](Parcel& p) {
        const hidl_vec<int32_t> ids{11, 22, 33};
        p.writeInterfaceToken(camera::ICvxCallbackClient::descriptor);
        p.writeInt64(1);
        p.writeStrongBinder(nullptr);
        p.writeBuffer(&ids, sizeof ids, &h);
        p.writeEmbeddedBuffer(ids.data(), sizeof(int32_t) * ids.size(), nullptr, h, 0);
    }, 4);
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
    againBinder().sent = false;
    FlatParcel msg;
    msg.bytes.assign(data + 8, data + size);
    for (int i = 0; i < data[6] % 3; ++i) msg.fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    msg.ownsFds = true;
    Parcel request;
    if (request.unflatten(std::move(msg)) != android::OK) return 0;
    if (selector & 4) code = kReserved[code % 10];
    Parcel reply;
    target().pick(selector)->onTransact(code, request, &reply, flags, [](Parcel&) {});
    if (!againBinder().sent) return 0;  // the implementation was not called, or could not send
    std::vector<RawItem> sent, written;
    std::string diff;
    if (!rawItems(data + 8, size - 8, &sent) || !rawItems(againBinder().bytes.data(), againBinder().bytes.size(), &written))
        diff = "unreadable";
    else if (againBinder().code != code || againBinder().flags != flags)
        diff = "code or flags";
    else
        diff = difference(sent, written);
    if (!diff.empty()) {
        fprintf(stderr, "code %u, selector %u: what the implementation was handed, written again, differs from "
                        "what was sent: %s\n", code, selector, diff.c_str());
        abort();
    }
    return 0;
}
