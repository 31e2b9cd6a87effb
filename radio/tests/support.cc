/*
 * Defines every method of the four recording classes by expanding each interface's 2.9 method
 * chain through one macro. Each definition passes the method's code, its name as a string and its
 * rendered arguments to record and returns what record returns.
 */
#include "support.h"

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/Static.h>
#include <hwbinder/sim.h>


namespace radio_test {

// RADIO_TEST_CLASS must name the target class before each chain expansion and be undefined after
// it, so that the next expansion can name another class.
#define RADIO_TEST_X_RECORD_DEF(ns, code, name, kind, arity, types)                       \
    HX_RETURN RADIO_TEST_CLASS::name(HX_PARAMS(arity, types)) {                           \
        return record(code, #name, ::hx::renderArgs(HX_ARGS(arity)));                    \
    }
#define RADIO_TEST_CLASS RecordingRadio
HX_CHAIN_IRADIO_2_9(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS
#define RADIO_TEST_CLASS RecordingIndication
HX_CHAIN_IRADIOINDICATION_2_9(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS
#define RADIO_TEST_CLASS RecordingResponse
HX_CHAIN_IRADIORESPONSE_2_9(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS
#define RADIO_TEST_CLASS RecordingImsResponse
HX_CHAIN_IIMSRADIORESPONSE_2_9(RADIO_TEST_X_RECORD_DEF)
#undef RADIO_TEST_CLASS

}  // namespace radio_test
