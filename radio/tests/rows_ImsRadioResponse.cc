// Every IImsRadioResponse row through proxy and stub, and through BsImsRadioResponse.
#include "rows.h"

#define HX_SAMPLE_TARGET V2_9::IImsRadioResponse
RADIO_TEST_ROWS(ImsRadioResponseRows, ImsResponseUnit, HX_CHAIN_IIMSRADIORESPONSE_2_9)
