// IRadioResponse methods declared by android.hardware.radio@1.0, codes 1-129.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_RADIO_1_0_IRADIORESPONSE(X, ns) \
  X(ns, 1, getIccCardStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::CardStatus)) \
  X(ns, 2, supplyIccPinForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 3, supplyIccPukForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 4, supplyIccPin2ForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 5, supplyIccPuk2ForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 6, changeIccPinForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 7, changeIccPin2ForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 8, supplyNetworkDepersonalizationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 9, getCurrentCallsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::Call>)) \
  X(ns, 10, dialResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 11, getIMSIForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 12, hangupConnectionResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 13, hangupWaitingOrBackgroundResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 14, hangupForegroundResumeBackgroundResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 15, switchWaitingOrHoldingAndActiveResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 16, conferenceResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 17, rejectCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 18, getLastCallFailCauseResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::LastCallFailCauseInfo)) \
  X(ns, 19, getSignalStrengthResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::SignalStrength)) \
  X(ns, 20, getVoiceRegistrationStateResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::VoiceRegStateResult)) \
  X(ns, 21, getDataRegistrationStateResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::DataRegStateResult)) \
  X(ns, 22, getOperatorResponse, ONEWAY, 4, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 23, setRadioPowerResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 24, sendDtmfResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 25, sendSmsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::SendSmsResult)) \
  X(ns, 26, sendSMSExpectMoreResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::SendSmsResult)) \
  X(ns, 27, setupDataCallResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::SetupDataCallResult)) \
  X(ns, 28, iccIOForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::IccIoResult)) \
  X(ns, 29, sendUssdResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 30, cancelPendingUssdResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 31, getClirResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, int32_t, int32_t)) \
  X(ns, 32, setClirResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 33, getCallForwardStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::CallForwardInfo>)) \
  X(ns, 34, setCallForwardResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 35, getCallWaitingResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, bool, int32_t)) \
  X(ns, 36, setCallWaitingResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 37, acknowledgeLastIncomingGsmSmsResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 38, acceptCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 39, deactivateDataCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 40, getFacilityLockForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 41, setFacilityLockForAppResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 42, setBarringPasswordResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 43, getNetworkSelectionModeResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, bool)) \
  X(ns, 44, setNetworkSelectionModeAutomaticResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 45, setNetworkSelectionModeManualResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 46, getAvailableNetworksResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::OperatorInfo>)) \
  X(ns, 47, startDtmfResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 48, stopDtmfResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 49, getBasebandVersionResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 50, separateConnectionResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 51, setMuteResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 52, getMuteResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, bool)) \
  X(ns, 53, getClipResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::ClipStatus)) \
  X(ns, 54, getDataCallListResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::SetupDataCallResult>)) \
  X(ns, 55, setSuppServiceNotificationsResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 56, writeSmsToSimResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 57, deleteSmsOnSimResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 58, setBandModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 59, getAvailableBandModesResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::RadioBandMode>)) \
  X(ns, 60, sendEnvelopeResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 61, sendTerminalResponseToSimResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 62, handleStkCallSetupRequestFromSimResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 63, explicitCallTransferResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 64, setPreferredNetworkTypeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 65, getPreferredNetworkTypeResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::PreferredNetworkType)) \
  X(ns, 66, getNeighboringCidsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::NeighboringCell>)) \
  X(ns, 67, setLocationUpdatesResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 68, setCdmaSubscriptionSourceResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 69, setCdmaRoamingPreferenceResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 70, getCdmaRoamingPreferenceResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::CdmaRoamingType)) \
  X(ns, 71, setTTYModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 72, getTTYModeResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::TtyMode)) \
  X(ns, 73, setPreferredVoicePrivacyResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 74, getPreferredVoicePrivacyResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, bool)) \
  X(ns, 75, sendCDMAFeatureCodeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 76, sendBurstDtmfResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 77, sendCdmaSmsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::SendSmsResult)) \
  X(ns, 78, acknowledgeLastIncomingCdmaSmsResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 79, getGsmBroadcastConfigResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::GsmBroadcastSmsConfigInfo>)) \
  X(ns, 80, setGsmBroadcastConfigResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 81, setGsmBroadcastActivationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 82, getCdmaBroadcastConfigResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::CdmaBroadcastSmsConfigInfo>)) \
  X(ns, 83, setCdmaBroadcastConfigResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 84, setCdmaBroadcastActivationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 85, getCDMASubscriptionResponse, ONEWAY, 6, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 86, writeSmsToRuimResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, uint32_t)) \
  X(ns, 87, deleteSmsOnRuimResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 88, getDeviceIdentityResponse, ONEWAY, 5, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 89, exitEmergencyCallbackModeResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 90, getSmscAddressResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 91, setSmscAddressResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 92, reportSmsMemoryStatusResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 93, reportStkServiceIsRunningResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 94, getCdmaSubscriptionSourceResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::CdmaSubscriptionSource)) \
  X(ns, 95, requestIsimAuthenticationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 96, acknowledgeIncomingGsmSmsWithPduResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 97, sendEnvelopeWithStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::IccIoResult)) \
  X(ns, 98, getVoiceRadioTechnologyResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::RadioTechnology)) \
  X(ns, 99, getCellInfoListResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::CellInfo>)) \
  X(ns, 100, setCellInfoListRateResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 101, setInitialAttachApnResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 102, getImsRegistrationStateResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, bool, ::hx::r10::RadioTechnologyFamily)) \
  X(ns, 103, sendImsSmsResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::SendSmsResult)) \
  X(ns, 104, iccTransmitApduBasicChannelResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::IccIoResult)) \
  X(ns, 105, iccOpenLogicalChannelResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, int32_t, ::android::hardware::hidl_vec<int8_t>)) \
  X(ns, 106, iccCloseLogicalChannelResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 107, iccTransmitApduLogicalChannelResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::IccIoResult)) \
  X(ns, 108, nvReadItemResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string)) \
  X(ns, 109, nvWriteItemResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 110, nvWriteCdmaPrlResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 111, nvResetConfigResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 112, setUiccSubscriptionResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 113, setDataAllowedResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 114, getHardwareConfigResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::r10::HardwareConfig>)) \
  X(ns, 115, requestIccSimAuthenticationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::IccIoResult)) \
  X(ns, 116, setDataProfileResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 117, requestShutdownResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 118, getRadioCapabilityResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::RadioCapability)) \
  X(ns, 119, setRadioCapabilityResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::RadioCapability)) \
  X(ns, 120, startLceServiceResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::LceStatusInfo)) \
  X(ns, 121, stopLceServiceResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::LceStatusInfo)) \
  X(ns, 122, pullLceDataResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::LceDataInfo)) \
  X(ns, 123, getModemActivityInfoResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::hx::r10::ActivityStatsInfo)) \
  X(ns, 124, setAllowedCarriersResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 125, getAllowedCarriersResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, bool, ::hx::r10::CarrierRestrictions)) \
  X(ns, 126, sendDeviceStateResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 127, setIndicationFilterResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 128, setSimCardPowerResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 129, acknowledgeRequest, ONEWAY, 1, (int32_t))
