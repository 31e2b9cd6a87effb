// The service access of an interface library's units, one typed suite for every library:
// getService against a scripted service manager (retries, log lines, transports),
// tryGetService, registerAsService, registerForNotifications, and registration and lookup
// through the host's managers across simulated processes, a late registration included.
//
// A unit U names the interface class I, an implementation Impl, the proxy Bp and the
// passthrough wrapper Bs, the unit's log tag kTag and the interface's name kName (as
// "IRadio"). A test program includes this header in one source and instantiates the suite
// in namespace hxtest:
//   namespace hxtest { INSTANTIATE_TYPED_TEST_SUITE_P(Radio, ServiceSuite, radio_test::Units); }
#pragma once

#include <hidl/ServiceManagement.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/ScriptedServiceManager.h>
#include <hostplatform/testing/Sleep.h>
#include <liblog/capture.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace hxtest {

// Gives each test the unit's descriptor and interface name as strings, and a helper that turns
// captured log entries into strings that can be compared directly.
template <typename U>
class ServiceSuite : public ::testing::Test {
protected:
    // Short name for the scripted manager's answer type, used to build get scripts.
    typedef hostplatform::testing::ScriptedServiceManager::Answer Answer;
    // "<priority> <tag> <text>" of every line, with the unit's tag written as "TAG".
    static std::vector<std::string> lines(hostplatform::testing::LogCapture& log) {
        std::vector<std::string> out;
        // Writing the unit's own tag as "TAG" lets the expected lines be written once for every
        // unit; e.g. priority 5 with the unit's tag and text "IRadio: found null hwbinder
        // interface" becomes "5 TAG IRadio: found null hwbinder interface", while other tags stay
        // as they are.
        for (const auto& e : log.entries())
            out.push_back(std::to_string(e.prio) + " " + (e.tag == U::kTag ? "TAG" : e.tag) + " " + e.text);
        return out;
    }
    // Held as std::string so tests can build the expected lines with +.
    const std::string descriptor = U::I::descriptor;
    const std::string name = U::kName;
};

// Declares the suite as type-parameterized; the REGISTER call at the end lists its six tests.
TYPED_TEST_SUITE_P(ServiceSuite);

// Five scripted answers are all used (getCalls 5) before the object comes back; the log holds
// three failure lines, each followed by a retry line for the next try, and three one-second
// sleeps.
TYPED_TEST_P(ServiceSuite, GetServiceRetriesWhileTheServiceIsMissingOrDead) {
    typedef typename TypeParam::I I;
    typedef typename TestFixture::Answer Answer;
    ::android::sp<hostplatform::testing::ScriptedServiceManager> sm = new hostplatform::testing::ScriptedServiceManager;
    ::android::sp<I> impl = new typename TypeParam::Impl;
    // The object comes last, so getService has to get past three null answers and a dead one to
    // return impl.
    sm->scriptGet({Answer::null(), Answer::null(), Answer::null(), Answer::dead(), Answer::object_(impl)});
    hostplatform::testing::ServiceManagerScope scope(sm);
    // Counters are reset just before the call, so the sleep checks cover only this getService.
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(I::getService("slot1"), impl);
    const std::string retry = "4 TAG getService: Will do try ";
    const std::string of = " for " + this->descriptor + "/slot1 in 1s...";
    EXPECT_EQ(this->lines(log), (std::vector<std::string>{
                                    "5 TAG " + this->name + ": found null hwbinder interface",
                                    retry + "2" + of,
                                    "5 TAG " + this->name + ": found null hwbinder interface",
                                    retry + "3" + of,
                                    "5 TAG " + this->name + ": found dead hwbinder service",
                                    retry + "4" + of,
                                }));
    // One one-second sleep before each of tries 2, 3 and 4, so three calls that add up to three
    // seconds, matching "in 1s".
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 3u);
    EXPECT_EQ(hostplatform::testing::sleepSeconds(), 3u);
    EXPECT_EQ(sm->getCalls(), 5u);
}

// Runs each case from lookupCases against its own scripted manager; a case fixes the script, the
// getStub flag, the expected log and which of three results getService must return for "pt".
TYPED_TEST_P(ServiceSuite, LookupOutcomes) {
    typedef typename TypeParam::I I;
    using hostplatform::testing::LookupCase;
    ::android::sp<I> impl = new typename TypeParam::Impl;
    // Registered once, before the loop, so every case that ends in passthrough finds the same
    // impl.
    hostplatform::testing::registerPassthroughService(this->descriptor, "pt", impl);
    for (const LookupCase& c : hostplatform::testing::lookupCases("TAG", this->name, impl)) {
        // Failures are labelled with the case name, since all cases share these lines.
        SCOPED_TRACE(c.name);
        ::android::sp<hostplatform::testing::ScriptedServiceManager> sm =
            new hostplatform::testing::ScriptedServiceManager;
        // A new manager for each case, so scripts and call counts do not carry over between cases.
        c.script(*sm);
        hostplatform::testing::ServiceManagerScope scope(sm);
        hostplatform::testing::LogCapture log;
        ::android::sp<I> got = I::getService("pt", c.getStub);
        EXPECT_EQ(this->lines(log), c.log);
        switch (c.result) {
            case LookupCase::kNull: EXPECT_EQ(got, nullptr); break;
            case LookupCase::kImpl: EXPECT_EQ(got, impl); break;
            case LookupCase::kWrapper: {
                // Checked by dynamic_cast, so a result of any other type gives null and stops the
                // test here.
                ASSERT_NE(dynamic_cast<typename TypeParam::Bs*>(got.get()), nullptr);
                // The wrapper reaches the registered implementation.
                std::string d;
                // Asking the wrapper for its descriptor shows it answers for the unit's interface.
                ASSERT_TRUE(got->interfaceDescriptor([&](const auto& s) { d = s; }).isOk());
                EXPECT_EQ(d, this->descriptor);
                break;
            }
        }
    }
    hostplatform::testing::clearServices();
}

// With a dead answer first, tryGetService returns null after one manager call, logs the dead line
// and never reaches the scripted object; a null answer after that also gives null and adds no
// line.
TYPED_TEST_P(ServiceSuite, TryGetServiceTriesOnce) {
    typedef typename TypeParam::I I;
    typedef typename TestFixture::Answer Answer;
    ::android::sp<hostplatform::testing::ScriptedServiceManager> sm = new hostplatform::testing::ScriptedServiceManager;
    // The object answer is not reached: getCalls stays at 1.
    sm->scriptGet({Answer::dead(), Answer::object_(new typename TypeParam::Impl)});
    hostplatform::testing::ServiceManagerScope scope(sm);
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    EXPECT_EQ(I::tryGetService(), nullptr);
    EXPECT_EQ(this->lines(log), std::vector<std::string>{"5 TAG " + this->name + ": found dead hwbinder service"});
    EXPECT_EQ(sm->getCalls(), 1u);
    sm->scriptGet({Answer::null()});
    EXPECT_EQ(I::tryGetService(), nullptr);
    EXPECT_EQ(log.entries().size(), 1u);  // no service: no line
    // Neither call slept, unlike getService's retries.
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 0u);
}

// With no manager, registration gives INVALID_OPERATION, lookups give null and notifications give
// false; with a manager, a refused or failed add both give UNKNOWN_ERROR, and a failed
// notification registration gives false.
TYPED_TEST_P(ServiceSuite, RegistrationResults) {
    typedef typename TypeParam::I I;
    ::android::sp<I> impl = new typename TypeParam::Impl;
    // Clears what earlier tests recorded, so the check further down sees only this test's four
    // registrations.
    hostplatform::testing::takeRegistrations();
    {
        hostplatform::testing::ServiceManagerScope none(nullptr);
        hostplatform::testing::LogCapture log;
        EXPECT_EQ(impl->registerAsService("x"), ::android::INVALID_OPERATION);
        EXPECT_EQ(I::getService("x"), nullptr);
        EXPECT_EQ(I::tryGetService("x"), nullptr);
        // Two identical priority-6 lines, one from getService and one from tryGetService;
        // registerAsService adds no line here.
        EXPECT_EQ(this->lines(log), std::vector<std::string>(2, "6 TAG getService: defaultServiceManager() is null"));
        EXPECT_FALSE(I::registerForNotifications("x", nullptr));
    }
    ::android::sp<hostplatform::testing::ScriptedServiceManager> sm = new hostplatform::testing::ScriptedServiceManager;
    hostplatform::testing::ServiceManagerScope scope(sm);
    EXPECT_EQ(impl->registerAsService("y"), ::android::OK);
    sm->setAddResult(false);
    // The add returning false and the add failing with DEAD_OBJECT are both reported as
    // UNKNOWN_ERROR.
    EXPECT_EQ(impl->registerAsService("z"), ::android::UNKNOWN_ERROR);
    sm->failAdd(::android::DEAD_OBJECT);
    // With no name the service is registered as "default", as addedNames shows.
    EXPECT_EQ(impl->registerAsService(), ::android::UNKNOWN_ERROR);
    // The manager records the failed adds for "z" and "default" as well; "x" is absent because no
    // manager was set then.
    EXPECT_EQ(sm->addedNames(), (std::vector<std::string>{"y", "z", "default"}));
    // Every registerAsService call is recorded as descriptor/name, "x" included, even though it
    // failed without a manager.
    EXPECT_EQ(hostplatform::testing::takeRegistrations(),
              (std::vector<std::string>{this->descriptor + "/x", this->descriptor + "/y", this->descriptor + "/z",
                                        this->descriptor + "/default"}));
    // With a manager, a null callback is still accepted; the same call fails once the manager
    // fails it with DEAD_OBJECT.
    EXPECT_TRUE(I::registerForNotifications("y", nullptr));
    sm->failRegisterForNotifications(::android::DEAD_OBJECT);
    EXPECT_FALSE(I::registerForNotifications("y", nullptr));
}

// Registration in the server lets the client get a working proxy, the server get back its own
// object, and after the kill the client get nothing.
TYPED_TEST_P(ServiceSuite, RegistrationAndLookupThroughTheHostManager) {
    typedef typename TypeParam::I I;
    hostplatform::testing::SimProcess server("server"), client("client");
    ::android::sp<typename TypeParam::Impl> impl = new typename TypeParam::Impl;
    // Registering inside server.run ties the service to the server process that is killed later.
    server.run([&] { EXPECT_EQ(impl->registerAsService("slot1"), ::android::OK); });
    client.run([&] {
        ::android::sp<I> proxy = I::getService("slot1");
        // A Bp result shows the client got a remote proxy, not the implementation object.
        ASSERT_NE(dynamic_cast<typename TypeParam::Bp*>(proxy.get()), nullptr);
        ASSERT_TRUE(proxy->ping().isOk());
    });
    server.run([&] { EXPECT_EQ(I::tryGetService("slot1"), ::android::sp<I>(impl)); });  // its own implementation
    server.kill();
    // Once the server is dead, the name no longer resolves for the client.
    client.run([&] { EXPECT_EQ(I::tryGetService("slot1"), nullptr); });
    hostplatform::testing::clearServices();
}

// A client that asks before the service is there waits in the manager for the
// registration, then gets a proxy, without a log line or a sleep.
TYPED_TEST_P(ServiceSuite, GetServiceWaitsForAServiceRegisteredLater) {
    typedef typename TypeParam::I I;
    hostplatform::testing::SimProcess server("server"), client("client");
    ::android::sp<typename TypeParam::Impl> impl = new typename TypeParam::Impl;
    // Counters and log capture start before the asking thread, so everything it does is covered.
    hostplatform::testing::resetSleepCalls();
    hostplatform::testing::LogCapture log;
    bool served = false;
    std::thread asking([&] {
        client.run([&] {
            ::android::sp<I> proxy = I::getService("late");
            // Set only if the client got a proxy of type Bp whose ping succeeds; written on the
            // thread and read after join.
            served = dynamic_cast<typename TypeParam::Bp*>(proxy.get()) != nullptr && proxy->ping().isOk();
        });
    });
    // Waiting until the client is already waiting in the manager ensures the registration really
    // comes after the request.
    EXPECT_TRUE(hostplatform::testing::waitForServiceWaiter(this->descriptor, "late"));
    server.run([&] { EXPECT_EQ(impl->registerAsService("late"), ::android::OK); });
    // join comes before served is read, which orders the thread's write before the read.
    asking.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(this->lines(log), std::vector<std::string>{});
    EXPECT_EQ(hostplatform::testing::sleepCalls(), 0u);
    hostplatform::testing::clearServices();
}

// Names all six tests above; a TYPED_TEST_P left out here is not run.
REGISTER_TYPED_TEST_SUITE_P(ServiceSuite, GetServiceRetriesWhileTheServiceIsMissingOrDead, LookupOutcomes,
                            TryGetServiceTriesOnce, RegistrationResults, RegistrationAndLookupThroughTheHostManager,
                            GetServiceWaitsForAServiceRegisteredLater);

}  // namespace hxtest
