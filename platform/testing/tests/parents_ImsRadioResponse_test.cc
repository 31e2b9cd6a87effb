// Every row of IImsRadioResponse 2.0 (and so of each parent version it forwards to).
#include "parents_harness.h"

namespace parents_test {
namespace {

typedef ::hx::v20::IImsRadioResponse I;

struct Impl : public I, public Recording {
    HX_CHAIN_IIMSRADIORESPONSE_2_0(HX_X_RECORD)
};

#define HX_SAMPLE_TARGET I
const std::vector<hx::SampleCall<I>> kCalls = {HX_CHAIN_IIMSRADIORESPONSE_2_0(HX_X_SAMPLE_CALL)};
#undef HX_SAMPLE_TARGET

const char* const kVersions[] = {HX_VERSIONS_IIMSRADIORESPONSE(HX_DESCRIPTOR_OF)};

TEST(Parents, ImsRadioResponse) {
    roundTripEveryRow<I>(sp<Impl>(new Impl), kCalls, chainOf(kVersions));
}

}  // namespace
}  // namespace parents_test
