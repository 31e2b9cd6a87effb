// Argument types of android.hardware.radio@1.0 (::hx::r10), as data; one entry per line.
// See ../chains.h for how each list is expanded.
#pragma once

#define HX_TYPES_RADIO_1_0(ENUM, STRUCT, IFACE) \
  ENUM(CdmaOtaProvisionStatus) \
  ENUM(CdmaRoamingType) \
  ENUM(CdmaSubscriptionSource) \
  ENUM(ClipStatus) \
  ENUM(DeviceStateType) \
  ENUM(NvItem) \
  ENUM(PhoneRestrictedState) \
  ENUM(PreferredNetworkType) \
  ENUM(RadioBandMode) \
  ENUM(RadioError) \
  ENUM(RadioIndicationType) \
  ENUM(RadioResponseType) \
  ENUM(RadioState) \
  ENUM(RadioTechnology) \
  ENUM(RadioTechnologyFamily) \
  ENUM(ResetNvType) \
  ENUM(SmsAcknowledgeFailCause) \
  ENUM(SrvccState) \
  ENUM(TtyMode) \
  ENUM(UssdModeType) \
  STRUCT(ActivityStatsInfo) \
  STRUCT(Call) \
  STRUCT(CarrierRestrictions) \
  STRUCT(CdmaBroadcastSmsConfigInfo) \
  STRUCT(CdmaCallWaiting) \
  STRUCT(CdmaInformationRecords) \
  STRUCT(CdmaSignalInfoRecord) \
  STRUCT(CdmaSmsAck) \
  STRUCT(CdmaSmsMessage) \
  STRUCT(CdmaSmsWriteArgs) \
  STRUCT(CellInfo) \
  STRUCT(DataProfileInfo) \
  STRUCT(DataRegStateResult) \
  STRUCT(Dial) \
  STRUCT(GsmBroadcastSmsConfigInfo) \
  STRUCT(GsmSmsMessage) \
  STRUCT(HardwareConfig) \
  STRUCT(IccIo) \
  STRUCT(IccIoResult) \
  STRUCT(ImsSmsMessage) \
  STRUCT(LastCallFailCauseInfo) \
  STRUCT(LceDataInfo) \
  STRUCT(LceStatusInfo) \
  STRUCT(NeighboringCell) \
  STRUCT(NvWriteItem) \
  STRUCT(PcoDataInfo) \
  STRUCT(RadioCapability) \
  STRUCT(SelectUiccSub) \
  STRUCT(SendSmsResult) \
  STRUCT(SignalStrength) \
  STRUCT(SimApdu) \
  STRUCT(SimRefreshResult) \
  STRUCT(SmsWriteArgs) \
  STRUCT(StkCcUnsolSsResult) \
  STRUCT(SuppSvcNotification) \
  STRUCT(VoiceRegStateResult) \
  IFACE(IRadioResponse, CHAIN) \
  IFACE(IRadioIndication, CHAIN)

// Each row reads Name, size, alignment, field count, then one (type, field, offset) per field; the
// offsets give each hidl_string 16 bytes. Size is the end of the last field rounded up to the
// alignment. RadioResponseInfo ends at 8+4=12 with alignment 4, giving 12. CallForwardInfo's last
// int32_t ends at 32+4=36, rounded to 40 for alignment 8. OperatorInfo ends at 48+4=52, giving 56,
// and SetupDataCallResult ends at 112+4=116, giving 120. In these rows, alignment 8 appears
// exactly where a hidl_string is present. The field count must match the tuples: 11 for
// SetupDataCallResult, which has five int32_t and six strings.
#define HX_FIXED_RADIO_1_0(F) \
  F(RadioResponseInfo, 12, 4, 3, (::hx::r10::RadioResponseType, type, 0), (int32_t, serial, 4), (::hx::r10::RadioError, error, 8)) \
  F(CallForwardInfo, 40, 8, 6, (int32_t, i0, 0), (int32_t, i4, 4), (int32_t, i8, 8), (int32_t, i12, 12), (::android::hardware::hidl_string, s16, 16), (int32_t, i32, 32)) \
  F(OperatorInfo, 56, 8, 4, (::android::hardware::hidl_string, s0, 0), (::android::hardware::hidl_string, s16, 16), (::android::hardware::hidl_string, s32, 32), (int32_t, i48, 48)) \
  F(SetupDataCallResult, 120, 8, 11, (int32_t, i0, 0), (int32_t, i4, 4), (int32_t, i8, 8), (int32_t, i12, 12), (::android::hardware::hidl_string, s16, 16), (::android::hardware::hidl_string, s32, 32), (::android::hardware::hidl_string, s48, 48), (::android::hardware::hidl_string, s64, 64), (::android::hardware::hidl_string, s80, 80), (::android::hardware::hidl_string, s96, 96), (int32_t, i112, 112))

// Rows here give only a field count and (type, field) pairs, with no size or offsets. AppStatus
// must come before CardStatus, because CardStatus's last field is a hidl_vec<::hx::r10::AppStatus>
// and a shaped type follows the types its fields use. The counts, 2 and 6, match the pairs.
// CardStatus is what getIccCardStatusResponse (code 1) returns.
#define HX_SHAPED_RADIO_1_0(F) \
  F(AppStatus, 2, (::android::hardware::hidl_string, s1), (::android::hardware::hidl_string, s2)) \
  F(CardStatus, 6, (int32_t, n1), (int32_t, n2), (int32_t, n3), (int32_t, n4), (int32_t, n5), (::android::hardware::hidl_vec<::hx::r10::AppStatus>, apps))
