// IRadio methods declared by android.hardware.radio@1.0, codes 1-130.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

// Lists IRadio's radio 1.0 methods as rows of X(ns, code, name, kind, arity, (argument types)),
// codes 1 to 130 in order without gaps. Only setResponseFunctions at code 1 is TWOWAY; all other
// rows are ONEWAY. Arity gives the number of types in the parentheses, e.g. 6 for setupDataCall
// and 0 with () for responseAcknowledgement. ns is passed through to X unchanged, and the hx::r10
// argument types must be declared wherever X expands these rows.
#define HX_RADIO_1_0_IRADIO(X, ns) \
  X(ns, 1, setResponseFunctions, TWOWAY, 2, (::android::sp<::hx::r10::IRadioResponse>, ::android::sp<::hx::r10::IRadioIndication>)) \
  X(ns, 2, getIccCardStatus, ONEWAY, 1, (int32_t)) \
  X(ns, 3, supplyIccPinForApp, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 4, supplyIccPukForApp, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 5, supplyIccPin2ForApp, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 6, supplyIccPuk2ForApp, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 7, changeIccPinForApp, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 8, changeIccPin2ForApp, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 9, supplyNetworkDepersonalization, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 10, getCurrentCalls, ONEWAY, 1, (int32_t)) \
  X(ns, 11, dial, ONEWAY, 2, (int32_t, ::hx::r10::Dial)) \
  X(ns, 12, getImsiForApp, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 13, hangup, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 14, hangupWaitingOrBackground, ONEWAY, 1, (int32_t)) \
  X(ns, 15, hangupForegroundResumeBackground, ONEWAY, 1, (int32_t)) \
  X(ns, 16, switchWaitingOrHoldingAndActive, ONEWAY, 1, (int32_t)) \
  X(ns, 17, conference, ONEWAY, 1, (int32_t)) \
  X(ns, 18, rejectCall, ONEWAY, 1, (int32_t)) \
  X(ns, 19, getLastCallFailCause, ONEWAY, 1, (int32_t)) \
  X(ns, 20, getSignalStrength, ONEWAY, 1, (int32_t)) \
  X(ns, 21, getVoiceRegistrationState, ONEWAY, 1, (int32_t)) \
  X(ns, 22, getDataRegistrationState, ONEWAY, 1, (int32_t)) \
  X(ns, 23, getOperator, ONEWAY, 1, (int32_t)) \
  X(ns, 24, setRadioPower, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 25, sendDtmf, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 26, sendSms, ONEWAY, 2, (int32_t, ::hx::r10::GsmSmsMessage)) \
  X(ns, 27, sendSMSExpectMore, ONEWAY, 2, (int32_t, ::hx::r10::GsmSmsMessage)) \
  X(ns, 28, setupDataCall, ONEWAY, 6, (int32_t, ::hx::r10::RadioTechnology, ::hx::r10::DataProfileInfo, bool, bool, bool)) \
  X(ns, 29, iccIOForApp, ONEWAY, 2, (int32_t, ::hx::r10::IccIo)) \
  X(ns, 30, sendUssd, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 31, cancelPendingUssd, ONEWAY, 1, (int32_t)) \
  X(ns, 32, getClir, ONEWAY, 1, (int32_t)) \
  X(ns, 33, setClir, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 34, getCallForwardStatus, ONEWAY, 2, (int32_t, ::hx::r10::CallForwardInfo)) \
  X(ns, 35, setCallForward, ONEWAY, 2, (int32_t, ::hx::r10::CallForwardInfo)) \
  X(ns, 36, getCallWaiting, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 37, setCallWaiting, ONEWAY, 3, (int32_t, bool, int32_t)) \
  X(ns, 38, acknowledgeLastIncomingGsmSms, ONEWAY, 3, (int32_t, bool, ::hx::r10::SmsAcknowledgeFailCause)) \
  X(ns, 39, acceptCall, ONEWAY, 1, (int32_t)) \
  X(ns, 40, deactivateDataCall, ONEWAY, 3, (int32_t, int32_t, bool)) \
  X(ns, 41, getFacilityLockForApp, ONEWAY, 5, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, int32_t, ::android::hardware::hidl_string)) \
  X(ns, 42, setFacilityLockForApp, ONEWAY, 6, (int32_t, ::android::hardware::hidl_string, bool, ::android::hardware::hidl_string, int32_t, ::android::hardware::hidl_string)) \
  X(ns, 43, setBarringPassword, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 44, getNetworkSelectionMode, ONEWAY, 1, (int32_t)) \
  X(ns, 45, setNetworkSelectionModeAutomatic, ONEWAY, 1, (int32_t)) \
  X(ns, 46, setNetworkSelectionModeManual, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 47, getAvailableNetworks, ONEWAY, 1, (int32_t)) \
  X(ns, 48, startDtmf, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 49, stopDtmf, ONEWAY, 1, (int32_t)) \
  X(ns, 50, getBasebandVersion, ONEWAY, 1, (int32_t)) \
  X(ns, 51, separateConnection, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 52, setMute, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 53, getMute, ONEWAY, 1, (int32_t)) \
  X(ns, 54, getClip, ONEWAY, 1, (int32_t)) \
  X(ns, 55, getDataCallList, ONEWAY, 1, (int32_t)) \
  X(ns, 56, setSuppServiceNotifications, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 57, writeSmsToSim, ONEWAY, 2, (int32_t, ::hx::r10::SmsWriteArgs)) \
  X(ns, 58, deleteSmsOnSim, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 59, setBandMode, ONEWAY, 2, (int32_t, ::hx::r10::RadioBandMode)) \
  X(ns, 60, getAvailableBandModes, ONEWAY, 1, (int32_t)) \
  X(ns, 61, sendEnvelope, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 62, sendTerminalResponseToSim, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 63, handleStkCallSetupRequestFromSim, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 64, explicitCallTransfer, ONEWAY, 1, (int32_t)) \
  X(ns, 65, setPreferredNetworkType, ONEWAY, 2, (int32_t, ::hx::r10::PreferredNetworkType)) \
  X(ns, 66, getPreferredNetworkType, ONEWAY, 1, (int32_t)) \
  X(ns, 67, getNeighboringCids, ONEWAY, 1, (int32_t)) \
  X(ns, 68, setLocationUpdates, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 69, setCdmaSubscriptionSource, ONEWAY, 2, (int32_t, ::hx::r10::CdmaSubscriptionSource)) \
  X(ns, 70, setCdmaRoamingPreference, ONEWAY, 2, (int32_t, ::hx::r10::CdmaRoamingType)) \
  X(ns, 71, getCdmaRoamingPreference, ONEWAY, 1, (int32_t)) \
  X(ns, 72, setTTYMode, ONEWAY, 2, (int32_t, ::hx::r10::TtyMode)) \
  X(ns, 73, getTTYMode, ONEWAY, 1, (int32_t)) \
  X(ns, 74, setPreferredVoicePrivacy, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 75, getPreferredVoicePrivacy, ONEWAY, 1, (int32_t)) \
  X(ns, 76, sendCDMAFeatureCode, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 77, sendBurstDtmf, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, int32_t, int32_t)) \
  X(ns, 78, sendCdmaSms, ONEWAY, 2, (int32_t, ::hx::r10::CdmaSmsMessage)) \
  X(ns, 79, acknowledgeLastIncomingCdmaSms, ONEWAY, 2, (int32_t, ::hx::r10::CdmaSmsAck)) \
  X(ns, 80, getGsmBroadcastConfig, ONEWAY, 1, (int32_t)) \
  X(ns, 81, setGsmBroadcastConfig, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<::hx::r10::GsmBroadcastSmsConfigInfo>)) \
  X(ns, 82, setGsmBroadcastActivation, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 83, getCdmaBroadcastConfig, ONEWAY, 1, (int32_t)) \
  X(ns, 84, setCdmaBroadcastConfig, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<::hx::r10::CdmaBroadcastSmsConfigInfo>)) \
  X(ns, 85, setCdmaBroadcastActivation, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 86, getCDMASubscription, ONEWAY, 1, (int32_t)) \
  X(ns, 87, writeSmsToRuim, ONEWAY, 2, (int32_t, ::hx::r10::CdmaSmsWriteArgs)) \
  X(ns, 88, deleteSmsOnRuim, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 89, getDeviceIdentity, ONEWAY, 1, (int32_t)) \
  X(ns, 90, exitEmergencyCallbackMode, ONEWAY, 1, (int32_t)) \
  X(ns, 91, getSmscAddress, ONEWAY, 1, (int32_t)) \
  X(ns, 92, setSmscAddress, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 93, reportSmsMemoryStatus, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 94, reportStkServiceIsRunning, ONEWAY, 1, (int32_t)) \
  X(ns, 95, getCdmaSubscriptionSource, ONEWAY, 1, (int32_t)) \
  X(ns, 96, requestIsimAuthentication, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 97, acknowledgeIncomingGsmSmsWithPdu, ONEWAY, 3, (int32_t, bool, ::android::hardware::hidl_string)) \
  X(ns, 98, sendEnvelopeWithStatus, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 99, getVoiceRadioTechnology, ONEWAY, 1, (int32_t)) \
  X(ns, 100, getCellInfoList, ONEWAY, 1, (int32_t)) \
  X(ns, 101, setCellInfoListRate, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 102, setInitialAttachApn, ONEWAY, 4, (int32_t, ::hx::r10::DataProfileInfo, bool, bool)) \
  X(ns, 103, getImsRegistrationState, ONEWAY, 1, (int32_t)) \
  X(ns, 104, sendImsSms, ONEWAY, 2, (int32_t, ::hx::r10::ImsSmsMessage)) \
  X(ns, 105, iccTransmitApduBasicChannel, ONEWAY, 2, (int32_t, ::hx::r10::SimApdu)) \
  X(ns, 106, iccOpenLogicalChannel, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 107, iccCloseLogicalChannel, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 108, iccTransmitApduLogicalChannel, ONEWAY, 2, (int32_t, ::hx::r10::SimApdu)) \
  X(ns, 109, nvReadItem, ONEWAY, 2, (int32_t, ::hx::r10::NvItem)) \
  X(ns, 110, nvWriteItem, ONEWAY, 2, (int32_t, ::hx::r10::NvWriteItem)) \
  X(ns, 111, nvWriteCdmaPrl, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 112, nvResetConfig, ONEWAY, 2, (int32_t, ::hx::r10::ResetNvType)) \
  X(ns, 113, setUiccSubscription, ONEWAY, 2, (int32_t, ::hx::r10::SelectUiccSub)) \
  X(ns, 114, setDataAllowed, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 115, getHardwareConfig, ONEWAY, 1, (int32_t)) \
  X(ns, 116, requestIccSimAuthentication, ONEWAY, 4, (int32_t, int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 117, setDataProfile, ONEWAY, 3, (int32_t, ::android::hardware::hidl_vec<::hx::r10::DataProfileInfo>, bool)) \
  X(ns, 118, requestShutdown, ONEWAY, 1, (int32_t)) \
  X(ns, 119, getRadioCapability, ONEWAY, 1, (int32_t)) \
  X(ns, 120, setRadioCapability, ONEWAY, 2, (int32_t, ::hx::r10::RadioCapability)) \
  X(ns, 121, startLceService, ONEWAY, 3, (int32_t, int32_t, bool)) \
  X(ns, 122, stopLceService, ONEWAY, 1, (int32_t)) \
  X(ns, 123, pullLceData, ONEWAY, 1, (int32_t)) \
  X(ns, 124, getModemActivityInfo, ONEWAY, 1, (int32_t)) \
  X(ns, 125, setAllowedCarriers, ONEWAY, 3, (int32_t, bool, ::hx::r10::CarrierRestrictions)) \
  X(ns, 126, getAllowedCarriers, ONEWAY, 1, (int32_t)) \
  X(ns, 127, sendDeviceState, ONEWAY, 3, (int32_t, ::hx::r10::DeviceStateType, bool)) \
  X(ns, 128, setIndicationFilter, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 129, setSimCardPower, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 130, responseAcknowledgement, ONEWAY, 0, ())
