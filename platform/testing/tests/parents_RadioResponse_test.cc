// Every row of IRadioResponse 2.8 (and so of each parent version it forwards to).
#include "parents_harness.h"

namespace parents_test {
namespace {

typedef ::hx::v28::IRadioResponse I;

struct Impl : public I, public Recording {
    HX_CHAIN_IRADIORESPONSE_2_8(HX_X_RECORD)
};

#define HX_SAMPLE_TARGET I
const std::vector<hx::SampleCall<I>> kCalls = {HX_CHAIN_IRADIORESPONSE_2_8(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET

const char* const kVersions[] = {HX_VERSIONS_IRADIORESPONSE(HX_DESCRIPTOR_OF)};

TEST(Parents, RadioResponse) {
    roundTripEveryRow<I>(sp<Impl>(new Impl), kCalls, chainOf(kVersions));
}

}  // namespace
}  // namespace parents_test
