// Every IRadioResponse row through proxy and stub, and through BsRadioResponse.
#include "rows.h"

namespace radio_test {
namespace {

#define HX_SAMPLE_TARGET V2_9::IRadioResponse
const std::vector<hx::SampleCall<V2_9::IRadioResponse>> kCalls = {HX_CHAIN_IRADIORESPONSE_2_9(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET

TEST(RadioResponseRows, MatchTheGoldenList) { rowsMatchGolden(kCalls, "IRadioResponse"); }

TEST(RadioResponseRows, ThroughTheTransport) {
    everyRowThroughTheTransport<V2_9::IRadioResponse, V2_9::BpHwRadioResponse, RecordingResponse>(kCalls);
}

TEST(RadioResponseRows, ThroughThePassthroughWrapper) {
    everyRowThroughThePassthroughWrapper<V2_9::IRadioResponse, V2_9::BsRadioResponse, RecordingResponse>(kCalls);
}

}  // namespace
}  // namespace radio_test
