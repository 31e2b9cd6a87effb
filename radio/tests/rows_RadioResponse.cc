// Every IRadioResponse row through proxy and stub, and through BsRadioResponse.
#include "rows.h"

#define HX_SAMPLE_TARGET V2_9::IRadioResponse
RADIO_TEST_ROWS(RadioResponseRows, ResponseUnit, HX_CHAIN_IRADIORESPONSE_2_9)
