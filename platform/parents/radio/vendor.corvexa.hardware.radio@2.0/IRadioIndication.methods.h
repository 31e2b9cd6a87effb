// IRadioIndication methods declared by vendor.corvexa.hardware.radio@2.0, codes 49-112.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

// Expands the caller's X once for each of 64 IRadioIndication methods, codes 49 through 112 in
// order with no gaps, and passes ns through unchanged. Every row is ONEWAY and starts with
// ::hx::r10::RadioIndicationType. Arity is 1 when that type is the only argument, as for
// onSimPlugIn at 89. It is 2 when one payload follows, which may be a hidl_vec, a hidl_string, an
// int32_t or a ::hx::v20 struct. Each type tuple is parenthesized so that the comma between its
// two types reaches X inside one macro argument. The final row has no line continuation, and that
// ends the macro.
#define HX_VCVX_2_0_IRADIOINDICATION(X, ns) \
  X(ns, 49, incomingCallIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::IncomingCallNotification)) \
  X(ns, 50, cipherIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::CipherNotification)) \
  X(ns, 51, crssIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::CrssNotification)) \
  X(ns, 52, vtStatusInfoIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 53, speechCodecInfoIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 54, cdmaCallAccepted, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 55, onVirtualSimOn, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 56, onVirtualSimOff, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 57, onImeiLock, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 58, onImsiRefreshDone, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 59, newEtwsInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::EtwsNotification)) \
  X(ns, 60, meSmsStorageFullInd, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 61, smsReadyInd, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 62, dataCallListChangedEx, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::hx::v20::CvxSetupDataCallResult>)) \
  X(ns, 63, responseCsNetworkStateChangeInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 64, eMBMSAtInfoIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string)) \
  X(ns, 65, eMBMSSessionStatusIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 66, responsePsNetworkStateChangeInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 67, responseInvalidSimInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 68, responseNetworkEventInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 69, responseModulationInfoInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 70, dataAllowedNotification, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 71, onPseudoCellInfoInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 72, plmnChangedIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 73, registrationSuspendedIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 74, gmssRatChangedIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 75, worldModeChangedIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 76, resetAttachApnInd, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 77, mdChangedApnInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 78, esnMeidChangeInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string)) \
  X(ns, 79, responseFemtocellInfo, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 80, phbReadyNotification, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 81, bipProactiveCommand, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_string)) \
  X(ns, 82, triggerOtaSP, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 83, onStkMenuReset, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 84, onMdDataRetryCountReset, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 85, onRemoveRestrictEutran, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 86, onPcoStatus, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 87, onLteAccessStratumStateChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 88, onSimPlugIn, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 89, onSimPlugOut, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 90, onSimMissing, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 91, onSimRecovery, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 92, onSimTrayPlugIn, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 93, onSimCommonSlotNoChanged, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 94, onSimMeLockEvent, ONEWAY, 1, (::hx::r10::RadioIndicationType)) \
  X(ns, 95, networkInfoInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 96, cfuStatusNotify, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::CfuStatusNotification)) \
  X(ns, 97, pcoDataAfterAttached, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::PcoDataAttachedInfo)) \
  X(ns, 98, confSRVCC, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 99, onVsimEventIndication, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::VsimOperationEvent)) \
  X(ns, 100, volteLteConnectionStatus, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 101, dedicatedBearerActivationInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::DedicateDataCall)) \
  X(ns, 102, dedicatedBearerModificationInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::hx::v20::DedicateDataCall)) \
  X(ns, 103, dedicatedBearerDeactivationInd, ONEWAY, 2, (::hx::r10::RadioIndicationType, int32_t)) \
  X(ns, 104, onWifiMonitoringThreshouldChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 105, onWifiPdnActivate, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 106, onWfcPdnError, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 107, onPdnHandover, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 108, onWifiRoveout, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 109, onLocationRequest, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 110, onWfcPdnStateChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<int32_t>)) \
  X(ns, 111, onNattKeepAliveChanged, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 112, oemHookRaw, ONEWAY, 2, (::hx::r10::RadioIndicationType, ::android::hardware::hidl_vec<uint8_t>))
