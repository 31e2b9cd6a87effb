// The members every HIDL interface of a library shares, one typed suite for every
// library: the interface-class defaults and identity cast, the text form, and the proxy's
// base-interface members with its death-recipient list.
//
// A unit U names the interface class I, an implementation Impl and the proxy Bp. A test
// program includes this header in one source and instantiates the suite in namespace
// hxtest:
//   namespace hxtest { INSTANTIATE_TYPED_TEST_SUITE_P(Radio, PatternSuite, radio_test::Units); }
#pragma once

#include "death_list.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <cutils/trace.h>
#include <cutils/trace_recorder.h>
#include <hostplatform/testing/FakeBinder.h>
#include <hostplatform/testing/HalTraceRecorder.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/Publish.h>
#include <hostplatform/testing/RecordingRecipient.h>
#include <hwbinder/sim.h>
#include <utils/misc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hxtest {

// Holds no state: each test takes the unit's types I, Impl and Bp from TypeParam, so every test
// below runs once for each unit in the list the program instantiates with.
template <typename U>
class PatternSuite : public ::testing::Test {};

// Declares the suite as type-parameterized, so the tests can be defined here and bound to a unit
// list only where a program instantiates it; the REGISTER call at the end must name every
// TYPED_TEST_P defined in this header.
TYPED_TEST_SUITE_P(PatternSuite);

// Checks what a locally built implementation answers for the base-interface members: not remote,
// successful ping, debug and instrumentation calls, a recipient accepted or refused by nullness,
// fixed debug info, a counted sysprops notice, argument errors for null callbacks, and the
// identity cast.
TYPED_TEST_P(PatternSuite, InterfaceClassDefaults) {
    typedef typename TypeParam::I I;
    using ::android::hardware::hidl_string;
    using ::android::hardware::Status;
    using ::android::hidl::base::V1_0::DebugInfo;
    ::android::sp<I> local = new typename TypeParam::Impl;
    EXPECT_FALSE(local->isRemote());
    EXPECT_TRUE(local->ping().isOk());
    EXPECT_TRUE(local->debug(::android::hardware::hidl_handle(), ::android::hardware::hidl_vec<hidl_string>{"-a"}).isOk());
    EXPECT_TRUE(local->setHALInstrumentation().isOk());
    ::android::sp<hostplatform::testing::RecordingRecipient> r = new hostplatform::testing::RecordingRecipient;
    // Each default is the opposite of the expected value, so a Return that carries an error fails
    // the check instead of passing it by accident; a null recipient must be refused with false.
    EXPECT_FALSE(local->linkToDeath(nullptr, 1).withDefault(true));
    EXPECT_TRUE(local->linkToDeath(r, 1).withDefault(false));
    EXPECT_TRUE(local->unlinkToDeath(r).withDefault(false));  // never linked, still true
    EXPECT_FALSE(local->unlinkToDeath(nullptr).withDefault(true));
    // pid is preset to 5 so that the later check for -1 proves the callback really overwrote the
    // struct.
    DebugInfo info{};
    info.pid = 5;
    ASSERT_TRUE(local->getDebugInfo([&](const DebugInfo& d) { info = d; }).isOk());
    // The local default reports pid -1, ptr 0 and the build's own architecture constant.
    EXPECT_EQ(info.pid, -1);
    EXPECT_EQ(info.ptr, 0u);
    EXPECT_EQ(info.arch, ::android::hidl::base::V1_0::kBuildArchitecture);
    // The counter is read before and after, so the check holds whatever earlier tests did to it:
    // one notify call adds exactly one.
    const uint64_t sysprops = hostplatform::testing::syspropChangeCount();
    EXPECT_TRUE(local->notifySyspropsChanged().isOk());
    EXPECT_EQ(hostplatform::testing::syspropChangeCount(), sysprops + 1);
    // An empty callback is refused, not called.
    for (::android::hardware::Return<void> ret : {local->interfaceChain(nullptr), local->interfaceDescriptor(nullptr),
                                                  local->getHashChain(nullptr), local->getDebugInfo(nullptr)}) {
        // Each of the four calls must fail with EX_ILLEGAL_ARGUMENT and exactly this message text.
        EXPECT_EQ(ret.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
        EXPECT_EQ(ret.status().exceptionMessage(), "Null synchronous callback passed.");
    }
    // The identity cast, null included.
    EXPECT_EQ(::android::sp<I>(I::castFrom(local, true)), local);
    ::android::hardware::Return<::android::sp<I>> none = I::castFrom(::android::sp<I>());
    // Casting a null pointer still gives an OK Return, and the pointer it holds is null.
    EXPECT_TRUE(none.isOk());
    EXPECT_EQ(::android::sp<I>(none), nullptr);
}

// toString prints the descriptor in brackets, then "@local" for an Impl, "@remote" for a proxy,
// and plain "null" for an empty pointer; for a descriptor D the local form is "[class or subclass
// of D]@local".
TYPED_TEST_P(PatternSuite, TextForm) {
    typedef typename TypeParam::I I;
    const std::string prefix = std::string("[class or subclass of ") + I::descriptor + "]";
    EXPECT_EQ(toString(::android::sp<I>(new typename TypeParam::Impl)), prefix + "@local");
    // The proxy wraps a RecordingBinder directly, so no simulated process is needed to get the
    // remote form.
    EXPECT_EQ(toString(::android::sp<I>(new typename TypeParam::Bp(new hostplatform::testing::RecordingBinder))),
              prefix + "@remote");
    EXPECT_EQ(toString(::android::sp<I>()), "null");
}

// The proxy is held as an IBase pointer, so each call goes through the base members; both the
// trace labels and the transaction codes must be those of IBase, not of the unit's own package.
TYPED_TEST_P(PatternSuite, ProxyBaseMethodsUseTheBasePackage) {
    namespace base = ::android::hidl::base::V1_0;
    ::android::sp<hostplatform::testing::RecordingBinder> binder = new hostplatform::testing::RecordingBinder;
    ::android::sp<base::IBase> proxy = new typename TypeParam::Bp(binder);
    EXPECT_TRUE(proxy->isRemote());
    // Started only after the proxy is built and isRemote has been asked, so begun() holds just the
    // four calls below, in call order.
    hostplatform::testing::HalTraceRecorder trace;
    EXPECT_TRUE(proxy->ping().isOk());
    EXPECT_TRUE(proxy->setHALInstrumentation().isOk());
    EXPECT_TRUE(proxy->notifySyspropsChanged().isOk());
    EXPECT_TRUE(proxy->debug(::android::hardware::hidl_handle(), {}).isOk());
    EXPECT_EQ(trace.begun(), (std::vector<std::string>{"HIDL::IBase::ping::client",
                                                       "HIDL::IBase::setHALInstrumentation::client",
                                                       "HIDL::IBase::notifySyspropsChanged::client",
                                                       "HIDL::IBase::debug::client"}));
    // Codes are gathered in the order the binder received them and must match the four base codes
    // in the order of the calls above.
    std::vector<uint32_t> codes;
    for (const auto& t : binder->transactions()) codes.push_back(t.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{base::kCodePing, base::kCodeSetHALInstrumentation,
                                            base::kCodeNotifySyspropsChanged, base::kCodeDebug}));
}

// Hands checkProxyDeathList a factory that wraps each RecordingBinder it is given in the unit's
// proxy, returned as an IBase pointer.
TYPED_TEST_P(PatternSuite, ProxyDeathListFollowsLinksAndUnlinks) {
    checkProxyDeathList([](const ::android::sp<hostplatform::testing::RecordingBinder>& b) {
        return ::android::sp<::android::hidl::base::V1_0::IBase>(new typename TypeParam::Bp(b));
    });
}

// Publishes an Impl from a server process to a client, links two recipients and a null one,
// unlinks one, then kills the server: only the recipient still linked is told, with its cookie,
// its proxy and its process.
TYPED_TEST_P(PatternSuite, DeathReachesTheLinkedRecipientOnce) {
    typedef typename TypeParam::I I;
    using hostplatform::testing::RecordingRecipient;
    hostplatform::testing::SimProcess server("server"), client("client");
    ::android::sp<::android::hidl::base::V1_0::IBase> remote =
        hostplatform::testing::publish(new typename TypeParam::Impl, server, client);
    ::android::sp<RecordingRecipient> linked = new RecordingRecipient, unlinked = new RecordingRecipient;
    ::android::sp<I> proxy = client.run([&] { return ::android::sp<I>(I::castFrom(remote, true)); });
    // Links are made inside the client, which is the process the notice is later checked to reach.
    client.run([&] {
        EXPECT_TRUE(proxy->linkToDeath(linked, 77).withDefault(false));
        EXPECT_TRUE(proxy->linkToDeath(unlinked, 78).withDefault(false));
        EXPECT_TRUE(proxy->unlinkToDeath(unlinked).withDefault(false));
        EXPECT_TRUE(proxy->linkToDeath(nullptr, 79).withDefault(false));  // linked, never told
    });
    // The server dies only after all links are in place.
    server.kill();
    linked->waitForOne();
    // Waiting for the client to go idle lets any second notice arrive before the count, so cookies
    // equal to {77} shows one notice and not just a first one.
    hostplatform::sim::waitForIdle(client);
    EXPECT_EQ(linked->cookies, std::vector<uint64_t>{77});
    // The notice names the very proxy that was linked, compared through its IBase pointer.
    EXPECT_EQ(linked->who.promote().get(), static_cast<::android::hidl::base::V1_0::IBase*>(proxy.get()));
    EXPECT_EQ(linked->process, "client");
    // The recipient linked with 78 and then unlinked gets nothing.
    EXPECT_TRUE(unlinked->cookies.empty());
    // After the death, a call on the proxy reports a dead object.
    client.run([&] { EXPECT_TRUE(proxy->ping().isDeadObject()); });
}

// All strong references live in the inner scope; once it closes, the two weak references show
// whether a linked proxy kept the proxy itself or the server's implementation alive.
TYPED_TEST_P(PatternSuite, ALinkedProxyKeepsNeitherItselfNorThePeerAlive) {
    typedef typename TypeParam::I I;
    hostplatform::testing::SimProcess server("server"), client("client");
    ::android::sp<hostplatform::testing::RecordingRecipient> recipient = new hostplatform::testing::RecordingRecipient;
    ::android::wp<I> weakProxy;
    ::android::wp<typename TypeParam::Impl> weakImpl;
    {
        ::android::sp<typename TypeParam::Impl> impl = new typename TypeParam::Impl;
        weakImpl = impl;
        ::android::sp<::android::hidl::base::V1_0::IBase> remote = hostplatform::testing::publish(impl, server, client);
        // The proxy is made, linked and released inside the client, so only weakProxy outlives the
        // lambda.
        client.run([&] {
            ::android::sp<I> proxy = I::castFrom(remote, true);
            // An ASSERT in the lambda leaves only the lambda: weakProxy stays empty and the checks
            // after it still run.
            ASSERT_NE(proxy, nullptr);
            EXPECT_TRUE(proxy->linkToDeath(recipient, 1).withDefault(false));
            weakProxy = proxy;
        });
    }
    // The death link held no strong reference to the proxy, so it is gone as soon as the scope
    // closes.
    EXPECT_EQ(weakProxy.promote(), nullptr);
    // The server must go idle first, so it has handled the release of its stub before the
    // implementation is checked.
    hostplatform::sim::waitForIdle(server);
    EXPECT_EQ(weakImpl.promote(), nullptr);  // the stub and its implementation went with the proxy
    // The server is killed only after everything was released; since the proxy no longer exists,
    // its recipient must get no notice.
    server.kill();
    hostplatform::sim::waitForIdle(client);
    EXPECT_TRUE(recipient->cookies.empty());
}

// Names all six tests above; a TYPED_TEST_P left out here is not run.
REGISTER_TYPED_TEST_SUITE_P(PatternSuite, InterfaceClassDefaults, TextForm, ProxyBaseMethodsUseTheBasePackage,
                            ProxyDeathListFollowsLinksAndUnlinks, DeathReachesTheLinkedRecipientOnce,
                            ALinkedProxyKeepsNeitherItselfNorThePeerAlive);

}  // namespace hxtest
