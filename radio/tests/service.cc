// The static side of both interfaces: service lookup and registration (the typed suite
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

TEST(CastFrom, EveryParentOfIRadio) {
    CastWorld<RadioUnit> w;
    HX_VERSIONS_IRADIO(RADIO_TEST_ADD_DEAD)
    RADIO_TEST_BASE(RADIO_TEST_ADD_DEAD)
    w.lost.kill();
    HX_VERSIONS_IRADIO(RADIO_TEST_CHECK)
    RADIO_TEST_BASE(RADIO_TEST_CHECK)
    EXPECT_EQ(w.checked, 12u);
}

TEST(CastFrom, EveryParentOfIRadioIndication) {
    CastWorld<IndicationUnit> w;
    HX_VERSIONS_IRADIOINDICATION(RADIO_TEST_ADD_DEAD)
    RADIO_TEST_BASE(RADIO_TEST_ADD_DEAD)
    w.lost.kill();
    HX_VERSIONS_IRADIOINDICATION(RADIO_TEST_CHECK)
    RADIO_TEST_BASE(RADIO_TEST_CHECK)
    EXPECT_EQ(w.checked, 12u);
}

}  // namespace
}  // namespace radio_test

namespace hxtest {
INSTANTIATE_TYPED_TEST_SUITE_P(Radio, ServiceSuite, radio_test::Units);
}
