// The static side of the four interfaces: service lookup and registration (the typed suite
// every interface library runs, service_suite.h), and castFrom from every parent.
#include "service_suite.h"
#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>

#include <gtest/gtest.h>

namespace radio_test {
namespace {

using android::hidl::base::V1_0::IBase;
using hostplatform::testing::SimProcess;

// A 2.9 object that answers the chain of its parent: what an older object looks like.
template <typename Impl>
struct OlderObject : public Impl {
    Return<void> interfaceChain(typename Impl::interfaceChain_cb cb) override {
        return Impl::hx_parent::interfaceChain(cb);
    }
};

// castFrom of I from parent P: null, a local 2.9 object, a remote 2.9 object, a remote
// older object, and a remote object that cannot be asked.
template <typename I, typename Bp, typename P>
void castFromParent(const sp<I>& local, const sp<IBase>& remote, const sp<IBase>& older, const sp<IBase>& dead) {
    SCOPED_TRACE(P::descriptor);
    Return<sp<I>> none = I::castFrom(sp<P>(), true);
    EXPECT_TRUE(none.isOk());
    EXPECT_EQ(sp<I>(none), nullptr);
    EXPECT_EQ(sp<I>(I::castFrom(sp<P>(static_cast<P*>(local.get())))), local);
    sp<I> proxy = I::castFrom(sp<P>(P::castFrom(remote, true)), true);
    EXPECT_NE(dynamic_cast<Bp*>(proxy.get()), nullptr);
    Return<sp<I>> old = I::castFrom(sp<P>(P::castFrom(older, true)), true);
    EXPECT_TRUE(old.isOk());
    EXPECT_EQ(sp<I>(old), nullptr);
    // A parent proxy on an object that has gone: the failure with the flag, else null.
    sp<P> gone(static_cast<P*>(dead.get()));
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(I::castFrom(gone, true).isDeadObject());
    Return<sp<I>> quiet = I::castFrom(gone, false);
    EXPECT_TRUE(quiet.isOk());
    EXPECT_EQ(sp<I>(quiet), nullptr);
}

// Both 2.9 objects, remote ones in another process, and one whose process has died; the
// parent proxies on the dead one are made while it lives.
template <typename U>
struct CastWorld {
    SimProcess hal{"hal"}, client{"client"}, lost{"lost"};
    sp<typename U::I> local = new typename U::Impl;
    sp<IBase> remote = publish(new typename U::Impl, hal, client);
    sp<IBase> older = publish(new OlderObject<typename U::Impl>, hal, client);
    sp<IBase> dead = publish(new typename U::Impl, lost, client);
    std::vector<sp<IBase>> deadParents;

    template <typename P>
    void addDeadParent() {
        client.run([&] { deadParents.push_back(sp<IBase>(sp<P>(P::castFrom(dead, true)))); });
    }
    template <typename P>
    void check() {
        const sp<IBase> gone = deadParents.at(checked++);
        client.run([&] { castFromParent<typename U::I, typename U::Bp, P>(local, remote, older, gone); });
    }
    size_t checked = 0;
};

#define RADIO_TEST_ADD_DEAD(ns, package, Parent) w.template addDeadParent<ns::Parent>();
#define RADIO_TEST_CHECK(ns, package, Parent) w.template check<ns::Parent>();
#define RADIO_TEST_BASE(X) X(::android::hidl::base::V1_0, "android.hidl.base@1.0", IBase)

// castFrom of the unit's interface from each of its parents (VERSIONS, then IBase).
#define RADIO_TEST_EVERY_PARENT(Unit, VERSIONS, parents) \
    CastWorld<Unit> w;                                    \
    VERSIONS(RADIO_TEST_ADD_DEAD)                         \
    RADIO_TEST_BASE(RADIO_TEST_ADD_DEAD)                  \
    w.lost.kill();                                        \
    VERSIONS(RADIO_TEST_CHECK)                            \
    RADIO_TEST_BASE(RADIO_TEST_CHECK)                     \
    EXPECT_EQ(w.checked, parents);

TEST(CastFrom, EveryParentOfIRadio) { RADIO_TEST_EVERY_PARENT(RadioUnit, HX_VERSIONS_IRADIO, 12u) }
TEST(CastFrom, EveryParentOfIRadioIndication) {
    RADIO_TEST_EVERY_PARENT(IndicationUnit, HX_VERSIONS_IRADIOINDICATION, 12u)
}
TEST(CastFrom, EveryParentOfIRadioResponse) { RADIO_TEST_EVERY_PARENT(ResponseUnit, HX_VERSIONS_IRADIORESPONSE, 12u) }
TEST(CastFrom, EveryParentOfIImsRadioResponse) {
    RADIO_TEST_EVERY_PARENT(ImsResponseUnit, HX_VERSIONS_IIMSRADIORESPONSE, 4u)
}

// The two response interfaces share only the published 1.0 and 1.1 parents: an object
// of either passes where those are expected, and a cast from them to the other
// interface finds that its chain lacks it.
TEST(CastFrom, BetweenTheTwoResponseInterfaces) {
    SimProcess hal("hal"), client("client");
    namespace r10 = ::android::hardware::radio::V1_0;
    namespace r11 = ::android::hardware::radio::V1_1;
    sp<V2_9::IRadioResponse> response = new RecordingResponse;
    sp<V2_9::IImsRadioResponse> ims = new RecordingImsResponse;
    sp<r11::IRadioResponse> responseAs11 = response, imsAs11 = ims;
    sp<r10::IRadioResponse> responseAs10 = response, imsAs10 = ims;
    EXPECT_EQ(sp<V2_9::IImsRadioResponse>(V2_9::IImsRadioResponse::castFrom(responseAs11, true)), nullptr);
    EXPECT_EQ(sp<V2_9::IImsRadioResponse>(V2_9::IImsRadioResponse::castFrom(responseAs10, true)), nullptr);
    EXPECT_EQ(sp<V2_9::IRadioResponse>(V2_9::IRadioResponse::castFrom(imsAs11, true)), nullptr);
    EXPECT_EQ(sp<V2_9::IRadioResponse>(V2_9::IRadioResponse::castFrom(imsAs10, true)), nullptr);
    EXPECT_EQ(sp<V2_9::IImsRadioResponse>(V2_9::IImsRadioResponse::castFrom(imsAs10, true)), ims);
    sp<IBase> remoteResponse = publish(new RecordingResponse, hal, client);
    sp<IBase> remoteIms = publish(new RecordingImsResponse, hal, client);
    client.run([&] {
        sp<r11::IRadioResponse> r = r11::IRadioResponse::castFrom(remoteResponse, true);
        sp<r11::IRadioResponse> i = r11::IRadioResponse::castFrom(remoteIms, true);
        ASSERT_TRUE(r != nullptr && i != nullptr);
        Return<sp<V2_9::IImsRadioResponse>> notIms = V2_9::IImsRadioResponse::castFrom(r, true);
        EXPECT_TRUE(notIms.isOk());
        EXPECT_EQ(sp<V2_9::IImsRadioResponse>(notIms), nullptr);
        Return<sp<V2_9::IRadioResponse>> notResponse = V2_9::IRadioResponse::castFrom(i, true);
        EXPECT_TRUE(notResponse.isOk());
        EXPECT_EQ(sp<V2_9::IRadioResponse>(notResponse), nullptr);
        EXPECT_NE(dynamic_cast<V2_9::BpHwImsRadioResponse*>(
                      sp<V2_9::IImsRadioResponse>(V2_9::IImsRadioResponse::castFrom(i, true)).get()),
                  nullptr);
    });
}

}  // namespace
}  // namespace radio_test

namespace hxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Radio, ServiceSuite, radio_test::Units);
}
