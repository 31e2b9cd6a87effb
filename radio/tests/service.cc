// The static side of both interfaces: service lookup against a scripted service manager
// (retries, log lines, transports), registration, and castFrom from every parent.
#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/ServiceManagement.h>
#include <hostplatform/testing/ScriptedServiceManager.h>
#include <hostplatform/testing/Sleep.h>
#include <liblog/capture.h>

#include <gtest/gtest.h>

#include <thread>

namespace radio_test {
namespace {

using android::OK;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::LookupCase;
using hostplatform::testing::ScriptedServiceManager;
using hostplatform::testing::ServiceManagerScope;
using hostplatform::testing::SimProcess;
typedef ScriptedServiceManager::Answer Answer;

template <typename U>
class Service : public ::testing::Test {
protected:
    typedef typename U::I I;
    // "<priority> <tag> <text>" of every line, with the unit's tag written as "TAG".
    static std::vector<std::string> lines(hostplatform::testing::LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            out.push_back(std::to_string(e.prio) + " " + (e.tag == U::kTag ? "TAG" : e.tag) + " " + e.text);
        return out;
    }
    const std::string descriptor = U::I::descriptor;
    const std::string name = U::kName;
};

typedef ::testing::Types<RadioUnit, IndicationUnit> Units;
TYPED_TEST_SUITE(Service, Units);

TYPED_TEST(Service, GetServiceRetriesWhileTheServiceIsMissing) {
    typedef typename TypeParam::I I;
    sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
    sp<I> impl = new typename TypeParam::Impl;
    sm->scriptGet({Answer::null(), Answer::null(), Answer::null(), Answer::object_(impl)});
    ServiceManagerScope scope(sm);
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(I::getService("slot1"), impl);
    EXPECT_EQ(this->lines(log),
              (std::vector<std::string>{
                  "5 TAG " + this->name + ": found null hwbinder interface",
                  "4 TAG getService: Will do try 2 for " + this->descriptor + "/slot1 in 1s...",
                  "5 TAG " + this->name + ": found null hwbinder interface",
                  "4 TAG getService: Will do try 3 for " + this->descriptor + "/slot1 in 1s...",
              }));
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 2u);
    EXPECT_EQ(hostplatform::testing::sleepSeconds(), 2u);
    EXPECT_EQ(sm->getCalls(), 4u);
}

TYPED_TEST(Service, LookupOutcomes) {
    typedef typename TypeParam::I I;
    sp<I> impl = new typename TypeParam::Impl;
    hostplatform::testing::registerPassthroughService(this->descriptor, "pt", impl);
    for (const LookupCase& c : hostplatform::testing::lookupCases("TAG", this->name, impl)) {
        SCOPED_TRACE(c.name);
        sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
        c.script(*sm);
        ServiceManagerScope scope(sm);
        hostplatform::testing::LogCapture log;
        sp<I> got = I::getService("pt", c.getStub);
        EXPECT_EQ(this->lines(log), c.log);
        switch (c.result) {
            case LookupCase::kNull: EXPECT_EQ(got, nullptr); break;
            case LookupCase::kImpl: EXPECT_EQ(got, impl); break;
            case LookupCase::kWrapper: {
                ASSERT_NE(dynamic_cast<typename TypeParam::Bs*>(got.get()), nullptr);
                // The wrapper reaches the registered implementation.
                std::string d;
                ASSERT_TRUE(got->interfaceDescriptor([&](const auto& s) { d = s; }).isOk());
                EXPECT_EQ(d, this->descriptor);
                break;
            }
        }
    }
    hostplatform::testing::clearServices();
}

TYPED_TEST(Service, TryGetServiceTriesOnce) {
    typedef typename TypeParam::I I;
    sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
    sm->scriptGet({Answer::dead(), Answer::object_(new typename TypeParam::Impl)});
    ServiceManagerScope scope(sm);
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(I::tryGetService(), nullptr);
    EXPECT_EQ(this->lines(log), std::vector<std::string>{"5 TAG " + this->name + ": found dead hwbinder service"});
    EXPECT_EQ(sm->getCalls(), 1u);
    sm->scriptGet({Answer::null()});
    EXPECT_EQ(I::tryGetService(), nullptr);
    EXPECT_EQ(log.entries().size(), 1u);  // no service: no line
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 0u);
}

TYPED_TEST(Service, RegistrationResults) {
    typedef typename TypeParam::I I;
    sp<I> impl = new typename TypeParam::Impl;
    hostplatform::testing::takeRegistrations();
    {
        ServiceManagerScope none(nullptr);
        hostplatform::testing::LogCapture log;
        EXPECT_EQ(impl->registerAsService("x"), android::INVALID_OPERATION);
        EXPECT_EQ(I::getService("x"), nullptr);
        EXPECT_EQ(I::tryGetService("x"), nullptr);
        EXPECT_EQ(this->lines(log), std::vector<std::string>(2, "6 TAG getService: defaultServiceManager() is null"));
        EXPECT_FALSE(I::registerForNotifications("x", nullptr));
    }
    sp<ScriptedServiceManager> sm = new ScriptedServiceManager;
    ServiceManagerScope scope(sm);
    EXPECT_EQ(impl->registerAsService("y"), OK);
    sm->setAddResult(false);
    EXPECT_EQ(impl->registerAsService("z"), android::UNKNOWN_ERROR);
    sm->failAdd(android::DEAD_OBJECT);
    EXPECT_EQ(impl->registerAsService(), android::UNKNOWN_ERROR);
    EXPECT_EQ(sm->addedNames(), (std::vector<std::string>{"y", "z", "default"}));
    EXPECT_EQ(hostplatform::testing::takeRegistrations(),
              (std::vector<std::string>{this->descriptor + "/x", this->descriptor + "/y", this->descriptor + "/z",
                                        this->descriptor + "/default"}));
    EXPECT_TRUE(I::registerForNotifications("y", nullptr));
    sm->failRegisterForNotifications(android::DEAD_OBJECT);
    EXPECT_FALSE(I::registerForNotifications("y", nullptr));
}

TYPED_TEST(Service, RegistrationAndLookupThroughTheHostManager) {
    typedef typename TypeParam::I I;
    SimProcess hal("hal"), client("client");
    sp<typename TypeParam::Impl> impl = new typename TypeParam::Impl;
    hal.run([&] { EXPECT_EQ(impl->registerAsService("slot1"), OK); });
    client.run([&] {
        sp<I> proxy = I::getService("slot1");
        ASSERT_NE(dynamic_cast<typename TypeParam::Bp*>(proxy.get()), nullptr);
        ASSERT_TRUE(proxy->ping().isOk());
    });
    hal.run([&] { EXPECT_EQ(I::tryGetService("slot1"), sp<I>(impl)); });  // its own implementation
    hal.kill();
    client.run([&] { EXPECT_EQ(I::tryGetService("slot1"), nullptr); });
    hostplatform::testing::clearServices();
}

// A client that asks before the service is there waits for the registration, then gets a
// proxy, without a log line or a sleep.
TYPED_TEST(Service, GetServiceWaitsForAServiceRegisteredLater) {
    typedef typename TypeParam::I I;
    SimProcess hal("hal"), client("client");
    sp<typename TypeParam::Impl> impl = new typename TypeParam::Impl;
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    bool served = false;
    std::thread asking([&] {
        client.run([&] {
            sp<I> proxy = I::getService("late");
            served = dynamic_cast<typename TypeParam::Bp*>(proxy.get()) != nullptr && proxy->ping().isOk();
        });
    });
    EXPECT_TRUE(hostplatform::testing::waitForServiceWaiter(this->descriptor, "late"));
    hal.run([&] { EXPECT_EQ(impl->registerAsService("late"), OK); });
    asking.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(this->lines(log), std::vector<std::string>{});
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 0u);
    hostplatform::testing::clearServices();
}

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
