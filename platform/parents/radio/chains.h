// Method tables of the parent radio interfaces, and the chains that list them.
//
// Each <package>/<Iface>.methods.h holds the methods that one package declares for one interface,
// one row per line in transaction-code order:
//   X(ns, code, name, kind, arity, (argument types))
//   ns     the namespace the chain passes in (the declaring package's alias of hx_namespaces.h)
//   kind   TWOWAY, ONEWAY_CB (one-way, carries callback interfaces) or ONEWAY
//   arity  the number of argument types; () for none
// Argument types are fully qualified: scalars int32_t, uint32_t, int64_t, uint64_t, bool;
// ::android::hardware::hidl_string, ::android::hardware::hidl_vec<T>, ::android::sp<I>, and
// ::hx::<pkg>::Name for the types of the packages.
//
// Each <package>/types.def.h declares the package's types as data:
//   HX_TYPES_<PKG>(ENUM, STRUCT, IFACE)  ENUM(Name): a 32-bit enumeration; STRUCT(Name): a structure
//                                        whose fields the interfaces leave open; IFACE(Name, CHAIN|SHELL):
//                                        an interface class, CHAIN when it has method tables, SHELL when
//                                        it only carries callbacks and declares no method
//   HX_FIXED_<PKG>(F)   F(Name, size, align, nfields, (type, field, offset)...): a fixed memory layout;
//                       a field may itself be a fixed type of an earlier list, laid out whole at its
//                       offset (the vendor types that extend a published one start with it)
//   HX_SHAPED_<PKG>(F)  F(Name, nfields, (type, field)...): known fields, no fixed layout; listed after
//                       the types its fields use
// Every type that a row names is declared by exactly one of these lists.
//
// HX_CHAIN_<IFACE>_<M>_<m>(X) lists, in code order, every table of that interface version's chain
// with its namespace; versions that declare no method repeat their parent's chain.
// HX_VERSIONS_<IFACE>(V) lists V(ns, "package", Iface) for every parent version, root first,
// whether it declares methods or not. The 2.9 chains are in radio/common/chains_2_9.h.
#pragma once

#include "hx_namespaces.h"

#include "android.hardware.radio@1.0/IRadio.methods.h"
#include "android.hardware.radio@1.1/IRadio.methods.h"
#include "vendor.corvexa.hardware.radio@2.0/IRadio.methods.h"
#include "vendor.corvexa.hardware.radio@2.3/IRadio.methods.h"
#include "vendor.corvexa.hardware.radio@2.4/IRadio.methods.h"
#include "vendor.corvexa.hardware.radio@2.5/IRadio.methods.h"
#include "vendor.corvexa.hardware.radio@2.6/IRadio.methods.h"
#include "vendor.corvexa.hardware.radio@2.8/IRadio.methods.h"
#include "android.hardware.radio@1.0/IRadioIndication.methods.h"
#include "android.hardware.radio@1.1/IRadioIndication.methods.h"
#include "vendor.corvexa.hardware.radio@2.0/IRadioIndication.methods.h"
#include "vendor.corvexa.hardware.radio@2.1/IRadioIndication.methods.h"
#include "vendor.corvexa.hardware.radio@2.2/IRadioIndication.methods.h"
#include "vendor.corvexa.hardware.radio@2.4/IRadioIndication.methods.h"
#include "vendor.corvexa.hardware.radio@2.7/IRadioIndication.methods.h"
#include "vendor.corvexa.hardware.radio@2.8/IRadioIndication.methods.h"
#include "android.hardware.radio@1.0/IRadioResponse.methods.h"
#include "android.hardware.radio@1.1/IRadioResponse.methods.h"
#include "vendor.corvexa.hardware.radio@2.0/IRadioResponse.methods.h"
#include "vendor.corvexa.hardware.radio@2.4/IRadioResponse.methods.h"
#include "vendor.corvexa.hardware.radio@2.6/IRadioResponse.methods.h"
#include "vendor.corvexa.hardware.radio@2.8/IRadioResponse.methods.h"
#include "vendor.corvexa.hardware.radio@2.0/IImsRadioResponse.methods.h"

#define HX_CHAIN_IRADIO_1_0(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10)
#define HX_CHAIN_IRADIO_1_1(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11)
#define HX_CHAIN_IRADIO_2_0(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20)
#define HX_CHAIN_IRADIO_2_1(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20)
#define HX_CHAIN_IRADIO_2_2(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20)
#define HX_CHAIN_IRADIO_2_3(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20) HX_VCVX_2_3_IRADIO(X, ::hx::v23)
#define HX_CHAIN_IRADIO_2_4(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20) HX_VCVX_2_3_IRADIO(X, ::hx::v23) HX_VCVX_2_4_IRADIO(X, ::hx::v24)
#define HX_CHAIN_IRADIO_2_5(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20) HX_VCVX_2_3_IRADIO(X, ::hx::v23) HX_VCVX_2_4_IRADIO(X, ::hx::v24) HX_VCVX_2_5_IRADIO(X, ::hx::v25)
#define HX_CHAIN_IRADIO_2_6(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20) HX_VCVX_2_3_IRADIO(X, ::hx::v23) HX_VCVX_2_4_IRADIO(X, ::hx::v24) HX_VCVX_2_5_IRADIO(X, ::hx::v25) HX_VCVX_2_6_IRADIO(X, ::hx::v26)
#define HX_CHAIN_IRADIO_2_7(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20) HX_VCVX_2_3_IRADIO(X, ::hx::v23) HX_VCVX_2_4_IRADIO(X, ::hx::v24) HX_VCVX_2_5_IRADIO(X, ::hx::v25) HX_VCVX_2_6_IRADIO(X, ::hx::v26)
#define HX_CHAIN_IRADIO_2_8(X) HX_RADIO_1_0_IRADIO(X, ::hx::r10) HX_RADIO_1_1_IRADIO(X, ::hx::r11) HX_VCVX_2_0_IRADIO(X, ::hx::v20) HX_VCVX_2_3_IRADIO(X, ::hx::v23) HX_VCVX_2_4_IRADIO(X, ::hx::v24) HX_VCVX_2_5_IRADIO(X, ::hx::v25) HX_VCVX_2_6_IRADIO(X, ::hx::v26) HX_VCVX_2_8_IRADIO(X, ::hx::v28)

#define HX_CHAIN_IRADIOINDICATION_1_0(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10)
#define HX_CHAIN_IRADIOINDICATION_1_1(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11)
#define HX_CHAIN_IRADIOINDICATION_2_0(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20)
#define HX_CHAIN_IRADIOINDICATION_2_1(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21)
#define HX_CHAIN_IRADIOINDICATION_2_2(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22)
#define HX_CHAIN_IRADIOINDICATION_2_3(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22)
#define HX_CHAIN_IRADIOINDICATION_2_4(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22) HX_VCVX_2_4_IRADIOINDICATION(X, ::hx::v24)
#define HX_CHAIN_IRADIOINDICATION_2_5(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22) HX_VCVX_2_4_IRADIOINDICATION(X, ::hx::v24)
#define HX_CHAIN_IRADIOINDICATION_2_6(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22) HX_VCVX_2_4_IRADIOINDICATION(X, ::hx::v24)
#define HX_CHAIN_IRADIOINDICATION_2_7(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22) HX_VCVX_2_4_IRADIOINDICATION(X, ::hx::v24) HX_VCVX_2_7_IRADIOINDICATION(X, ::hx::v27)
#define HX_CHAIN_IRADIOINDICATION_2_8(X) HX_RADIO_1_0_IRADIOINDICATION(X, ::hx::r10) HX_RADIO_1_1_IRADIOINDICATION(X, ::hx::r11) HX_VCVX_2_0_IRADIOINDICATION(X, ::hx::v20) HX_VCVX_2_1_IRADIOINDICATION(X, ::hx::v21) HX_VCVX_2_2_IRADIOINDICATION(X, ::hx::v22) HX_VCVX_2_4_IRADIOINDICATION(X, ::hx::v24) HX_VCVX_2_7_IRADIOINDICATION(X, ::hx::v27) HX_VCVX_2_8_IRADIOINDICATION(X, ::hx::v28)

#define HX_CHAIN_IRADIORESPONSE_1_0(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10)
#define HX_CHAIN_IRADIORESPONSE_1_1(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11)
#define HX_CHAIN_IRADIORESPONSE_2_0(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20)
#define HX_CHAIN_IRADIORESPONSE_2_1(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20)
#define HX_CHAIN_IRADIORESPONSE_2_2(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20)
#define HX_CHAIN_IRADIORESPONSE_2_3(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20)
#define HX_CHAIN_IRADIORESPONSE_2_4(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20) HX_VCVX_2_4_IRADIORESPONSE(X, ::hx::v24)
#define HX_CHAIN_IRADIORESPONSE_2_5(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20) HX_VCVX_2_4_IRADIORESPONSE(X, ::hx::v24)
#define HX_CHAIN_IRADIORESPONSE_2_6(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20) HX_VCVX_2_4_IRADIORESPONSE(X, ::hx::v24) HX_VCVX_2_6_IRADIORESPONSE(X, ::hx::v26)
#define HX_CHAIN_IRADIORESPONSE_2_7(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20) HX_VCVX_2_4_IRADIORESPONSE(X, ::hx::v24) HX_VCVX_2_6_IRADIORESPONSE(X, ::hx::v26)
#define HX_CHAIN_IRADIORESPONSE_2_8(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IRADIORESPONSE(X, ::hx::v20) HX_VCVX_2_4_IRADIORESPONSE(X, ::hx::v24) HX_VCVX_2_6_IRADIORESPONSE(X, ::hx::v26) HX_VCVX_2_8_IRADIORESPONSE(X, ::hx::v28)

#define HX_CHAIN_IIMSRADIORESPONSE_2_0(X) HX_RADIO_1_0_IRADIORESPONSE(X, ::hx::r10) HX_RADIO_1_1_IRADIORESPONSE(X, ::hx::r11) HX_VCVX_2_0_IIMSRADIORESPONSE(X, ::hx::v20)

#define HX_VERSIONS_IRADIO(V) \
  V(::hx::r10, "android.hardware.radio@1.0", IRadio) \
  V(::hx::r11, "android.hardware.radio@1.1", IRadio) \
  V(::hx::v20, "vendor.corvexa.hardware.radio@2.0", IRadio) \
  V(::hx::v21, "vendor.corvexa.hardware.radio@2.1", IRadio) \
  V(::hx::v22, "vendor.corvexa.hardware.radio@2.2", IRadio) \
  V(::hx::v23, "vendor.corvexa.hardware.radio@2.3", IRadio) \
  V(::hx::v24, "vendor.corvexa.hardware.radio@2.4", IRadio) \
  V(::hx::v25, "vendor.corvexa.hardware.radio@2.5", IRadio) \
  V(::hx::v26, "vendor.corvexa.hardware.radio@2.6", IRadio) \
  V(::hx::v27, "vendor.corvexa.hardware.radio@2.7", IRadio) \
  V(::hx::v28, "vendor.corvexa.hardware.radio@2.8", IRadio)

#define HX_VERSIONS_IRADIOINDICATION(V) \
  V(::hx::r10, "android.hardware.radio@1.0", IRadioIndication) \
  V(::hx::r11, "android.hardware.radio@1.1", IRadioIndication) \
  V(::hx::v20, "vendor.corvexa.hardware.radio@2.0", IRadioIndication) \
  V(::hx::v21, "vendor.corvexa.hardware.radio@2.1", IRadioIndication) \
  V(::hx::v22, "vendor.corvexa.hardware.radio@2.2", IRadioIndication) \
  V(::hx::v23, "vendor.corvexa.hardware.radio@2.3", IRadioIndication) \
  V(::hx::v24, "vendor.corvexa.hardware.radio@2.4", IRadioIndication) \
  V(::hx::v25, "vendor.corvexa.hardware.radio@2.5", IRadioIndication) \
  V(::hx::v26, "vendor.corvexa.hardware.radio@2.6", IRadioIndication) \
  V(::hx::v27, "vendor.corvexa.hardware.radio@2.7", IRadioIndication) \
  V(::hx::v28, "vendor.corvexa.hardware.radio@2.8", IRadioIndication)

#define HX_VERSIONS_IRADIORESPONSE(V) \
  V(::hx::r10, "android.hardware.radio@1.0", IRadioResponse) \
  V(::hx::r11, "android.hardware.radio@1.1", IRadioResponse) \
  V(::hx::v20, "vendor.corvexa.hardware.radio@2.0", IRadioResponse) \
  V(::hx::v21, "vendor.corvexa.hardware.radio@2.1", IRadioResponse) \
  V(::hx::v22, "vendor.corvexa.hardware.radio@2.2", IRadioResponse) \
  V(::hx::v23, "vendor.corvexa.hardware.radio@2.3", IRadioResponse) \
  V(::hx::v24, "vendor.corvexa.hardware.radio@2.4", IRadioResponse) \
  V(::hx::v25, "vendor.corvexa.hardware.radio@2.5", IRadioResponse) \
  V(::hx::v26, "vendor.corvexa.hardware.radio@2.6", IRadioResponse) \
  V(::hx::v27, "vendor.corvexa.hardware.radio@2.7", IRadioResponse) \
  V(::hx::v28, "vendor.corvexa.hardware.radio@2.8", IRadioResponse)

#define HX_VERSIONS_IIMSRADIORESPONSE(V) \
  V(::hx::r10, "android.hardware.radio@1.0", IRadioResponse) \
  V(::hx::r11, "android.hardware.radio@1.1", IRadioResponse) \
  V(::hx::v20, "vendor.corvexa.hardware.radio@2.0", IImsRadioResponse)
