// IImsRadioResponse methods declared by vendor.corvexa.hardware.radio@2.0, codes 136-183.
// One row per line, in code order: X(ns, code, name, kind, arity, (argument types)); see ../chains.h.
#pragma once

// Expands the caller's X once for each of 48 IImsRadioResponse methods, codes 136 through 183 in
// order with no gaps, and passes ns through unchanged so one table can feed several expansions.
// Every row is ONEWAY and takes ::hx::r10::RadioResponseInfo as its first argument. Arity always
// equals the number of types in the trailing tuple; for example, getColpResponse has arity 3 for
// (RadioResponseInfo, int32_t, int32_t). Each tuple is parenthesized so that its commas reach X as
// a single macro argument. Rows are joined with no separator, so X must expand to something that
// can repeat in sequence.
#define HX_VCVX_2_0_IIMSRADIORESPONSE(X, ns) \
  X(ns, 136, hangupAllResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 137, setCallIndicationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 138, emergencyDialResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 139, setEccServiceCategoryResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 140, videoCallAcceptResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 141, imsEctCommandResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 142, holdCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 143, resumeCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 144, imsDeregNotificationResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 145, setImsEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 146, setVolteEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 147, setWfcEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 148, setVilteEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 149, setViWifiEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 150, setImsVoiceEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 151, setImsVideoEnableResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 152, setImscfgResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 153, getProvisionValueResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 154, setProvisionValueResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 155, addImsConferenceCallMemberResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 156, removeImsConferenceCallMemberResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 157, setWfcProfileResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 158, conferenceDialResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 159, vtDialResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 160, vtDialWithSipUriResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 161, dialWithSipUriResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 162, voiceAcceptResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 163, replaceVtCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 164, sendUssiResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 165, cancelUssiResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 166, forceReleaseCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 167, imsBearerActivationDoneResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 168, imsBearerDeactivationDoneResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 169, setImsCallStatusResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 170, updateImsRegistrationStatusResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 171, setImsRtpReportResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 172, pullCallResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 173, setImsRegistrationReportResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 174, setVoiceDomainPreferenceResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 175, setClipResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 176, getColpResponse, ONEWAY, 3, (::hx::r10::RadioResponseInfo, int32_t, int32_t)) \
  X(ns, 177, getColrResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, int32_t)) \
  X(ns, 178, setColpResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 179, setColrResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 180, queryCallForwardInTimeSlotStatusResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::hx::v20::CallForwardInfoEx>)) \
  X(ns, 181, setCallForwardInTimeSlotResponse, ONEWAY, 1, (::hx::r10::RadioResponseInfo)) \
  X(ns, 182, runGbaAuthenticationResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_vec<::android::hardware::hidl_string>)) \
  X(ns, 183, setModemImsCfgResponse, ONEWAY, 2, (::hx::r10::RadioResponseInfo, ::android::hardware::hidl_string))
