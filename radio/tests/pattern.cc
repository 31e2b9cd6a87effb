// The members every radio interface shares: the defaults of the interface classes, their
// identity and text form, and the proxies' base-interface members with their
// death-recipient list.
#include "death_list.h"
#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <cutils/trace_recorder.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/RecordingRecipient.h>
#include <hwbinder/sim.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <functional>

namespace radio_test {
namespace {

using android::wp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Status;
using android::hidl::base::V1_0::DebugInfo;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::RecordingBinder;
using hostplatform::testing::RecordingRecipient;
using hostplatform::testing::SimProcess;
namespace sim = hostplatform::sim;

#define RADIO_TEST_DESCRIPTOR_OF(ns, package, Iface) package "::" #Iface,

// One interface of the library as the tests of this file see it.
struct Interface {
    const char* name;
    const char* descriptor;
    std::vector<std::string> parents;  // most derived first, IBase last
    std::function<sp<IBase>()> makeLocal;
    std::function<sp<IBase>(const sp<RecordingBinder>&)> makeProxy;
    std::function<std::string(const sp<IBase>&)> toString;
};

std::vector<std::string> reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    v.push_back(IBase::descriptor);
    return v;
}

template <typename U>
Interface interfaceOf(const char* descriptor, std::vector<std::string> parents) {
    typedef typename U::I I;
    return {U::kName,
            descriptor,
            std::move(parents),
            [] { return sp<IBase>(new typename U::Impl); },
            [](const sp<RecordingBinder>& b) { return sp<IBase>(new typename U::Bp(b)); },
            [](const sp<IBase>& o) { return V2_9::toString(sp<I>(static_cast<I*>(o.get()))); }};
}

std::vector<Interface> interfaces() {
    return {
        interfaceOf<RadioUnit>("vendor.corvexa.hardware.radio@2.9::IRadio",
                               reversed({HX_VERSIONS_IRADIO(RADIO_TEST_DESCRIPTOR_OF)})),
        interfaceOf<IndicationUnit>("vendor.corvexa.hardware.radio@2.9::IRadioIndication",
                                    reversed({HX_VERSIONS_IRADIOINDICATION(RADIO_TEST_DESCRIPTOR_OF)})),
        interfaceOf<ResponseUnit>("vendor.corvexa.hardware.radio@2.9::IRadioResponse",
                                  reversed({HX_VERSIONS_IRADIORESPONSE(RADIO_TEST_DESCRIPTOR_OF)})),
        interfaceOf<ImsResponseUnit>("vendor.corvexa.hardware.radio@2.9::IImsRadioResponse",
                                     reversed({HX_VERSIONS_IIMSRADIORESPONSE(RADIO_TEST_DESCRIPTOR_OF)})),
    };
}

TEST(Pattern, InterfaceClassDefaults) {
    for (const Interface& i : interfaces()) {
        SCOPED_TRACE(i.name);
        sp<IBase> local = i.makeLocal();
        EXPECT_FALSE(local->isRemote());
        EXPECT_TRUE(local->ping().isOk());
        EXPECT_TRUE(local->debug(android::hardware::hidl_handle(), hidl_vec<hidl_string>{"-a"}).isOk());
        EXPECT_TRUE(local->setHALInstrumentation().isOk());
        sp<RecordingRecipient> r = new RecordingRecipient;
        EXPECT_FALSE(local->linkToDeath(nullptr, 1).withDefault(true));
        EXPECT_TRUE(local->linkToDeath(r, 1).withDefault(false));
        EXPECT_TRUE(local->unlinkToDeath(r).withDefault(false));  // never linked, still true
        EXPECT_FALSE(local->unlinkToDeath(nullptr).withDefault(true));
        DebugInfo info{};
        info.pid = 5;
        ASSERT_TRUE(local->getDebugInfo([&](const DebugInfo& d) { info = d; }).isOk());
        EXPECT_EQ(info.pid, -1);
        EXPECT_EQ(info.ptr, 0u);
        EXPECT_EQ(info.arch, android::hidl::base::V1_0::kBuildArchitecture);
        const uint64_t sysprops = hostplatform::testing::syspropChangeCount();
        EXPECT_TRUE(local->notifySyspropsChanged().isOk());
        EXPECT_EQ(hostplatform::testing::syspropChangeCount(), sysprops + 1);
        // An empty callback is refused, not called.
        for (Return<void> r : {local->interfaceChain(nullptr), local->interfaceDescriptor(nullptr),
                               local->getHashChain(nullptr), local->getDebugInfo(nullptr)}) {
            EXPECT_EQ(r.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
            EXPECT_EQ(r.status().exceptionMessage(), "Null synchronous callback passed.");
        }
    }
    // The identity casts, null included.
    sp<V2_9::IRadio> radio = new RecordingRadio;
    EXPECT_EQ(sp<V2_9::IRadio>(V2_9::IRadio::castFrom(radio)), radio);
    Return<sp<V2_9::IRadio>> none = V2_9::IRadio::castFrom(sp<V2_9::IRadio>());
    EXPECT_TRUE(none.isOk());
    EXPECT_EQ(sp<V2_9::IRadio>(none), nullptr);
    sp<V2_9::IRadioIndication> indication = new RecordingIndication;
    EXPECT_EQ(sp<V2_9::IRadioIndication>(V2_9::IRadioIndication::castFrom(indication, true)), indication);
    EXPECT_EQ(sp<V2_9::IRadioIndication>(V2_9::IRadioIndication::castFrom(sp<V2_9::IRadioIndication>())), nullptr);
    sp<V2_9::IRadioResponse> response = new RecordingResponse;
    EXPECT_EQ(sp<V2_9::IRadioResponse>(V2_9::IRadioResponse::castFrom(response)), response);
    EXPECT_EQ(sp<V2_9::IRadioResponse>(V2_9::IRadioResponse::castFrom(sp<V2_9::IRadioResponse>())), nullptr);
    sp<V2_9::IImsRadioResponse> ims = new RecordingImsResponse;
    EXPECT_EQ(sp<V2_9::IImsRadioResponse>(V2_9::IImsRadioResponse::castFrom(ims, true)), ims);
    EXPECT_EQ(sp<V2_9::IImsRadioResponse>(V2_9::IImsRadioResponse::castFrom(sp<V2_9::IImsRadioResponse>())), nullptr);
}

// The digests of an object's hash chain, in chain order.
std::vector<std::vector<uint8_t>> hashChain(const sp<IBase>& object) {
    std::vector<std::vector<uint8_t>> hashes;
    EXPECT_TRUE(object->getHashChain([&](const auto& c) {
                          for (const auto& h : c) hashes.emplace_back(h.data(), h.data() + 32);
                      }).isOk());
    return hashes;
}

TEST(Pattern, IdentityAndTextForm) {
    for (const Interface& i : interfaces()) {
        SCOPED_TRACE(i.name);
        sp<IBase> local = i.makeLocal();
        std::vector<std::string> chain;
        ASSERT_TRUE(local->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                             for (const auto& d : c) chain.push_back(d);
                         }).isOk());
        ASSERT_EQ(chain.size(), i.parents.size() + 1);
        EXPECT_EQ(chain[0], i.descriptor);
        EXPECT_EQ(std::vector<std::string>(chain.begin() + 1, chain.end()), i.parents);
        std::string descriptor;
        ASSERT_TRUE(local->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
        EXPECT_EQ(descriptor, i.descriptor);

        std::vector<std::vector<uint8_t>> hashes = hashChain(local);
        ASSERT_EQ(hashes.size(), chain.size());
        EXPECT_EQ(hashes.back(), std::vector<uint8_t>(IBase::kHash, IBase::kHash + 32));
        for (size_t a = 0; a < hashes.size(); ++a) {
            EXPECT_NE(hashes[a], std::vector<uint8_t>(32, 0)) << a;
            for (size_t b = a + 1; b < hashes.size(); ++b) EXPECT_NE(hashes[a], hashes[b]) << a << " " << b;
        }

        EXPECT_EQ(i.toString(local), std::string("[class or subclass of ") + i.descriptor + "]@local");
        EXPECT_EQ(i.toString(i.makeProxy(new RecordingBinder)),
                  std::string("[class or subclass of ") + i.descriptor + "]@remote");
        EXPECT_EQ(i.toString(nullptr), "null");
    }
}

TEST(Pattern, ChainLengthsAndSharedDigests) {
    std::vector<Interface> all = interfaces();
    std::vector<size_t> lengths;
    for (const Interface& i : all) lengths.push_back(i.parents.size() + 1);
    EXPECT_EQ(lengths, (std::vector<size_t>{13, 13, 13, 5}));
    // The IMS chain ends with IRadioResponse 1.1, 1.0 and IBase, as IRadioResponse's does.
    std::vector<std::vector<uint8_t>> response = hashChain(all[2].makeLocal()), ims = hashChain(all[3].makeLocal());
    ASSERT_EQ(ims.size(), 5u);
    ASSERT_EQ(response.size(), 13u);
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(ims.begin() + 2, ims.end()),
              std::vector<std::vector<uint8_t>>(response.begin() + 10, response.end()));
}

TEST(Pattern, ProxyBaseMethodsUseTheBasePackage) {
    for (const Interface& i : interfaces()) {
        SCOPED_TRACE(i.name);
        sp<RecordingBinder> binder = new RecordingBinder;
        sp<IBase> proxy = i.makeProxy(binder);
        EXPECT_TRUE(proxy->isRemote());
        hostplatform::testing::TraceRecorder trace(ATRACE_TAG_HAL);
        EXPECT_TRUE(proxy->ping().isOk());
        EXPECT_TRUE(proxy->setHALInstrumentation().isOk());
        EXPECT_TRUE(proxy->notifySyspropsChanged().isOk());
        EXPECT_TRUE(proxy->debug(android::hardware::hidl_handle(), {}).isOk());
        EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::IBase::ping::client",
                                                           "HIDL::IBase::setHALInstrumentation::client",
                                                           "HIDL::IBase::notifySyspropsChanged::client",
                                                           "HIDL::IBase::debug::client"}));
        namespace base = android::hidl::base::V1_0;
        std::vector<uint32_t> codes;
        for (const auto& t : binder->transactions()) codes.push_back(t.code);
        EXPECT_EQ(codes, (std::vector<uint32_t>{base::kCodePing, base::kCodeSetHALInstrumentation,
                                                base::kCodeNotifySyspropsChanged, base::kCodeDebug}));
    }
}

TEST(Pattern, ProxyDeathListFollowsLinksAndUnlinks) {
    for (const Interface& i : interfaces()) {
        SCOPED_TRACE(i.name);
        hxtest::checkProxyDeathList(i.makeProxy);
    }
}

TEST(Pattern, DeathReachesTheLinkedRecipientOnce) {
    SimProcess hal("hal"), client("client");
    sp<RecordingRadio> impl = new RecordingRadio;
    sp<IBase> remote = publish(impl, hal, client);
    sp<RecordingRecipient> linked = new RecordingRecipient, unlinked = new RecordingRecipient,
                           never = new RecordingRecipient;
    sp<V2_9::IRadio> proxy = client.run([&] { return sp<V2_9::IRadio>(V2_9::IRadio::castFrom(remote, true)); });
    client.run([&] {
        EXPECT_TRUE(proxy->linkToDeath(linked, 77).withDefault(false));
        EXPECT_TRUE(proxy->linkToDeath(unlinked, 78).withDefault(false));
        EXPECT_TRUE(proxy->unlinkToDeath(unlinked).withDefault(false));
        EXPECT_TRUE(proxy->linkToDeath(nullptr, 79).withDefault(false));  // linked, never told
    });
    hal.kill();
    linked->waitForOne();
    sim::waitForIdle(client);
    EXPECT_EQ(linked->cookies, std::vector<uint64_t>{77});
    EXPECT_EQ(linked->who.promote().get(), static_cast<IBase*>(proxy.get()));
    EXPECT_EQ(linked->process, "client");
    EXPECT_TRUE(unlinked->cookies.empty());
    client.run([&] {
        Return<void> r = proxy->setupXcapUserAgentString(1, "late");
        EXPECT_TRUE(r.isDeadObject());
        EXPECT_TRUE(proxy->getIccCardStatus(2).isDeadObject());
    });
}

TEST(Pattern, ALinkedProxyKeepsNeitherItselfNorThePeerAlive) {
    SimProcess hal("hal"), client("client");
    const int before = gRecordingAlive;
    sp<RecordingRecipient> recipient = new RecordingRecipient;
    wp<V2_9::IRadioIndication> weakProxy;
    {
        sp<IBase> remote = publish(new RecordingIndication, hal, client);
        client.run([&] {
            sp<V2_9::IRadioIndication> proxy = V2_9::IRadioIndication::castFrom(remote, true);
            ASSERT_NE(proxy, nullptr);
            EXPECT_TRUE(proxy->linkToDeath(recipient, 1).withDefault(false));
            weakProxy = proxy;
        });
    }
    EXPECT_EQ(weakProxy.promote(), nullptr);
    sim::waitForIdle(hal);
    EXPECT_EQ(gRecordingAlive, before);  // the stub and its implementation went with the proxy
    hal.kill();
    sim::waitForIdle(client);
    EXPECT_TRUE(recipient->cookies.empty());
}

}  // namespace
}  // namespace radio_test
