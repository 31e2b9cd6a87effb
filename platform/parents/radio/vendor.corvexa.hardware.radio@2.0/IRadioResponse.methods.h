// IRadioResponse methods declared by vendor.corvexa.hardware.radio@2.0, codes 136-233.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

// Expands the caller's X once for each of 98 IRadioResponse methods, codes 136 through 233 in
// order with no gaps, and passes ns through unchanged. Every row is ONEWAY and starts with
// ::hx::r10::RadioResponseInfo. Arity counts the tuple's types, from 1 when RadioResponseInfo is
// the only argument up to 8 for queryNetworkLockResponse, which adds seven int32_t values. Code
// 136 is also the first code in IImsRadioResponse, so a code identifies a method only together
// with its interface. The same name can also carry different codes: getColpResponse is 179 here
// but 176 in IImsRadioResponse.
#define HX_VCVX_2_0_IRADIORESPONSE(X, ns) \
  X(ns, 136, setTrmResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 137, getATRResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 138, setSimPowerResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 139, setModemPowerResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 140, hangupAllResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 141, setCallIndicationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 142, emergencyDialResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 143, setEccServiceCategoryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 144, setEccListResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 145, vtDialResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 146, voiceAcceptResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 147, replaceVtCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 148, setNetworkSelectionModeManualWithActResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 149, getAvailableNetworksWithActResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::OperatorInfoWithAct>)) \
  X(ns, 150, cancelAvailableNetworksResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 151, currentStatusResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 152, eccPreferredRatResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 153, getSmsParametersResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::v20::SmsParams)) \
  X(ns, 154, setSmsParametersResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 155, getSmsMemStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::v20::SmsMemStatus)) \
  X(ns, 156, setEtwsResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 157, removeCbMsgResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 158, setGsmBroadcastLangsResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 159, getGsmBroadcastLangsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 160, getGsmBroadcastActivationRsp, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 161, sendEmbmsAtCommandResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 162, setupDataCallResponseEx, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::v20::CvxSetupDataCallResult)) \
  X(ns, 163, getDataCallListResponseEx, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::CvxSetupDataCallResult>)) \
  X(ns, 164, setApcModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 165, getApcInfoResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 166, triggerModeSwitchByEccResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 167, getSmsRuimMemoryStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::v20::SmsMemStatus)) \
  X(ns, 168, setFdModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 169, setResumeRegistrationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 170, storeModemTypeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 171, reloadModemTypeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 172, handleStkCallSetupRequestFromSimWithResCodeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 173, getFemtocellListResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 174, abortFemtocellListResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 175, selectFemtocellResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 176, queryFemtoCellSystemSelectionModeResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 177, setFemtoCellSystemSelectionModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 178, setClipResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 179, getColpResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, int32_t, int32_t)) \
  X(ns, 180, getColrResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 181, sendCnapResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, int32_t, int32_t)) \
  X(ns, 182, setColpResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 183, setColrResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 184, queryCallForwardInTimeSlotStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::CallForwardInfoEx>)) \
  X(ns, 185, setCallForwardInTimeSlotResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 186, runGbaAuthenticationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 187, queryPhbStorageInfoResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 188, writePhbEntryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 189, readPhbEntryResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::PhbEntryStructure>)) \
  X(ns, 190, queryUPBCapabilityResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 191, editUPBEntryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 192, deleteUPBEntryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 193, readUPBGasListResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 194, readUPBGrpEntryResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 195, writeUPBGrpEntryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 196, getPhoneBookStringsLengthResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 197, getPhoneBookMemStorageResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::v20::PhbMemStorageResponse)) \
  X(ns, 198, setPhoneBookMemStorageResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 199, readPhoneBookEntryExtResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::PhbEntryExt>)) \
  X(ns, 200, writePhoneBookEntryExtResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 201, queryUPBAvailableResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 202, readUPBEmailEntryResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 203, readUPBSneEntryResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 204, readUPBAnrEntryResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::PhbEntryStructure>)) \
  X(ns, 205, readUPBAasListResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 206, queryNetworkLockResponse, ONEWAY, 8, (::hx::r10::RadioResponseInfo, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 207, setNetworkLockResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 208, resetRadioResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 209, syncDataSettingsToMdResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 210, resetMdDataRetryCountResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 211, setRemoveRestrictEutranModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 212, setLteAccessStratumReportResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 213, setLteUplinkDataTransferResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 214, setRxTestConfigResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 215, getRxTestResultResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 216, getPOLCapabilityResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 217, getCurrentPOLListResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 218, setPOLEntryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 219, setRoamingEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 220, getRoamingEnableResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 221, vsimNotificationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::v20::VsimEvent)) \
  X(ns, 222, vsimOperationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 223, setWifiEnabledResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 224, setWifiAssociatedResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 225, setWifiSignalLevelResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 226, setWifiIpAddressResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 227, setLocationInfoResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 228, setEmergencyAddressIdResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 229, setNattKeepAliveStatusResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 230, setE911StateResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 231, setServiceStateToModemResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 232, sendRequestRawResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 233, sendRequestStringsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>))
