// IRadioIndication methods declared by android.hardware.radio@1.0, codes 1-45.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

#define HX_RADIO_1_0_IRADIOINDICATION(X, ns) \
  X(ns, 1, radioStateChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::RadioState)) \
  X(ns, 2, callStateChanged, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 3, networkStateChanged, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 4, newSms, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 5, newSmsStatusReport, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 6, newSmsOnSim, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 7, onUssd, ONEWAY, 3, (::hx::r10::RadioIndicationType, ::hx::r10::UssdModeType, ::android::hardware::hidl_string)) \
  X(ns, 8, nitzTimeReceived, ONEWAY, 3, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string, uint64_t)) \
  X(ns, 9, currentSignalStrength, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::SignalStrength)) \
  X(ns, 10, dataCallListChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::hx::r10::SetupDataCallResult>)) \
  X(ns, 11, suppSvcNotify, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::SuppSvcNotification)) \
  X(ns, 12, stkSessionEnd, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 13, stkProactiveCommand, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string)) \
  X(ns, 14, stkEventNotify, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string)) \
  X(ns, 15, stkCallSetup, ONEWAY, 2, (::hx::r10::RadioIndicationType, int64_t)) \
  X(ns, 16, simSmsStorageFull, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 17, simRefresh, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::SimRefreshResult)) \
  X(ns, 18, callRing, ONEWAY, 3, (::hx::r10::RadioIndicationType, bool, ::hx::r10::CdmaSignalInfoRecord)) \
  X(ns, 19, simStatusChanged, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 20, cdmaNewSms, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::CdmaSmsMessage)) \
  X(ns, 21, newBroadcastSms, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<uint8_t>)) \
  X(ns, 22, cdmaRuimSmsStorageFull, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 23, restrictedStateChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::PhoneRestrictedState)) \
  X(ns, 24, enterEmergencyCallbackMode, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 25, cdmaCallWaiting, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::CdmaCallWaiting)) \
  X(ns, 26, cdmaOtaProvisionStatus, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::CdmaOtaProvisionStatus)) \
  X(ns, 27, cdmaInfoRec, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::CdmaInformationRecords)) \
  X(ns, 28, indicateRingbackTone, ONEWAY, 2, (::hx::r10::RadioIndicationType, bool)) \
  X(ns, 29, resendIncallMute, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 30, cdmaSubscriptionSourceChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::CdmaSubscriptionSource)) \
  X(ns, 31, cdmaPrlChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 32, exitEmergencyCallbackMode, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 33, rilConnected, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 34, voiceRadioTechChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::RadioTechnology)) \
  X(ns, 35, cellInfoList, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::hx::r10::CellInfo>)) \
  X(ns, 36, imsNetworkStateChanged, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 37, subscriptionStatusChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, bool)) \
  X(ns, 38, srvccStateNotify, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::SrvccState)) \
  X(ns, 39, hardwareConfigChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::hx::r10::HardwareConfig>)) \
  X(ns, 40, radioCapabilityIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::RadioCapability)) \
  X(ns, 41, onSupplementaryServiceIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::StkCcUnsolSsResult)) \
  X(ns, 42, stkCallControlAlphaNotify, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string)) \
  X(ns, 43, lceData, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::LceDataInfo)) \
  X(ns, 44, pcoData, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::r10::PcoDataInfo)) \
  X(ns, 45, modemReset, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string))
