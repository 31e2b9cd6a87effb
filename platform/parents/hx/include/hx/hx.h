// The machinery that expands method tables: include this from an expanding file.
#pragma once

#include <hx/codec.h>
#include <hx/identity.h>
#include <hx/passthrough.h>
#include <hx/proxy.h>
#include <hx/rows.h>
#include <hx/service.h>
#include <hx/stub.h>
