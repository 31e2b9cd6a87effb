// Every IRadio row through proxy and stub, and through BsRadio.
#include "rows.h"

#define HX_SAMPLE_TARGET V2_9::IRadio
RADIO_TEST_ROWS(RadioRows, RadioUnit, HX_CHAIN_IRADIO_2_9)
