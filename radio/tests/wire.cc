// What travels: the parcels of the methods this library marshals itself,
// setupXcapUserAgentString (IRadio, code 279) and setupXcapUserAgentStringResponse
// (IImsRadioResponse, code 184), as the proxies write them and as the stubs read them;
// which declaring package's parcel an inherited method goes out in; and what every stub
// refuses before anything is read.
#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <cutils/trace_recorder.h>
#include <hidl/Static.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/HalTraceRecorder.h>
#include <liblog/capture.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace radio_test {
namespace {

using android::OK;
using android::status_t;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hardware::Status;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::RecordingBinder;
namespace base = android::hidl::base::V1_0;
namespace r10 = android::hardware::radio::V1_0;

std::string text(const Parcel::ItemView& item) {
    return std::string(reinterpret_cast<const char*>(item.data), item.length);
}

// What one call through a proxy sends. `call` is made on a proxy of class Bp on a
// recording binder; it must succeed and send one one-way transaction of `code`, inside
// one client section named `section` that it also ends, with a parcel that starts with
// the token `token`. Gives that parcel.
template <typename Bp>
std::shared_ptr<const Parcel> sentOneway(const std::function<Return<void>(Bp*)>& call, uint32_t code,
                                         const std::string& section, const std::string& token) {
    sp<RecordingBinder> binder = new RecordingBinder;
    sp<Bp> proxy = new Bp(binder);
    hostplatform::testing::HalTraceRecorder trace;
    EXPECT_TRUE(call(proxy.get()).isOk());
    EXPECT_EQ(trace.begun(), std::vector<std::string>{section});
    EXPECT_TRUE(trace.balanced());
    const auto sent = binder->transactions();
    if (sent.size() != 1 || sent[0].data->itemCount() == 0) {
        ADD_FAILURE() << sent.size() << " transactions";
        return std::make_shared<Parcel>();
    }
    EXPECT_EQ(sent[0].code, code);
    EXPECT_EQ(sent[0].flags, 1u);
    EXPECT_EQ(sent[0].data->itemAt(0).kind, Parcel::Kind::Token);
    EXPECT_EQ(text(sent[0].data->itemAt(0)), token);
    return sent[0].data;
}

r10::RadioResponseInfo info(int32_t type, int32_t serial, int32_t error) {
    return r10::RadioResponseInfo{r10::RadioResponseType(type), serial, r10::RadioError(error)};
}

// A RadioResponseInfo as the proxies write it: one 12-byte buffer.
void writeInfo(Parcel& p, const r10::RadioResponseInfo& given) {
    size_t h;
    p.writeBuffer(&given, sizeof given, &h);
}
void writeSomeInfo(Parcel& p) { writeInfo(p, info(0, 3, 0)); }

TEST(Wire, SetupXcapUserAgentStringParcel) {
    struct Case {
        const char* name;
        std::string userAgent;
    };
    for (const Case& c : {Case{"text", "XCAP-client/2.9"}, Case{"empty", ""}}) {
        SCOPED_TRACE(c.name);
        const auto sent = sentOneway<V2_9::BpHwRadio>(
            [&](V2_9::BpHwRadio* proxy) { return proxy->setupXcapUserAgentString(-7, hidl_string(c.userAgent)); },
            279, "HIDL::IRadio::setupXcapUserAgentString::client", "vendor.corvexa.hardware.radio@2.9::IRadio");
        const Parcel& p = *sent;
        ASSERT_EQ(p.itemCount(), 4u);
        EXPECT_EQ(p.itemAt(1).kind, Parcel::Kind::I32);
        EXPECT_EQ(static_cast<int32_t>(p.itemAt(1).value), -7);
        // The string object, whose size field is the length...
        EXPECT_EQ(p.itemAt(2).kind, Parcel::Kind::Buffer);
        EXPECT_EQ(p.itemAt(2).parent, Parcel::kNoParent);
        ASSERT_EQ(p.itemAt(2).length, 16u);
        EXPECT_EQ(reinterpret_cast<const hidl_string*>(p.itemAt(2).data)->size(), c.userAgent.size());
        // ...then its characters and the closing NUL, embedded in it at offset 0.
        EXPECT_EQ(p.itemAt(3).kind, Parcel::Kind::Buffer);
        EXPECT_EQ(p.itemAt(3).parent, 2u);
        EXPECT_EQ(p.itemAt(3).offset, 0u);
        EXPECT_EQ(text(p.itemAt(3)), c.userAgent + std::string(1, '\0'));
    }
}

TEST(Wire, SetupXcapUserAgentStringFailures) {
    hostplatform::testing::LogCapture log;
    hostplatform::testing::HalTraceRecorder trace;
    sp<RecordingBinder> binder = new RecordingBinder;
    sp<V2_9::IRadio> proxy = new V2_9::BpHwRadio(binder);
    // A string the message cannot hold: nothing is sent.
    Return<void> tooBig = proxy->setupXcapUserAgentString(1, hidl_string(std::string(2 << 20, 'x')));
    EXPECT_EQ(tooBig.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(tooBig.status().transactionError(), android::NO_MEMORY);
    EXPECT_TRUE(binder->transactions().empty());
    // A remote that has died.
    binder->setTransactStatus(android::DEAD_OBJECT);
    Return<void> dead = proxy->setupXcapUserAgentString(2, "x");
    EXPECT_TRUE(dead.isDeadObject());
    // Each failure ended its section, and nothing was logged.
    EXPECT_EQ(trace.begun().size(), 2u);
    EXPECT_TRUE(trace.balanced());
    EXPECT_TRUE(log.entries().empty());
}

// A request written by hand.
status_t send(const sp<IBinder>& stub, uint32_t code, uint32_t flags, const std::function<void(Parcel&)>& write,
              Parcel* reply) {
    Parcel data;
    write(data);
    return stub->transact(code, data, reply, flags);
}

// The same request handed to the stub's onTransact directly, so that the reply of a
// one-way call (which the transport never returns) can be read.
status_t serve(const sp<IBinder>& stub, uint32_t code, uint32_t flags, const std::function<void(Parcel&)>& write,
               Parcel* reply) {
    Parcel data;
    write(data);
    auto* bn = static_cast<android::hidl::base::V1_0::BnHwBase*>(stub->localBinder());
    return bn->onTransact(code, data, reply, flags, nullptr);
}

void writeString(Parcel& p, const hidl_string& s) {
    size_t h;
    p.writeBuffer(&s, sizeof s, &h);
    android::hardware::writeEmbeddedToParcel(s, &p, h, 0);
}

// A string object without its characters: the read reports UNEXPECTED_NULL.
void writeStringWithoutCharacters(Parcel& p) {
    hidl_string s("lost");
    size_t h;
    p.writeBuffer(&s, sizeof s, &h);
    p.writeEmbeddedBuffer(nullptr, 0, nullptr, h, 0);
}

int32_t replyException(const Parcel& reply) {
    Status st;
    EXPECT_EQ(android::hardware::readFromParcel(&st, reply), OK);
    return st.exceptionCode();
}

TEST(Wire, RadioStubReadsSetupXcapUserAgentString) {
    sp<RecordingRadio> impl = new RecordingRadio;
    sp<IBinder> stub = new V2_9::BnHwRadio(impl);
    const char* kRadio = V2_9::IRadio::descriptor;
    hostplatform::testing::HalTraceRecorder trace;
    Parcel reply;
    EXPECT_EQ(serve(stub, 279, 1,
                   [&](Parcel& p) {
                       p.writeInterfaceToken(kRadio);
                       p.writeInt32(42);
                       writeString(p, "agent");
                   },
                   &reply),
              OK);
    EXPECT_EQ(impl->calls(), std::vector<std::string>{"279 setupXcapUserAgentString(42, \"agent\")"});
    EXPECT_EQ(replyException(reply), Status::EX_NONE);
    EXPECT_EQ(trace.begun(), std::vector<std::string>{"HIDL::IRadio::setupXcapUserAgentString::server"});

    struct Case {
        const char* name;
        uint32_t flags;
        std::function<void(Parcel&)> write;
        status_t expected;
    };
    const std::vector<Case> refused = {
        {"another interface's token", 1,
         [](Parcel& p) {
             p.writeInterfaceToken(V2_9::IRadioIndication::descriptor);
             p.writeInt32(1);
             writeString(p, "x");
         },
         android::BAD_TYPE},
        {"the 2.8 token", 1,
         [](Parcel& p) {
             p.writeInterfaceToken("vendor.corvexa.hardware.radio@2.8::IRadio");
             p.writeInt32(1);
             writeString(p, "x");
         },
         android::BAD_TYPE},
        {"no string", 1,
         [&](Parcel& p) {
             p.writeInterfaceToken(kRadio);
             p.writeInt32(1);
         },
         android::NOT_ENOUGH_DATA},
        {"no serial", 1,
         [&](Parcel& p) {
             p.writeInterfaceToken(kRadio);
             writeString(p, "x");
         },
         android::BAD_VALUE},
        {"without the one-way flag", 0,
         [&](Parcel& p) {
             p.writeInterfaceToken(kRadio);
             p.writeInt32(1);
             writeString(p, "x");
         },
         android::UNKNOWN_ERROR},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Parcel r;
        EXPECT_EQ(send(stub, 279, c.flags, c.write, &r), c.expected);
        EXPECT_EQ(r.itemCount(), 0u);
    }
    // Characters missing: an EX_NULL_POINTER status in the reply instead of a call.
    Parcel nullReply;
    EXPECT_EQ(serve(stub, 279, 1,
                   [&](Parcel& p) {
                       p.writeInterfaceToken(kRadio);
                       p.writeInt32(1);
                       writeStringWithoutCharacters(p);
                   },
                   &nullReply),
              OK);
    EXPECT_EQ(replyException(nullReply), Status::EX_NULL_POINTER);
    EXPECT_EQ(impl->calls().size(), 1u);
}

TEST(Wire, SetupXcapUserAgentStringResponseParcel) {
    for (const r10::RadioResponseInfo& given : {info(0, 7, 0), info(2, -1, 0x7fff0001)}) {
        SCOPED_TRACE(given.serial);
        const auto sent = sentOneway<V2_9::BpHwImsRadioResponse>(
            [&](V2_9::BpHwImsRadioResponse* proxy) { return proxy->setupXcapUserAgentStringResponse(given); }, 184,
            "HIDL::IImsRadioResponse::setupXcapUserAgentStringResponse::client",
            "vendor.corvexa.hardware.radio@2.9::IImsRadioResponse");
        // The token and one 12-byte buffer without a parent: the record as it lies in
        // memory, little-endian, nothing after it.
        const Parcel& p = *sent;
        ASSERT_EQ(p.itemCount(), 2u);
        EXPECT_EQ(p.itemAt(1).kind, Parcel::Kind::Buffer);
        EXPECT_EQ(p.itemAt(1).parent, Parcel::kNoParent);
        ASSERT_EQ(p.itemAt(1).length, 12u);
        const uint8_t* bytes = static_cast<const uint8_t*>(p.itemAt(1).data);
        auto word = [&](size_t at) {
            return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                           uint32_t(bytes[at + 3]) << 24);
        };
        EXPECT_EQ(word(0), int32_t(given.type));
        EXPECT_EQ(word(4), given.serial);
        EXPECT_EQ(word(8), int32_t(given.error));
    }
    // Serial 7, error 0: bytes 4 to 7 are 07 00 00 00.
    const auto sent = sentOneway<V2_9::BpHwImsRadioResponse>(
        [&](V2_9::BpHwImsRadioResponse* proxy) { return proxy->setupXcapUserAgentStringResponse(info(0, 7, 0)); }, 184,
        "HIDL::IImsRadioResponse::setupXcapUserAgentStringResponse::client",
        "vendor.corvexa.hardware.radio@2.9::IImsRadioResponse");
    ASSERT_EQ(sent->itemCount(), 2u);
    ASSERT_EQ(sent->itemAt(1).length, 12u);
    const auto* bytes = static_cast<const uint8_t*>(sent->itemAt(1).data);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), (std::vector<uint8_t>{7, 0, 0, 0}));
}

TEST(Wire, SetupXcapUserAgentStringResponseFailures) {
    hostplatform::testing::LogCapture log;
    hostplatform::testing::HalTraceRecorder trace;
    sp<RecordingBinder> binder = new RecordingBinder;
    sp<V2_9::IImsRadioResponse> proxy = new V2_9::BpHwImsRadioResponse(binder);
    // The client's process has died: the dead-object error, and the proxy stays usable.
    binder->setTransactStatus(android::DEAD_OBJECT);
    Return<void> dead = proxy->setupXcapUserAgentStringResponse(info(0, 1, 0));
    EXPECT_TRUE(dead.isDeadObject());
    EXPECT_EQ(dead.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_EQ(dead.status().transactionError(), android::DEAD_OBJECT);
    binder->setTransactStatus(OK);
    EXPECT_TRUE(proxy->setupXcapUserAgentStringResponse(info(0, 2, 0)).isOk());
    EXPECT_EQ(binder->transactions().size(), 1u);
    // A proxy on no binder at all.
    sp<V2_9::IImsRadioResponse> unbound = new V2_9::BpHwImsRadioResponse(nullptr);
    EXPECT_FALSE(unbound->setupXcapUserAgentStringResponse(info(0, 3, 0)).isOk());
    // Each call ended its section on the calling thread, and nothing was logged.
    EXPECT_EQ(trace.begun().size(), 3u);
    EXPECT_TRUE(trace.balanced());
    EXPECT_TRUE(log.entries().empty());
}

// Which parcel an inherited method goes out in: the code of the proxy's own interface,
// the token of the package that declares the method there, and that package's section
// under the declaring interface's name.
TEST(Wire, InheritedMethodsGoOutUnderTheirOwnInterfacesCodes) {
    typedef V2_9::BpHwRadioResponse Response;
    typedef V2_9::BpHwImsRadioResponse Ims;
    const r10::RadioResponseInfo i = info(0, 1, 0);
    const char kR10[] = "android.hardware.radio@1.0::IRadioResponse";
    const char kV20[] = "vendor.corvexa.hardware.radio@2.0::IRadioResponse";
    const char kImsV20[] = "vendor.corvexa.hardware.radio@2.0::IImsRadioResponse";
    auto section = [](const char* iface, const char* method) {
        return std::string("HIDL::") + iface + "::" + method + "::client";
    };
    auto throughResponse = [&](const std::function<Return<void>(Response*)>& call, uint32_t code, const char* method,
                               const char* token) {
        sentOneway<Response>(call, code, section("IRadioResponse", method), token);
    };
    auto throughIms = [&](const std::function<Return<void>(Ims*)>& call, uint32_t code, const char* iface,
                          const char* method, const char* token) {
        sentOneway<Ims>(call, code, section(iface, method), token);
    };
    // Codes 1 to 135: the same static and parcel through either proxy.
    throughResponse([&](Response* p) { return p->getIccCardStatusResponse(i, {}); }, 1, "getIccCardStatusResponse",
                    kR10);
    throughIms([&](Ims* p) { return p->getIccCardStatusResponse(i, {}); }, 1, "IRadioResponse",
               "getIccCardStatusResponse", kR10);
    throughIms([&](Ims* p) { return p->stopKeepaliveResponse(i); }, 135, "IRadioResponse", "stopKeepaliveResponse",
               "android.hardware.radio@1.1::IRadioResponse");
    // A name both vendor 2.0 interfaces declare, each under its own code.
    throughResponse([&](Response* p) { return p->hangupAllResponse(i); }, 140, "hangupAllResponse", kV20);
    throughIms([&](Ims* p) { return p->hangupAllResponse(i); }, 136, "IImsRadioResponse", "hangupAllResponse", kImsV20);
    // Code 184 of IRadioResponse, and the same method at 180 on the IMS interface.
    throughResponse([&](Response* p) { return p->queryCallForwardInTimeSlotStatusResponse(i, {}); }, 184,
                    "queryCallForwardInTimeSlotStatusResponse", kV20);
    throughIms([&](Ims* p) { return p->queryCallForwardInTimeSlotStatusResponse(i, {}); }, 180, "IImsRadioResponse",
               "queryCallForwardInTimeSlotStatusResponse", kImsV20);
    // The later vendor versions.
    throughResponse([&](Response* p) { return p->setWifiPingResultResponse(i); }, 234, "setWifiPingResultResponse",
                    "vendor.corvexa.hardware.radio@2.4::IRadioResponse");
    throughResponse([&](Response* p) { return p->setSmsFwkReadyRsp(i); }, 235, "setSmsFwkReadyRsp",
                    "vendor.corvexa.hardware.radio@2.6::IRadioResponse");
    throughResponse([&](Response* p) { return p->supplyDeviceNetworkDepersonalizationResponse(i, 4); }, 236,
                    "supplyDeviceNetworkDepersonalizationResponse", "vendor.corvexa.hardware.radio@2.8::IRadioResponse");
}

TEST(Wire, ImsStubReadsSetupXcapUserAgentStringResponse) {
    sp<RecordingImsResponse> impl = new RecordingImsResponse;
    sp<IBinder> stub = new V2_9::BnHwImsRadioResponse(impl);
    const char* kIms = V2_9::IImsRadioResponse::descriptor;
    hostplatform::testing::HalTraceRecorder trace;
    Parcel reply;
    EXPECT_EQ(serve(stub, 184, 1,
                   [&](Parcel& p) {
                       p.writeInterfaceToken(kIms);
                       writeInfo(p, info(1, 7, 0));
                   },
                   &reply),
              OK);
    // Response type, serial and error, unchanged and in that order.
    EXPECT_EQ(impl->calls(), std::vector<std::string>{"184 setupXcapUserAgentStringResponse({E1, 7, E0})"});
    EXPECT_EQ(replyException(reply), Status::EX_NONE);
    EXPECT_EQ(trace.begun(),
              std::vector<std::string>{"HIDL::IImsRadioResponse::setupXcapUserAgentStringResponse::server"});
    EXPECT_TRUE(trace.balanced());

    struct Case {
        const char* name;
        uint32_t flags;
        std::function<void(Parcel&)> write;
        status_t expected;
    };
    const r10::RadioResponseInfo some = info(0, 1, 0);
    const std::vector<Case> refused = {
        {"IRadioResponse's token", 1,
         [&](Parcel& p) {
             p.writeInterfaceToken(V2_9::IRadioResponse::descriptor);
             writeInfo(p, some);
         },
         android::BAD_TYPE},
        {"the 2.0 token", 1,
         [&](Parcel& p) {
             p.writeInterfaceToken("vendor.corvexa.hardware.radio@2.0::IImsRadioResponse");
             writeInfo(p, some);
         },
         android::BAD_TYPE},
        {"no buffer", 1, [&](Parcel& p) { p.writeInterfaceToken(kIms); }, android::NOT_ENOUGH_DATA},
        {"a short buffer", 1,
         [&](Parcel& p) {
             p.writeInterfaceToken(kIms);
             size_t h;
             p.writeBuffer(&some, 8, &h);
         },
         android::BAD_VALUE},
        {"a scalar instead", 1,
         [&](Parcel& p) {
             p.writeInterfaceToken(kIms);
             p.writeInt32(7);
         },
         android::BAD_VALUE},
        {"without the one-way flag", 0,
         [&](Parcel& p) {
             p.writeInterfaceToken(kIms);
             writeInfo(p, some);
         },
         android::UNKNOWN_ERROR},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Parcel r;
        EXPECT_EQ(serve(stub, 184, c.flags, c.write, &r), c.expected);
        EXPECT_EQ(r.itemCount(), 0u);
    }
    // The unmarshaller handed another interface's stub.
    sp<RecordingResponse> other = new RecordingResponse;
    sp<V2_9::BnHwRadioResponse> otherStub = new V2_9::BnHwRadioResponse(other);
    Parcel data, r;
    data.writeInterfaceToken(kIms);
    writeInfo(data, some);
    EXPECT_EQ(V2_9::BnHwImsRadioResponse::_hidl_setupXcapUserAgentStringResponse(otherStub.get(), data, &r, nullptr),
              android::BAD_TYPE);
    EXPECT_TRUE(other->calls().empty());
    EXPECT_EQ(impl->calls().size(), 1u);
    EXPECT_EQ(trace.begun().size(), 1u);
}

// One more embedded buffer of 8 bytes, naming item `parent` and `offset` as its pointer
// field.
void writeExtraChild(Parcel& p, size_t parent, size_t offset) {
    const uint64_t bytes = 0x0123456789abcdefull;
    ASSERT_EQ(p.writeEmbeddedBuffer(&bytes, sizeof bytes, nullptr, parent, offset), OK);
}

// A peer's embedded buffer is taken only where the reader expects one: at a pointer field
// of the type it reads, in the order it reads. A child anywhere else (over number fields,
// over another child, over a string's length), whether between the expected items or past
// the last of them, fails the call before the implementation is reached; it never gets to
// see the receiving parcel's addresses in place of the values sent.
TEST(Wire, AnEmbeddedBufferIsTakenOnlyAtAPointerFieldTheReaderNames) {
    sp<RecordingRadio> radio = new RecordingRadio;
    sp<RecordingResponse> response = new RecordingResponse;
    sp<RecordingImsResponse> ims = new RecordingImsResponse;
    const sp<IBinder> radioStub = new V2_9::BnHwRadio(radio);
    const sp<IBinder> responseStub = new V2_9::BnHwRadioResponse(response);
    const sp<IBinder> imsStub = new V2_9::BnHwImsRadioResponse(ims);
    // Code 184: the record is item 1.
    const auto xcapResponse = [](Parcel& p) {
        p.writeInterfaceToken(V2_9::IImsRadioResponse::descriptor);
        writeInfo(p, info(1, 7, 0));
    };
    // Code 155 of IRadioResponse: the record is item 1, the memory status item 2.
    const auto memoryStatusInfo = [](Parcel& p) {
        p.writeInterfaceToken("vendor.corvexa.hardware.radio@2.0::IRadioResponse");
        writeInfo(p, info(1, 7, 0));
    };
    const auto memoryStatus = [](Parcel& p) {
        const vendor::corvexa::hardware::radio::V2_0::SmsMemStatus status{11, 22};
        size_t h;
        p.writeBuffer(&status, sizeof status, &h);
    };
    const auto memoryStatusResponse = [&](Parcel& p) {
        memoryStatusInfo(p);
        memoryStatus(p);
    };
    // Code 279: the string object is item 2, its 16 characters item 3. Code 9, a request
    // of the parent package: the same layout.
    const auto xcap = [](Parcel& p) {
        p.writeInterfaceToken(V2_9::IRadio::descriptor);
        p.writeInt32(7);
        writeString(p, "XCAP-client/2.9");
    };
    const auto parentRequest = [](Parcel& p) {
        p.writeInterfaceToken("android.hardware.radio@1.0::IRadio");
        p.writeInt32(7);
        writeString(p, "XCAP-client/2.9");
    };
    // The items `before`, the extra child of item `parent` at `offset`, then `after`.
    struct Case {
        const char* name;
        sp<IBinder> stub;
        uint32_t code;
        std::function<void(Parcel&)> before;
        size_t parent;
        size_t offset;
        std::function<void(Parcel&)> after;
    };
    const std::vector<Case> cases = {
        {"184, over the record's numbers, past the last item", imsStub, 184, xcapResponse, 1, 0, nullptr},
        {"155, over the memory status, past the last item", responseStub, 155, memoryStatusResponse, 2, 0, nullptr},
        {"155, over the record's numbers, past the last item", responseStub, 155, memoryStatusResponse, 1, 0, nullptr},
        {"155, over the record's numbers, between the items", responseStub, 155, memoryStatusInfo, 1, 0, memoryStatus},
        {"279, over the string's length, past the last item", radioStub, 279, xcap, 2, 8, nullptr},
        {"279, over the characters, past the last item", radioStub, 279, xcap, 3, 0, nullptr},
        {"279, over the characters' end, past the last item", radioStub, 279, xcap, 3, 8, nullptr},
        {"9, over the characters, past the last item", radioStub, 9, parentRequest, 3, 0, nullptr},
        {"9, over the string's length, past the last item", radioStub, 9, parentRequest, 2, 8, nullptr},
    };
    hostplatform::testing::HalTraceRecorder trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parcel reply;
        EXPECT_EQ(send(c.stub, c.code, 1,
                       [&](Parcel& p) {
                           c.before(p);
                           writeExtraChild(p, c.parent, c.offset);
                           if (c.after) c.after(p);
                       },
                       &reply),
                  android::BAD_VALUE);
        EXPECT_EQ(reply.itemCount(), 0u);
    }
    EXPECT_EQ(radio->calls(), std::vector<std::string>{});
    EXPECT_EQ(response->calls(), std::vector<std::string>{});
    EXPECT_EQ(ims->calls(), std::vector<std::string>{});
    EXPECT_TRUE(trace.events().empty());
    // The same parcels without the extra child arrive unchanged.
    Parcel reply;
    EXPECT_EQ(send(imsStub, 184, 1, xcapResponse, &reply), OK);
    EXPECT_EQ(send(responseStub, 155, 1, memoryStatusResponse, &reply), OK);
    EXPECT_EQ(send(radioStub, 279, 1, xcap, &reply), OK);
    EXPECT_EQ(ims->calls(), std::vector<std::string>{"184 setupXcapUserAgentStringResponse({E1, 7, E0})"});
    EXPECT_EQ(response->calls(), std::vector<std::string>{"155 getSmsMemStatusResponse({E1, 7, E0}, {11, 22})"});
    EXPECT_EQ(radio->calls(), std::vector<std::string>{"279 setupXcapUserAgentString(7, \"XCAP-client/2.9\")"});
}

// What every stub shares: one-way flags, reserved codes, codes beyond the chain, the
// mapping of UNEXPECTED_NULL, the members ping and getDebugInfo, and the destructor.
struct StubCase {
    const char* name;
    std::function<sp<IBase>()> makeImpl;
    std::function<sp<IBinder>(const sp<IBase>&)> makeStub;
    std::function<Return<void>(IBinder*)> ping;
    std::function<Return<void>(IBinder*, const IBase::getDebugInfo_cb&)> getDebugInfo;
    uint32_t lastCode;
    std::vector<uint32_t> twoWayCodes;
    // A one-way method whose arguments are a leading value and a string, its declaring
    // token, and the writing of the leading value.
    uint32_t stringCode;
    const char* stringToken;
    std::function<void(Parcel&)> writeLead;
};

void writeSerial(Parcel& p) { p.writeInt32(3); }

template <typename U>
StubCase stubCase(const char* name, uint32_t lastCode, std::vector<uint32_t> twoWayCodes, uint32_t stringCode,
                  const char* stringToken, void (*writeLead)(Parcel&)) {
    typedef typename U::Bn Bn;
    typedef typename U::Impl Impl;
    return StubCase{name,
                    [] { return sp<IBase>(new Impl); },
                    [](const sp<IBase>& impl) {
                        return sp<IBinder>(new Bn(sp<typename U::I>(static_cast<Impl*>(impl.get()))));
                    },
                    [](IBinder* stub) { return static_cast<Bn*>(stub)->ping(); },
                    [](IBinder* stub, const IBase::getDebugInfo_cb& cb) { return static_cast<Bn*>(stub)->getDebugInfo(cb); },
                    lastCode,
                    std::move(twoWayCodes),
                    stringCode,
                    stringToken,
                    writeLead};
}

std::vector<StubCase> stubCases() {
    return {
        stubCase<RadioUnit>("BnHwRadio", 279, {1, 137, 138}, 9, "android.hardware.radio@1.0::IRadio", writeSerial),
        stubCase<IndicationUnit>("BnHwRadioIndication", 117, {}, 13, "android.hardware.radio@1.0::IRadioIndication",
                                 writeSerial),
        stubCase<ResponseUnit>("BnHwRadioResponse", 236, {}, 11, "android.hardware.radio@1.0::IRadioResponse",
                               writeSomeInfo),
        stubCase<ImsResponseUnit>("BnHwImsRadioResponse", 184, {}, 11, "android.hardware.radio@1.0::IRadioResponse",
                                  writeSomeInfo),
    };
}

Journal* journal(const sp<IBase>& impl) { return dynamic_cast<Journal*>(impl.get()); }

// The package that declares each code of the two response interfaces, whose token the
// code's parcel carries.
const char* responseToken(uint32_t code) {
    if (code <= 129) return "android.hardware.radio@1.0::IRadioResponse";
    if (code <= 135) return "android.hardware.radio@1.1::IRadioResponse";
    if (code <= 233) return "vendor.corvexa.hardware.radio@2.0::IRadioResponse";
    return code == 234 ? "vendor.corvexa.hardware.radio@2.4::IRadioResponse"
                       : code == 235 ? "vendor.corvexa.hardware.radio@2.6::IRadioResponse"
                                     : "vendor.corvexa.hardware.radio@2.8::IRadioResponse";
}
const char* imsResponseToken(uint32_t code) {
    if (code <= 135) return responseToken(code);
    return code <= 183 ? "vendor.corvexa.hardware.radio@2.0::IImsRadioResponse"
                       : "vendor.corvexa.hardware.radio@2.9::IImsRadioResponse";
}

// Every method of both response stubs refuses a parcel that does not hold its arguments,
// before the implementation is reached; the token that is refused with BAD_TYPE is
// accepted by the method's declaring package, whose read then fails.
TEST(Wire, EveryResponseMethodRefusesAMalformedParcel) {
    struct Malformed {
        const char* name;
        bool rightToken;
        std::function<void(Parcel&)> rest;
        status_t expected;
    };
    const std::vector<Malformed> cases = {
        {"another interface's token", false, [](Parcel&) {}, android::BAD_TYPE},
        {"nothing after the token", true, [](Parcel&) {}, android::NOT_ENOUGH_DATA},
        {"a 64-bit item first", true, [](Parcel& p) { p.writeInt64(1); }, android::BAD_VALUE},
    };
    for (const StubCase& c : stubCases()) {
        if (c.lastCode != 236 && c.lastCode != 184) continue;
        SCOPED_TRACE(c.name);
        auto token = c.lastCode == 236 ? responseToken : imsResponseToken;
        sp<IBase> impl = c.makeImpl();
        sp<IBinder> stub = c.makeStub(impl);
        for (uint32_t code = 1; code <= c.lastCode; ++code) {
            for (const Malformed& m : cases) {
                Parcel reply;
                EXPECT_EQ(serve(stub, code, 1,
                               [&](Parcel& p) {
                                   p.writeInterfaceToken(m.rightToken ? token(code) : V2_9::IRadio::descriptor);
                                   m.rest(p);
                               },
                               &reply),
                          m.expected)
                    << code << " " << m.name;
                EXPECT_EQ(reply.itemCount(), 0u) << code << " " << m.name;
            }
        }
        EXPECT_TRUE(journal(impl)->calls().empty());
    }
}

TEST(Stubs, RefuseWhatDoesNotFitBeforeReading) {
    for (const StubCase& c : stubCases()) {
        SCOPED_TRACE(c.name);
        sp<IBase> impl = c.makeImpl();
        sp<IBinder> stub = c.makeStub(impl);
        auto token = [&](Parcel& p) { p.writeInterfaceToken(c.stringToken); };
        for (uint32_t code = 1; code <= c.lastCode; ++code) {
            const bool twoWay = std::count(c.twoWayCodes.begin(), c.twoWayCodes.end(), code) != 0;
            Parcel reply;
            EXPECT_EQ(send(stub, code, twoWay ? 1 : 0, token, &reply), android::UNKNOWN_ERROR) << code;
            EXPECT_EQ(reply.itemCount(), 0u) << code;
        }
        // Codes that name no method reach the base stub.
        for (uint32_t code : {0u, c.lastCode + 1, 0x0f000000u, 0x0f414141u, 0x10000000u}) {
            Parcel reply;
            EXPECT_EQ(send(stub, code, 1, token, &reply), android::UNKNOWN_TRANSACTION) << code;
        }
        // A string argument without characters: EX_NULL_POINTER in the reply.
        Parcel reply;
        EXPECT_EQ(serve(stub, c.stringCode, 1,
                       [&](Parcel& p) {
                           token(p);
                           c.writeLead(p);
                           writeStringWithoutCharacters(p);
                       },
                       &reply),
                  OK);
        EXPECT_EQ(replyException(reply), Status::EX_NULL_POINTER);
        EXPECT_TRUE(journal(impl)->calls().empty());
    }
}

TEST(Stubs, ReservedCodesDemandTheirFlag) {
    struct Reserved {
        uint32_t code;
        bool oneway;
    };
    const std::vector<Reserved> codes = {
        {base::kCodeInterfaceChain, false},      {base::kCodeDebug, false},
        {base::kCodeInterfaceDescriptor, false}, {base::kCodeGetHashChain, false},
        {base::kCodeSetHALInstrumentation, true}, {base::kCodeLinkToDeath, false},
        {base::kCodePing, false},                {base::kCodeGetDebugInfo, false},
        {base::kCodeNotifySyspropsChanged, true}, {base::kCodeUnlinkToDeath, false},
    };
    // The request of `code`: the token, and for debug its arguments.
    auto request = [](uint32_t code) {
        return [code](Parcel& p) {
            p.writeInterfaceToken(IBase::descriptor);
            if (code != base::kCodeDebug) return;
            p.writeNativeHandleNoDup(nullptr);
            hidl_vec<hidl_string> none;
            size_t h, child;
            p.writeBuffer(&none, sizeof none, &h);
            android::hardware::writeEmbeddedToParcel(none, &p, h, 0, &child);
        };
    };
    for (const StubCase& c : stubCases()) {
        SCOPED_TRACE(c.name);
        sp<IBase> impl = c.makeImpl();
        sp<IBinder> stub = c.makeStub(impl);
        auto* instrumentor = dynamic_cast<android::hardware::details::HidlInstrumentor*>(stub.get());
        ASSERT_NE(instrumentor, nullptr);
        const uint64_t sysprops = hostplatform::testing::syspropChangeCount();
        for (const Reserved& r : codes) {
            SCOPED_TRACE(r.code);
            Parcel wrong;
            EXPECT_EQ(send(stub, r.code, r.oneway ? 0 : 1, request(r.code), &wrong), android::UNKNOWN_ERROR);
            EXPECT_EQ(wrong.itemCount(), 0u);
            Parcel right;
            EXPECT_EQ(send(stub, r.code, r.oneway ? 1 : 0, request(r.code), &right), OK);
        }
        EXPECT_EQ(instrumentor->instrumentationConfigureCount(), 1u);
        EXPECT_EQ(hostplatform::testing::syspropChangeCount(), sysprops + 1);
    }
}

TEST(Stubs, SharedMembersAndDestruction) {
    using base::DebugInfo;
    for (const StubCase& c : stubCases()) {
        SCOPED_TRACE(c.name);
        sp<IBase> impl = c.makeImpl();
        // The scheduling values and SID flag registered for the implementation.
        namespace details = android::hardware::details;
        details::gServicePrioMap.set(android::wp<IBase>(impl), details::SchedPrio{1, 7});
        details::gServiceSidMap.set(android::wp<IBase>(impl), true);
        sp<IBinder> stub = c.makeStub(impl);
        details::gServicePrioMap.erase(android::wp<IBase>(impl));
        details::gServiceSidMap.erase(android::wp<IBase>(impl));
        EXPECT_EQ(stub->localBinder()->getMinSchedulingPolicy(), 1);
        EXPECT_EQ(stub->localBinder()->getMinSchedulingPriority(), 7);
        EXPECT_TRUE(stub->localBinder()->isRequestingSid());
        EXPECT_FALSE(c.makeStub(impl)->localBinder()->isRequestingSid());  // defaults otherwise
        EXPECT_TRUE(c.ping(stub.get()).isOk());
        DebugInfo info{};
        auto keep = [&](const DebugInfo& i) { info = i; };
        hostplatform::testing::setDebuggable(false);
        ASSERT_TRUE(c.getDebugInfo(stub.get(), keep).isOk());
        EXPECT_EQ(info.pid, -1);
        EXPECT_EQ(info.ptr, 0u);
        EXPECT_EQ(info.arch, base::kBuildArchitecture);
        if (sizeof(void*) == 4) {
            EXPECT_EQ(info.arch, DebugInfo::Architecture::IS_32BIT);
        }
        hostplatform::testing::setDebuggable(true);
        ASSERT_TRUE(c.getDebugInfo(stub.get(), keep).isOk());
        hostplatform::testing::setDebuggable(false);
        EXPECT_EQ(info.pid, getpid());
        EXPECT_EQ(info.ptr, reinterpret_cast<uintptr_t>(stub.get()));
        EXPECT_EQ(c.getDebugInfo(stub.get(), nullptr).status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);

        // The runtime maps the implementation to a stub of its own; the stub made here
        // goes without taking that entry along, the runtime's takes it.
        sp<IBinder> runtimeStub = android::hardware::toBinder<IBase>(impl);
        ASSERT_NE(runtimeStub, stub);
        stub.clear();
        EXPECT_EQ(android::hardware::details::gBnMap.get(impl.get(), nullptr).promote(), runtimeStub->localBinder());
        runtimeStub.clear();
        EXPECT_FALSE(android::hardware::details::gBnMap.contains(impl.get()));
    }
}

}  // namespace
}  // namespace radio_test
