// Proxies and stubs of IRadio, every parent version.
#pragma once

#include <hx/radio/interfaces.h>

#define HX_INTERFACE_ROW HX_DECLARE_PROXY
#include <hx/radio/defs/IRadio.def>
#undef HX_INTERFACE_ROW

#define HX_INTERFACE_ROW HX_DECLARE_STUB
#include <hx/radio/defs/IRadio.def>
#undef HX_INTERFACE_ROW
