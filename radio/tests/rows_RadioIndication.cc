// Every IRadioIndication row through proxy and stub, and through BsRadioIndication.
#include "rows.h"

namespace radio_test {
namespace {

#define HX_SAMPLE_TARGET V2_9::IRadioIndication
const std::vector<hx::SampleCall<V2_9::IRadioIndication>> kCalls = {
    HX_CHAIN_IRADIOINDICATION_2_9(HX_X_SAMPLE_CALL)};
const std::vector<std::string> kLines = {HX_CHAIN_IRADIOINDICATION_2_9(RADIO_TEST_X_GOLDEN_LINE)};
#undef HX_SAMPLE_TARGET

TEST(RadioIndicationRows, MatchTheGoldenList) { rowsMatchGolden(kLines, "IRadioIndication"); }

TEST(RadioIndicationRows, ThroughTheTransport) {
    everyRowThroughTheTransport<V2_9::IRadioIndication, V2_9::BpHwRadioIndication, RecordingIndication>(kCalls);
}

TEST(RadioIndicationRows, ThroughThePassthroughWrapper) {
    everyRowThroughThePassthroughWrapper<V2_9::IRadioIndication, V2_9::BsRadioIndication, RecordingIndication>(
        kCalls);
}

}  // namespace
}  // namespace radio_test
