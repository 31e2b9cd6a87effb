// IRadio methods declared by vendor.corvexa.hardware.radio@2.0, codes 137-271.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

// Expands the caller's X once for each of 135 IRadio methods, codes 137 through 271 in order with
// no gaps, and passes ns through unchanged. Rows 137 and 138 are TWOWAY and each takes a pair of
// strong pointers to response and indication interfaces. Row 181 is ONEWAY_CB with a pair of Atci
// pointers, and every other row is ONEWAY with int32_t as its first argument. Arity counts the
// tuple's types and runs from 1 up to 12 for setLocationInfo. Request and response codes do not
// line up by any offset: hangupAll is 142 here, but hangupAllResponse is 140 in IRadioResponse and
// 136 in IImsRadioResponse.
#define HX_VCVX_2_0_IRADIO(X, ns) \
  X(ns, 137, setResponseFunctionsCvx, TWOWAY, 2, (::android::sp<::hx::v20::IRadioResponse>, ::android::sp<::hx::v20::IRadioIndication>)) \
  X(ns, 138, setResponseFunctionsIms, TWOWAY, 2, (::android::sp<::hx::v20::IImsRadioResponse>, ::android::sp<::hx::v20::IImsRadioIndication>)) \
  X(ns, 139, setTrm, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 140, getATR, ONEWAY, 1, (int32_t)) \
  X(ns, 141, setSimPower, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 142, hangupAll, ONEWAY, 1, (int32_t)) \
  X(ns, 143, setCallIndication, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 144, emergencyDial, ONEWAY, 2, (int32_t, ::hx::r10::Dial)) \
  X(ns, 145, setEccServiceCategory, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 146, setEccList, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 147, vtDial, ONEWAY, 2, (int32_t, ::hx::r10::Dial)) \
  X(ns, 148, voiceAccept, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 149, replaceVtCall, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 150, currentStatus, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 151, eccPreferredRat, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 152, videoCallAccept, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 153, imsEctCommand, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 154, holdCall, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 155, resumeCall, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 156, imsDeregNotification, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 157, setImsEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 158, setVolteEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 159, setWfcEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 160, setVilteEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 161, setViWifiEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 162, setImsVoiceEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 163, setImsVideoEnable, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 164, setImscfg, ONEWAY, 7, (int32_t, bool, bool, bool, bool, bool, bool)) \
  X(ns, 165, getProvisionValue, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 166, setProvisionValue, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 167, addImsConferenceCallMember, ONEWAY, 4, (int32_t, int32_t, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 168, removeImsConferenceCallMember, ONEWAY, 4, (int32_t, int32_t, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 169, setWfcProfile, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 170, conferenceDial, ONEWAY, 2, (int32_t, ::hx::v20::ConferenceDial)) \
  X(ns, 171, vtDialWithSipUri, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 172, dialWithSipUri, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 173, sendUssi, ONEWAY, 3, (int32_t, int32_t, ::android::hardware::hidl_string)) \
  X(ns, 174, cancelUssi, ONEWAY, 1, (int32_t)) \
  X(ns, 175, forceReleaseCall, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 176, imsBearerActivationDone, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 177, imsBearerDeactivationDone, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 178, setImsRtpReport, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 179, pullCall, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, bool)) \
  X(ns, 180, setImsRegistrationReport, ONEWAY, 1, (int32_t)) \
  X(ns, 181, setResponseFunctionsForAtci, ONEWAY_CB, 2, (::android::sp<::hx::v20::IAtciResponse>, ::android::sp<::hx::v20::IAtciIndication>)) \
  X(ns, 182, sendAtciRequest, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 183, setModemPower, ONEWAY, 2, (int32_t, bool)) \
  X(ns, 184, setNetworkSelectionModeManualWithAct, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 185, getAvailableNetworksWithAct, ONEWAY, 1, (int32_t)) \
  X(ns, 186, cancelAvailableNetworks, ONEWAY, 1, (int32_t)) \
  X(ns, 187, getSmsParameters, ONEWAY, 1, (int32_t)) \
  X(ns, 188, setSmsParameters, ONEWAY, 2, (int32_t, ::hx::v20::SmsParams)) \
  X(ns, 189, getSmsMemStatus, ONEWAY, 1, (int32_t)) \
  X(ns, 190, setEtws, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 191, removeCbMsg, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 192, setGsmBroadcastLangs, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 193, getGsmBroadcastLangs, ONEWAY, 1, (int32_t)) \
  X(ns, 194, getGsmBroadcastActivation, ONEWAY, 1, (int32_t)) \
  X(ns, 195, sendEmbmsAtCommand, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 196, setApcMode, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 197, getApcInfo, ONEWAY, 1, (int32_t)) \
  X(ns, 198, triggerModeSwitchByEcc, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 199, getSmsRuimMemoryStatus, ONEWAY, 1, (int32_t)) \
  X(ns, 200, setFdMode, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 201, setResumeRegistration, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 202, storeModemType, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 203, reloadModemType, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 204, setInitialAttachApnEx, ONEWAY, 5, (int32_t, ::hx::r10::DataProfileInfo, bool, bool, bool)) \
  X(ns, 205, handleStkCallSetupRequestFromSimWithResCode, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 206, getFemtocellList, ONEWAY, 1, (int32_t)) \
  X(ns, 207, abortFemtocellList, ONEWAY, 1, (int32_t)) \
  X(ns, 208, selectFemtocell, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 209, queryFemtoCellSystemSelectionMode, ONEWAY, 1, (int32_t)) \
  X(ns, 210, setFemtoCellSystemSelectionMode, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 211, setBarringPasswordCheckedByNW, ONEWAY, 5, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 212, setClip, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 213, getColp, ONEWAY, 1, (int32_t)) \
  X(ns, 214, getColr, ONEWAY, 1, (int32_t)) \
  X(ns, 215, sendCnap, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 216, setColp, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 217, setColr, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 218, queryCallForwardInTimeSlotStatus, ONEWAY, 2, (int32_t, ::hx::v20::CallForwardInfoEx)) \
  X(ns, 219, setCallForwardInTimeSlot, ONEWAY, 2, (int32_t, ::hx::v20::CallForwardInfoEx)) \
  X(ns, 220, runGbaAuthentication, ONEWAY, 5, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, bool, int32_t)) \
  X(ns, 221, queryPhbStorageInfo, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 222, writePhbEntry, ONEWAY, 2, (int32_t, ::hx::v20::PhbEntryStructure)) \
  X(ns, 223, readPhbEntry, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 224, queryUPBCapability, ONEWAY, 1, (int32_t)) \
  X(ns, 225, editUPBEntry, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 226, deleteUPBEntry, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 227, readUPBGasList, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 228, readUPBGrpEntry, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 229, writeUPBGrpEntry, ONEWAY, 3, (int32_t, int32_t, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 230, getPhoneBookStringsLength, ONEWAY, 1, (int32_t)) \
  X(ns, 231, getPhoneBookMemStorage, ONEWAY, 1, (int32_t)) \
  X(ns, 232, setPhoneBookMemStorage, ONEWAY, 3, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 233, readPhoneBookEntryExt, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 234, writePhoneBookEntryExt, ONEWAY, 2, (int32_t, ::hx::v20::PhbEntryExt)) \
  X(ns, 235, queryUPBAvailable, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 236, readUPBEmailEntry, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 237, readUPBSneEntry, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 238, readUPBAnrEntry, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 239, readUPBAasList, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 240, doGeneralSimAuthentication, ONEWAY, 2, (int32_t, ::hx::v20::SimAuthStructure)) \
  X(ns, 241, queryNetworkLock, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 242, setNetworkLock, ONEWAY, 7, (int32_t, int32_t, int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 243, resetRadio, ONEWAY, 1, (int32_t)) \
  X(ns, 244, syncDataSettingsToMd, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 245, resetMdDataRetryCount, ONEWAY, 2, (int32_t, ::android::hardware::hidl_string)) \
  X(ns, 246, setRemoveRestrictEutranMode, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 247, setLteAccessStratumReport, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 248, setLteUplinkDataTransfer, ONEWAY, 3, (int32_t, int32_t, int32_t)) \
  X(ns, 249, setRxTestConfig, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 250, getRxTestResult, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 251, getPOLCapability, ONEWAY, 1, (int32_t)) \
  X(ns, 252, getCurrentPOLList, ONEWAY, 1, (int32_t)) \
  X(ns, 253, setPOLEntry, ONEWAY, 4, (int32_t, int32_t, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 254, setRoamingEnable, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 255, getRoamingEnable, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 256, setDataProfileEx, ONEWAY, 3, (int32_t, ::android::hardware::hidl_vec<::hx::v20::CvxDataProfileInfo>, bool)) \
  X(ns, 257, sendVsimNotification, ONEWAY, 4, (int32_t, uint32_t, uint32_t, uint32_t)) \
  X(ns, 258, sendVsimOperation, ONEWAY, 6, (int32_t, uint32_t, uint32_t, int32_t, int32_t, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 259, setVoiceDomainPreference, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 260, setModemImsCfg, ONEWAY, 4, (int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 261, setWifiEnabled, ONEWAY, 4, (int32_t, int32_t, ::android::hardware::hidl_string, int32_t)) \
  X(ns, 262, setWifiAssociated, ONEWAY, 6, (int32_t, int32_t, ::android::hardware::hidl_string, int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 263, setWifiSignalLevel, ONEWAY, 4, (int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 264, setWifiIpAddress, ONEWAY, 5, (int32_t, int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 265, setLocationInfo, ONEWAY, 12, (int32_t, int32_t, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string, ::android::hardware::hidl_string)) \
  X(ns, 266, setEmergencyAddressId, ONEWAY, 3, (int32_t, int32_t, ::android::hardware::hidl_string)) \
  X(ns, 267, setE911State, ONEWAY, 2, (int32_t, int32_t)) \
  X(ns, 268, setServiceStateToModem, ONEWAY, 7, (int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)) \
  X(ns, 269, sendRequestRaw, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 270, sendRequestStrings, ONEWAY, 2, (int32_t, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 271, setNattKeepAliveStatus, ONEWAY, 8, (int32_t, int32_t, ::android::hardware::hidl_string, bool, ::android::hardware::hidl_string, int32_t, ::android::hardware::hidl_string, int32_t))
