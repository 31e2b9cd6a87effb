// Every IRadioIndication row through proxy and stub, and through BsRadioIndication.
#include "rows.h"

#define HX_SAMPLE_TARGET V2_9::IRadioIndication
RADIO_TEST_ROWS(RadioIndicationRows, IndicationUnit, HX_CHAIN_IRADIOINDICATION_2_9)
