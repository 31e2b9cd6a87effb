// Everything of the parent radio packages: types, interface classes, proxies, stubs.
#pragma once

#include <hx/radio/IRadio.h>
#include <hx/radio/IRadioIndication.h>
#include <hx/radio/IRadioResponse.h>
#include <hx/radio/shells.h>
