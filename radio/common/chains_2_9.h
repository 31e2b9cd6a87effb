// Chains of the four 2.9 radio interfaces: every method table in code order, each with its
// namespace. IRadioIndication and IRadioResponse declare nothing at 2.9, so their chains are the
// 2.8 ones; IImsRadioResponse has no vendor IRadioResponse in its chain.
#pragma once

#include "../../platform/parents/radio/chains.h"
#include "../ImsRadioResponse/IImsRadioResponse.methods.h"
#include "../Radio/IRadio.methods.h"

#define HX_CHAIN_IRADIO_2_9(X) HX_CHAIN_IRADIO_2_8(X) HX_VCVX_2_9_IRADIO(X, ::hx::v29)
#define HX_CHAIN_IRADIOINDICATION_2_9(X) HX_CHAIN_IRADIOINDICATION_2_8(X)
#define HX_CHAIN_IRADIORESPONSE_2_9(X) HX_CHAIN_IRADIORESPONSE_2_8(X)
#define HX_CHAIN_IIMSRADIORESPONSE_2_9(X) HX_CHAIN_IIMSRADIORESPONSE_2_0(X) HX_VCVX_2_9_IIMSRADIORESPONSE(X, ::hx::v29)
