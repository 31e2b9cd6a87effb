// Test support of the radio library: recording implementations of IRadio and
// IRadioIndication 2.9, processes that exchange objects, and the golden lists.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>

#include <hx/values.h>

#include <hostplatform/testing/Journal.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/Publish.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace radio_test {

using android::sp;
using android::hardware::Return;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;

using hostplatform::testing::Journal;

// Objects of the recording implementations alive now.
extern std::atomic<int> gRecordingAlive;

struct RecordingRadio : public V2_9::IRadio, public Journal {
    RecordingRadio();
    ~RecordingRadio() override;
    HX_CHAIN_IRADIO_2_9(HX_X_OVERRIDE)
};

struct RecordingIndication : public V2_9::IRadioIndication, public Journal {
    RecordingIndication();
    ~RecordingIndication() override;
    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_OVERRIDE)
};

// The two interfaces of the library as the tests take them: their classes, the
// recording implementation, the unit's log tag and the interface's name.
struct RadioUnit {
    typedef V2_9::IRadio I;
    typedef V2_9::BpHwRadio Bp;
    typedef V2_9::BnHwRadio Bn;
    typedef V2_9::BsRadio Bs;
    typedef RecordingRadio Impl;
    static constexpr const char* kTag = "vendor.corvexa.hardware.radio@2.9::Radio";
    static constexpr const char* kName = "IRadio";
    static int alive() { return gRecordingAlive; }
};
struct IndicationUnit {
    typedef V2_9::IRadioIndication I;
    typedef V2_9::BpHwRadioIndication Bp;
    typedef V2_9::BnHwRadioIndication Bn;
    typedef V2_9::BsRadioIndication Bs;
    typedef RecordingIndication Impl;
    static constexpr const char* kTag = "vendor.corvexa.hardware.radio@2.9::RadioIndication";
    static constexpr const char* kName = "IRadioIndication";
    static int alive() { return gRecordingAlive; }
};
// The interfaces of the library, as the typed suites take them (service_suite.h,
// pattern_suite.h).
typedef ::testing::Types<RadioUnit, IndicationUnit> Units;

// The 2.8 response interface: what a client hands to the HAL before the 2.9 response
// interfaces are in this library.
struct RecordingResponse : public ::vendor::corvexa::hardware::radio::V2_8::IRadioResponse, public Journal {
    RecordingResponse();
    ~RecordingResponse() override;
    HX_CHAIN_IRADIORESPONSE_2_8(HX_X_OVERRIDE)
};

// Until the response units are in this library, a test factory stands in for the
// passthrough factory of IRadioResponse 2.9 (registered for the lifetime of a
// ResponseFactory): a Response29 is a local response object of that descriptor, and the
// wrapper made for it reports its chain and records what reaches the wrapper.
extern const char kResponse29[];

struct Response29 : public RecordingResponse {
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override;
    Return<void> interfaceChain(interfaceChain_cb cb) override;
};

struct StandInBsRadioResponse : public RecordingResponse {
    explicit StandInBsRadioResponse(const sp<android::hidl::base::V1_0::IBase>& wrapped) : wrapped(wrapped) {}
    Return<void> interfaceChain(interfaceChain_cb cb) override { return wrapped->interfaceChain(cb); }
    sp<android::hidl::base::V1_0::IBase> wrapped;
};

class ResponseFactory {
public:
    ResponseFactory();
    ~ResponseFactory();
};

// The lines "<code> <name>" of a golden list taken from the interface's method table.
std::vector<std::string> golden(const std::string& iface);

using hostplatform::testing::publish;

}  // namespace radio_test
