// A radio HAL and its client in one program: the HAL implements IRadio and registers it,
// the client looks it up, hands over its response objects and sends
// setupXcapUserAgentString, and the HAL answers through the client's IMS response object.
//
//   example_radio_hal_and_client
//
// Each interface class declares every method of its version chain (IRadio 279,
// IRadioResponse 236, IImsRadioResponse 184, IRadioIndication 117) pure virtual. The
// method tables of <chains_2_9.h>, which IRadio.h includes, list them:
// HX_CHAIN_IRADIO_2_9(X), HX_CHAIN_IRADIORESPONSE_2_9(X), HX_CHAIN_IIMSRADIORESPONSE_2_9(X)
// and HX_CHAIN_IRADIOINDICATION_2_9(X) call X(ns, code, name, kind, arity, (types)) once per
// method, in code order; HX_RETURN (the return type, Return<void> for every method) and
// HX_PARAMS(arity, types) (the parameters a1, a2, ...) of <hx/rows.h> spell a row's
// signature. So one macro gives each interface a base class that implements every method
// by doing nothing, and an implementation overrides only the methods it handles.
//
// In one plain program getService gives the registered implementation object itself, and
// every call is a plain virtual call on the caller's thread.
#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <cstdio>
#include <string>

using namespace vendor::corvexa::hardware::radio;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Void;
namespace r10 = android::hardware::radio::V1_0;

// Base classes that answer every method by doing nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define DO_NOTHING(ns, code, name, kind, arity, types) \
    HX_RETURN name(HX_PARAMS(arity, types)) override { return Void(); }
struct RadioBase : V2_9::IRadio { HX_CHAIN_IRADIO_2_9(DO_NOTHING) };
struct RadioResponseBase : V2_9::IRadioResponse { HX_CHAIN_IRADIORESPONSE_2_9(DO_NOTHING) };
struct ImsRadioResponseBase : V2_9::IImsRadioResponse { HX_CHAIN_IIMSRADIORESPONSE_2_9(DO_NOTHING) };
struct RadioIndicationBase : V2_9::IRadioIndication { HX_CHAIN_IRADIOINDICATION_2_9(DO_NOTHING) };
#undef DO_NOTHING
#pragma GCC diagnostic pop

// radio HAL: keeps the client's IMS response object and answers the request through it.
struct Radio : RadioBase {
    Return<void> setResponseFunctionsIms(const sp<V2_0::IImsRadioResponse>& received,
                                         const sp<V2_0::IImsRadioIndication>&) override {
        ims = V2_9::IImsRadioResponse::castFrom(received).withDefault(nullptr);  // widened to 2.9
        return Void();
    }
    Return<void> setupXcapUserAgentString(int32_t serial, const hidl_string& userAgent) override {
        std::printf("HAL: setupXcapUserAgentString(%d, \"%s\")\n", serial, userAgent.c_str());
        r10::RadioResponseInfo info{r10::RadioResponseType(0), serial, r10::RadioError(0)};  // solicited, no error
        if (ims != nullptr) ims->setupXcapUserAgentStringResponse(info);  // one-way, code 184
        return Void();
    }
    sp<V2_9::IImsRadioResponse> ims;
};

// client: the response objects it hands to the HAL.
struct Response : RadioResponseBase {};
struct Indication : RadioIndicationBase {};
struct ImsResponse : ImsRadioResponseBase {
    Return<void> setupXcapUserAgentStringResponse(const r10::RadioResponseInfo& info) override {
        std::printf("client: setupXcapUserAgentStringResponse(serial %d, error %d)\n", info.serial,
                    int(info.error));
        answered = info.serial;
        return Void();
    }
    int answered = -1;
};

int main() {
    // radio HAL
    android::sp<Radio> hal = new Radio;
    hal->registerAsService("slot1");          // the runtime serves it through a BnHwRadio

    // client
    const int serial = 7;
    sp<Indication> myIndication = new Indication;
    sp<ImsResponse> imsResponse = new ImsResponse;
    android::sp<V2_9::IRadio> radio = V2_9::IRadio::getService("slot1");
    if (radio == nullptr) {
        std::fprintf(stderr, "no IRadio \"slot1\"\n");
        return 1;
    }
    radio->setResponseFunctions(new Response, myIndication);     // two-way
    radio->setResponseFunctionsIms(imsResponse, nullptr);         // two-way
    radio->setupXcapUserAgentString(serial, "XCAP-client/2.9");  // one-way

    std::printf("getService gave %s\n", radio == hal ? "the implementation itself" : "another object");
    return imsResponse->answered == serial ? 0 : 1;
}
