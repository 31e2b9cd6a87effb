// Every IRadio row through proxy and stub, and through BsRadio.
#include "rows.h"

namespace radio_test {
namespace {

#define HX_SAMPLE_TARGET V2_9::IRadio
const std::vector<hx::SampleCall<V2_9::IRadio>> kCalls = {HX_CHAIN_IRADIO_2_9(HX_X_SAMPLE_CALL)};
const std::vector<std::string> kLines = {HX_CHAIN_IRADIO_2_9(RADIO_TEST_X_GOLDEN_LINE)};
#undef HX_SAMPLE_TARGET

TEST(RadioRows, MatchTheGoldenList) { rowsMatchGolden(kLines, "IRadio"); }

TEST(RadioRows, ThroughTheTransport) {
    everyRowThroughTheTransport<V2_9::IRadio, V2_9::BpHwRadio, RecordingRadio>(kCalls);
}

TEST(RadioRows, ThroughThePassthroughWrapper) {
    everyRowThroughThePassthroughWrapper<V2_9::IRadio, V2_9::BsRadio, RecordingRadio>(kCalls);
}

}  // namespace
}  // namespace radio_test
