// Every IImsRadioResponse row through proxy and stub, and through BsImsRadioResponse.
#include "rows.h"

namespace radio_test {
namespace {

#define HX_SAMPLE_TARGET V2_9::IImsRadioResponse
const std::vector<hx::SampleCall<V2_9::IImsRadioResponse>> kCalls = {
    HX_CHAIN_IIMSRADIORESPONSE_2_9(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET

TEST(ImsRadioResponseRows, MatchTheGoldenList) { rowsMatchGolden(kCalls, "IImsRadioResponse"); }

TEST(ImsRadioResponseRows, ThroughTheTransport) {
    everyRowThroughTheTransport<V2_9::IImsRadioResponse, V2_9::BpHwImsRadioResponse, RecordingImsResponse>(kCalls);
}

TEST(ImsRadioResponseRows, ThroughThePassthroughWrapper) {
    everyRowThroughThePassthroughWrapper<V2_9::IImsRadioResponse, V2_9::BsImsRadioResponse, RecordingImsResponse>(
        kCalls);
}

}  // namespace
}  // namespace radio_test
