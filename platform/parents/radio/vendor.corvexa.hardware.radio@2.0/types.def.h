// Argument types of vendor.corvexa.hardware.radio@2.0 (::hx::v20), as data; one entry per line.
// See ../chains.h for how each list is expanded.
#pragma once

// Expands to one callback per argument type. STRUCT lists eleven structs, ENUM is never used, and
// IFACE lists six interfaces whose second argument is CHAIN for the first three and SHELL for the
// other three.
#define HX_TYPES_VCVX_2_0(ENUM, STRUCT, IFACE) \
  STRUCT(CfuStatusNotification) \
  STRUCT(CipherNotification) \
  STRUCT(ConferenceDial) \
  STRUCT(CrssNotification) \
  STRUCT(CvxDataProfileInfo) \
  STRUCT(DedicateDataCall) \
  STRUCT(EtwsNotification) \
  STRUCT(IncomingCallNotification) \
  STRUCT(PcoDataAttachedInfo) \
  STRUCT(SimAuthStructure) \
  STRUCT(VsimOperationEvent) \
  IFACE(IRadioResponse, CHAIN) \
  IFACE(IRadioIndication, CHAIN) \
  IFACE(IImsRadioResponse, CHAIN) \
  IFACE(IImsRadioIndication, SHELL) \
  IFACE(IAtciResponse, SHELL) \
  IFACE(IAtciIndication, SHELL)

// Each row gives a name, three numbers, and one (type, name, offset) triple per field. The third
// number counts the triples. The first two fit the byte size and the alignment:
// CvxSetupDataCallResult ends its int32_t at 120 + 4 = 124, which rounds up to 128 on an 8-byte
// boundary. Each field's name ends in its offset, for example s40 at 40.
#define HX_FIXED_VCVX_2_0(F) \
  F(CvxSetupDataCallResult, 128, 8, 2, (::hx::r10::SetupDataCallResult, base, 0), (int32_t, i120, 120)) \
  F(CallForwardInfoEx, 72, 8, 3, (::hx::r10::CallForwardInfo, base, 0), (::android::hardware::hidl_string, s40, 40), (::android::hardware::hidl_string, s56, 56)) \
  F(OperatorInfoWithAct, 88, 8, 3, (::hx::r10::OperatorInfo, base, 0), (::android::hardware::hidl_string, s56, 56), (::android::hardware::hidl_string, s72, 72)) \
  F(PhbEntryStructure, 48, 8, 5, (int32_t, i0, 0), (int32_t, i4, 4), (::android::hardware::hidl_string, s8, 8), (int32_t, i24, 24), (::android::hardware::hidl_string, s32, 32)) \
  F(PhbEntryExt, 128, 8, 10, (int32_t, i0, 0), (::android::hardware::hidl_string, s8, 8), (int32_t, i24, 24), (::android::hardware::hidl_string, s32, 32), (int32_t, i48, 48), (::android::hardware::hidl_string, s56, 56), (::android::hardware::hidl_string, s72, 72), (int32_t, i88, 88), (::android::hardware::hidl_string, s96, 96), (::android::hardware::hidl_string, s112, 112)) \
  F(PhbMemStorageResponse, 24, 8, 3, (::android::hardware::hidl_string, s0, 0), (int32_t, i16, 16), (int32_t, i20, 20)) \
  F(SmsParams, 16, 4, 4, (int32_t, i0, 0), (int32_t, i4, 4), (int32_t, i8, 8), (int32_t, i12, 12)) \
  F(SmsMemStatus, 8, 4, 2, (int32_t, i0, 0), (int32_t, i4, 4)) \
  F(VsimEvent, 12, 4, 3, (int32_t, i0, 0), (int32_t, i4, 4), (int32_t, i8, 8))

// Expands to nothing, so this package adds no entries of this kind wherever the list is expanded.
#define HX_SHAPED_VCVX_2_0(F)
