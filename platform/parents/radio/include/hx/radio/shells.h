// Proxies and stubs of the callback shells, every parent version.
#pragma once

#include <hx/radio/interfaces.h>

#define HX_INTERFACE_ROW HX_DECLARE_PROXY
#include <hx/radio/defs/shells.def>
#undef HX_INTERFACE_ROW

#define HX_INTERFACE_ROW HX_DECLARE_STUB
#include <hx/radio/defs/shells.def>
#undef HX_INTERFACE_ROW
