// The road of one radio request: the factories registered at load, the HAL registering
// its IRadio, the client finding it, handing over its response and indication objects,
// sending setupXcapUserAgentString, and the HAL's answers and indication reaching the
// client; then the same inside one process, through the passthrough wrappers.
#include "support.h"

#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hwbinder/sim.h>

#include <gtest/gtest.h>

namespace radio_test {
namespace {

using android::OK;
using android::hardware::hidl_string;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::SimProcess;
namespace r10 = ::android::hardware::radio::V1_0;
namespace v20 = ::vendor::corvexa::hardware::radio::V2_0;
namespace details = ::android::hardware::details;

// The radio HAL: keeps the client's objects, widened to the 2.9 interfaces, and answers
// setupXcapUserAgentString with an acknowledgement, the IMS response of code 184 and an
// indication.
struct Hal : public RecordingRadio {
    Return<void> setResponseFunctions(const sp<r10::IRadioResponse>& r, const sp<r10::IRadioIndication>& i) override {
        response = V2_9::IRadioResponse::castFrom(r).withDefault(nullptr);
        indication = V2_9::IRadioIndication::castFrom(i).withDefault(nullptr);
        return RecordingRadio::setResponseFunctions(r, i);
    }
    Return<void> setResponseFunctionsIms(const sp<v20::IImsRadioResponse>& r,
                                         const sp<v20::IImsRadioIndication>& i) override {
        imsResponse = V2_9::IImsRadioResponse::castFrom(r).withDefault(nullptr);
        return RecordingRadio::setResponseFunctionsIms(r, i);
    }
    Return<void> setupXcapUserAgentString(int32_t serial, const hidl_string& userAgent) override {
        RecordingRadio::setupXcapUserAgentString(serial, userAgent);
        response->acknowledgeRequest(serial);
        imsResponse->setupXcapUserAgentStringResponse(
            r10::RadioResponseInfo{r10::RadioResponseType(0), serial, r10::RadioError(0)});
        indication->networkStateChanged(r10::RadioIndicationType(1));
        return android::hardware::Void();
    }
    void forget() {
        response.clear();
        imsResponse.clear();
        indication.clear();
    }
    sp<V2_9::IRadioResponse> response;
    sp<V2_9::IImsRadioResponse> imsResponse;
    sp<V2_9::IRadioIndication> indication;
};

template <typename Bn>
bool servedBy(const sp<IBase>& impl) {
    return dynamic_cast<Bn*>(details::gBnMap.get(impl.get(), nullptr).promote().get()) != nullptr;
}

// The client's three objects and what reached them.
struct Client {
    sp<RecordingResponse> response = new RecordingResponse;
    sp<RecordingImsResponse> imsResponse = new RecordingImsResponse;
    sp<RecordingIndication> indication = new RecordingIndication;

    void expectAnswers(int32_t serial) {
        const std::string s = std::to_string(serial);
        EXPECT_EQ(response->waitFor(1), std::vector<std::string>{"129 acknowledgeRequest(" + s + ")"});
        EXPECT_EQ(imsResponse->waitFor(1),
                  std::vector<std::string>{"184 setupXcapUserAgentStringResponse({E0, " + s + ", E0})"});
        EXPECT_EQ(indication->waitFor(1), std::vector<std::string>{"3 networkStateChanged(E1)"});
    }
};

TEST(Road, OneRadioRequestAcrossProcesses) {
    // 1. The library's units have registered their factories.
    for (const char* d : {V2_9::IImsRadioResponse::descriptor, V2_9::IRadio::descriptor,
                          V2_9::IRadioIndication::descriptor, V2_9::IRadioResponse::descriptor}) {
        EXPECT_TRUE(details::gBnConstructorMap.contains(d)) << d;
        EXPECT_TRUE(details::gBsConstructorMap.contains(d)) << d;
    }
    SimProcess hal("radio-hal"), client("telephony");
    // 2. The HAL registers its implementation; the runtime gives it a BnHwRadio.
    sp<Hal> impl = new Hal;
    hal.run([&] { ASSERT_EQ(impl->registerAsService("slot1"), OK); });
    EXPECT_TRUE(servedBy<V2_9::BnHwRadio>(impl));
    Client objects;
    client.run([&] {
        // 3. The client finds it and gets a BpHwRadio.
        sp<V2_9::IRadio> radio = V2_9::IRadio::getService("slot1");
        ASSERT_NE(dynamic_cast<V2_9::BpHwRadio*>(radio.get()), nullptr);
        // 4. Its callback objects travel as binders and get this library's stubs.
        ASSERT_TRUE(radio->setResponseFunctions(objects.response, objects.indication).isOk());
        ASSERT_TRUE(radio->setResponseFunctionsIms(objects.imsResponse, nullptr).isOk());
        EXPECT_TRUE(servedBy<V2_9::BnHwRadioResponse>(objects.response));
        EXPECT_TRUE(servedBy<V2_9::BnHwImsRadioResponse>(objects.imsResponse));
        EXPECT_TRUE(servedBy<V2_9::BnHwRadioIndication>(objects.indication));
        // 5. The one-way request, marshalled by this library.
        ASSERT_TRUE(radio->setupXcapUserAgentString(7, "XCAP-client/2.9").isOk());
    });
    EXPECT_EQ(impl->waitFor(3), (std::vector<std::string>{"1 setResponseFunctions(remote, remote)",
                                                          "138 setResponseFunctionsIms(remote, null)",
                                                          "279 setupXcapUserAgentString(7, \"XCAP-client/2.9\")"}));
    EXPECT_EQ(impl->lastProcess(), "radio-hal");
    // The HAL widened what it received into this library's proxies.
    EXPECT_NE(dynamic_cast<V2_9::BpHwRadioResponse*>(impl->response.get()), nullptr);
    EXPECT_NE(dynamic_cast<V2_9::BpHwImsRadioResponse*>(impl->imsResponse.get()), nullptr);
    EXPECT_NE(dynamic_cast<V2_9::BpHwRadioIndication*>(impl->indication.get()), nullptr);
    // 6. The answers and the indication reach the client's objects in the client.
    objects.expectAnswers(7);
    for (const std::string& p : {objects.response->lastProcess(), objects.imsResponse->lastProcess(),
                                 objects.indication->lastProcess()})
        EXPECT_EQ(p, "telephony");
    hal.run([&] { impl->forget(); });
    hostplatform::testing::clearServices();
}

TEST(Road, OneRadioRequestInsideOneProcess) {
    // 7. On the passthrough transport the client gets a BsRadio, and its local callback
    // objects reach the HAL as this library's passthrough wrappers.
    hostplatform::testing::setTransport(V2_9::IRadio::descriptor, "slot1",
                                        hostplatform::testing::Transport::PASSTHROUGH);
    sp<Hal> impl = new Hal;
    hostplatform::testing::registerPassthroughService(V2_9::IRadio::descriptor, "slot1", impl);
    Client objects;
    sp<V2_9::IRadio> radio = V2_9::IRadio::getService("slot1");
    ASSERT_NE(dynamic_cast<V2_9::BsRadio*>(radio.get()), nullptr);
    ASSERT_TRUE(radio->setResponseFunctions(objects.response, objects.indication).isOk());
    ASSERT_TRUE(radio->setResponseFunctionsIms(objects.imsResponse, nullptr).isOk());
    ASSERT_TRUE(radio->setupXcapUserAgentString(8, "XCAP-client/2.9").isOk());
    EXPECT_EQ(impl->waitFor(3).back(), "279 setupXcapUserAgentString(8, \"XCAP-client/2.9\")");
    EXPECT_NE(dynamic_cast<V2_9::BsRadioResponse*>(impl->response.get()), nullptr);
    EXPECT_NE(dynamic_cast<V2_9::BsImsRadioResponse*>(impl->imsResponse.get()), nullptr);
    EXPECT_NE(dynamic_cast<V2_9::BsRadioIndication*>(impl->indication.get()), nullptr);
    objects.expectAnswers(8);
    // Each hop ran on a queue's thread, not the caller's.
    EXPECT_NE(impl->threads().back(), std::this_thread::get_id());
    for (const auto& threads : {objects.response->threads(), objects.imsResponse->threads(),
                                objects.indication->threads()})
        EXPECT_NE(threads.back(), std::this_thread::get_id());
    hostplatform::testing::waitForTaskRunnersIdle();
    impl->forget();
    hostplatform::testing::clearTransports();
    hostplatform::testing::clearServices();
}

// A request whose implementation fails: a two-way call gives the client the implementation's
// status, over hwbinder exactly as through the passthrough wrapper; a one-way call reports
// only its hand-over.
TEST(Road, AFailingImplementationAnswersTwoWayRequestsWithItsStatus) {
    sp<RecordingRadio> impl = new RecordingRadio;
    impl->failCalls();
    auto outcomes = [](V2_9::IRadio* radio) {
        std::vector<std::string> out;
        auto add = [&](const Return<void>& r) {
            out.push_back(std::to_string(r.status().exceptionCode()) + "/" + std::to_string(r.status().transactionError()));
        };
        add(radio->setResponseFunctions(nullptr, nullptr));
        add(radio->setResponseFunctionsCvx(nullptr, nullptr));
        add(radio->setResponseFunctionsIms(nullptr, nullptr));
        add(radio->getIccCardStatus(4));
        return out;
    };
    const android::hardware::Status failed = android::hardware::Status::fromStatusT(android::UNKNOWN_ERROR);
    const std::string twoWay = std::to_string(failed.exceptionCode()) + "/" + std::to_string(failed.transactionError());
    const std::vector<std::string> expected = {twoWay, twoWay, twoWay, "0/0"};

    SimProcess hal("radio-hal"), client("telephony");
    sp<IBase> remote = publish(impl, hal, client);
    client.run([&] {
        sp<V2_9::IRadio> proxy = V2_9::IRadio::castFrom(remote, true);
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(outcomes(proxy.get()), expected);
    });
    sp<V2_9::IRadio> wrapper = new V2_9::BsRadio(impl);
    EXPECT_EQ(outcomes(wrapper.get()), expected);
    EXPECT_EQ(impl->waitFor(8).size(), 8u);
    hostplatform::testing::waitForTaskRunnersIdle();
}

}  // namespace
}  // namespace radio_test
