// Test support of the radio library: recording implementations of its four interfaces,
// and processes that exchange objects.
#pragma once

#include <vendor/corvexa/hardware/radio/2.9/BnHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <hx/values.h>

#include <hostplatform/testing/Journal.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/Publish.h>

#include <gtest/gtest.h>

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

// Overrides every method of the 2.9 IRadio chain, parent versions included, so that a call records
// its code, name and arguments instead of acting. Tests read these back through calls(), e.g. "279
// setupXcapUserAgentString(42, \"agent\")".
struct RecordingRadio : public V2_9::IRadio, public Journal {
    // Only declarations; support.cc defines each one by expanding the same chain macro with
    // RADIO_TEST_X_RECORD_DEF.
    HX_CHAIN_IRADIO_2_9(HX_X_OVERRIDE)
};

struct RecordingIndication : public V2_9::IRadioIndication, public Journal {
    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_OVERRIDE)
};

// This class and RecordingImsResponse share only the 1.0 and 1.1 parents, so the tests expect a
// castFrom from one to the other's 2.9 interface to give null.
struct RecordingResponse : public V2_9::IRadioResponse, public Journal {
    HX_CHAIN_IRADIORESPONSE_2_9(HX_X_OVERRIDE)
};

struct RecordingImsResponse : public V2_9::IImsRadioResponse, public Journal {
    HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_OVERRIDE)
};

// The four interfaces of the library as the tests take them: their classes, the
// recording implementation, the unit's log tag and the interface's name.
template <typename Iface, typename Proxy, typename Stub, typename Wrapper, typename Recording>
struct Unit {
    // The suites reach each class through these names: U::Impl as the object, U::Bn to wrap it in
    // a stub, and U::Bp to check that a remote castFrom yields a proxy.
    typedef Iface I;
    typedef Proxy Bp;
    typedef Stub Bn;
    typedef Wrapper Bs;
    typedef Recording Impl;
};
// kTag is the package and version followed by the interface name without its leading I, while
// kName keeps the I.
struct RadioUnit : Unit<V2_9::IRadio, V2_9::BpHwRadio, V2_9::BnHwRadio, V2_9::BsRadio, RecordingRadio> {
    static constexpr const char* kTag = "vendor.corvexa.hardware.radio@2.9::Radio";
    static constexpr const char* kName = "IRadio";
};
struct IndicationUnit : Unit<V2_9::IRadioIndication, V2_9::BpHwRadioIndication, V2_9::BnHwRadioIndication,
                             V2_9::BsRadioIndication, RecordingIndication> {
    static constexpr const char* kTag = "vendor.corvexa.hardware.radio@2.9::RadioIndication";
    static constexpr const char* kName = "IRadioIndication";
};
struct ResponseUnit : Unit<V2_9::IRadioResponse, V2_9::BpHwRadioResponse, V2_9::BnHwRadioResponse,
                           V2_9::BsRadioResponse, RecordingResponse> {
    static constexpr const char* kTag = "vendor.corvexa.hardware.radio@2.9::RadioResponse";
    static constexpr const char* kName = "IRadioResponse";
};
// Its chain is shorter than the other three: the castFrom test expects 4 parents here against 12
// for the others.
struct ImsResponseUnit : Unit<V2_9::IImsRadioResponse, V2_9::BpHwImsRadioResponse, V2_9::BnHwImsRadioResponse,
                              V2_9::BsImsRadioResponse, RecordingImsResponse> {
    static constexpr const char* kTag = "vendor.corvexa.hardware.radio@2.9::ImsRadioResponse";
    static constexpr const char* kName = "IImsRadioResponse";
};
// The interfaces of the library, as the typed suites take them (service_suite.h,
// pattern_suite.h).
typedef ::testing::Types<RadioUnit, IndicationUnit, ResponseUnit, ImsResponseUnit> Units;

using hostplatform::testing::publish;

}  // namespace radio_test
