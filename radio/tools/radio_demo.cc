// radio_demo: the road of one radio request through the radio library.
//
// Across processes of the host's simulated binder, a "radio-hal" process registers its
// IRadio implementation and a "telephony" process looks it up, hands over its response and
// response and indication objects and sends the one-way setupXcapUserAgentString; the HAL
// acknowledges the request, answers it with the IMS response of code 184 and sends an
// indication back. Then the same request inside one process, through the passthrough
// wrappers and their task threads. Each step prints one line; the exit status is 0 only
// when every call arrived where it should.
#include <vendor/corvexa/hardware/radio/2.9/BnHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IImsRadioResponse.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioResponse.h>

#include <hidl/ServiceManagement.h>
#include <hidl/Static.h>
#include <hidl/TaskRunner.h>
#include <hostplatform/testing/Processes.h>
#include <hwbinder/sim.h>

#include <cxxabi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using android::OK;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;
using hostplatform::testing::SimProcess;
namespace details = android::hardware::details;
namespace r10 = android::hardware::radio::V1_0;
namespace V2_0 = vendor::corvexa::hardware::radio::V2_0;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;

// Instance name the HAL registers under on both roads; getService, setTransport and
// registerPassthroughService all use it, so the client finds the HAL's implementation only while
// all of them agree.
const char kInstance[] = "slot1";
// Argument of the request; the check on the HAL's arrival rebuilds the expected details from this
// constant, so the text can change here alone.
const char kUserAgent[] = "XCAP-client/2.9";

// The transaction codes of each interface, from the method tables the proxies and stubs
// are made of, e.g. RadioCodes::setupXcapUserAgentString.
#define DEMO_X_CODE(ns, code, name, kind, arity, types) static constexpr uint32_t name = code;
// DEMO_X_CODE turns each entry of the IRadio 2.9 method chain into a static constexpr named after
// the method and holding its code. Journal records these codes.
struct RadioCodes {
    HX_CHAIN_IRADIO_2_9(DEMO_X_CODE)
};
struct ResponseCodes {
    HX_CHAIN_IRADIORESPONSE_2_9(DEMO_X_CODE)
};
struct ImsResponseCodes {
    HX_CHAIN_IIMSRADIORESPONSE_2_9(DEMO_X_CODE)
};
struct IndicationCodes {
    HX_CHAIN_IRADIOINDICATION_2_9(DEMO_X_CODE)
};
#undef DEMO_X_CODE

// "V2_9::BpHwRadio" for an object of that class: its dynamic type, without the package
// namespace.
template <typename T>
std::string className(const T* object) {
    // A null object yields "null", so expectClass reports an absent stub or proxy by that name
    // instead of dereferencing it.
    if (object == nullptr) return "null";
    // typeid on the dereferenced polymorphic object gives its dynamic type, e.g. the proxy class
    // behind a V2_9::IRadio pointer.
    const char* mangled = typeid(*object).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here by std::free. On failure status is
    // nonzero and the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string s = status == 0 ? name.get() : mangled;
    // Only the first matching prefix is removed, and only at the start:
    // "vendor::corvexa::hardware::radio::V2_9::BpHwRadio" becomes "V2_9::BpHwRadio", the form
    // expectClass compares against.
    for (const char* prefix : {"vendor::corvexa::hardware::radio::", "android::hardware::radio::", "(anonymous namespace)::"})
        if (s.compare(0, std::strlen(prefix), prefix) == 0) return s.substr(std::strlen(prefix));
    return s;
}

// "thread N": threads numbered in the order the demo first meets them; the main thread
// is thread 1. Each road starts the count again (a later thread may reuse an old id).
class ThreadNames {
public:
    // emplace keeps an existing entry, so a known thread keeps its number and a new one gets size
    // + 1. E.g. after restart the caller holds 1, and the next unseen thread gets 2.
    static std::string of(std::thread::id id) {
        std::lock_guard<std::mutex> g(lock());
        auto it = numbers().emplace(id, int(numbers().size()) + 1).first;
        return "thread " + std::to_string(it->second);
    }
    // The map is cleared, then the calling thread is numbered first so that it is thread 1. The
    // clear sits in its own scope because of() locks the same non-recursive mutex again.
    static void restart() {
        {
            std::lock_guard<std::mutex> g(lock());
            numbers().clear();
        }
        of(std::this_thread::get_id());
    }

private:
    // Function-local statics are initialised once, on first use, and that initialisation is
    // thread-safe.
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::map<std::thread::id, int>& numbers() {
        static std::map<std::thread::id, int> n;
        return n;
    }
};

// One call that reached an implementation: which, with what, on which thread.
struct Arrival {
    // Transaction code from the *Codes structs, printed as "code N".
    uint32_t code;
    std::string name;
    // Suffix appended after "arrived"; reportAnswers and the HAL checks compare it as an exact
    // string.
    std::string details;
    // Name of the simulated process that was current when the call arrived; report compares it
    // with the expected process.
    std::string process;
    // Compared with the caller's id to tell whether a call ran on a wrapper or binder thread.
    std::thread::id thread;
};

// The calls an implementation received, in order.
class Journal {
public:
    // Returns Void so every override can return it directly as its Return<void>. The arrival is
    // stamped with the current simulated process and thread, and notify_all wakes every waitFor.
    Return<void> arrive(uint32_t code, const char* name, std::string details = "") {
        std::lock_guard<std::mutex> g(lock_);
        arrivals_.push_back({code, name, std::move(details),
                             hostplatform::sim::processName(hostplatform::sim::currentProcess()),
                             std::this_thread::get_id()});
        changed_.notify_all();
        return android::hardware::Void();
    }
    // The n-th call (from 0) once it has arrived, if it is the named one; nothing after a
    // few seconds without it.
    std::optional<Arrival> waitFor(size_t n, const char* name) {
        std::unique_lock<std::mutex> g(lock_);
        // The predicate is rechecked on each wakeup until at least n + 1 calls have arrived. E.g.
        // n = 2 needs three arrivals. After 5 seconds without them the result is empty.
        if (!changed_.wait_for(g, std::chrono::seconds(5), [&] { return arrivals_.size() > n; })) return {};
        // Only the position is checked, so calls must arrive in the expected order. If another
        // method arrived at index n, the result is empty, the same as a timeout.
        if (arrivals_[n].name != name) return {};
        // Returns a copy, so the caller can use it after the lock is released while later arrivals
        // still grow the vector.
        return arrivals_[n];
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Arrival> arrivals_;
};

// Implementations whose every method only records that it arrived; the classes below
// give the methods of this road their behaviour.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define DEMO_X_ARRIVE(ns, code, name, kind, arity, types) \
    HX_RETURN name(HX_PARAMS(arity, types)) override { return arrive(code, #name); }
// Each method of the chain is overridden to record only its code and name. Journal as a second
// base makes the implementation its own record, which report reads.
struct AnyRadio : public V2_9::IRadio, public Journal {
    HX_CHAIN_IRADIO_2_9(DEMO_X_ARRIVE)
};
struct AnyResponse : public V2_9::IRadioResponse, public Journal {
    HX_CHAIN_IRADIORESPONSE_2_9(DEMO_X_ARRIVE)
};
struct AnyImsResponse : public V2_9::IImsRadioResponse, public Journal {
    HX_CHAIN_IIMSRADIORESPONSE_2_9(DEMO_X_ARRIVE)
};
struct AnyIndication : public V2_9::IRadioIndication, public Journal {
    HX_CHAIN_IRADIOINDICATION_2_9(DEMO_X_ARRIVE)
};
#undef DEMO_X_ARRIVE
#pragma GCC diagnostic pop

// The radio HAL: keeps the client's objects, widened to the 2.9 interfaces, and answers
// setupXcapUserAgentString with an acknowledgement, the IMS response of code 184 and an
// indication.
struct Hal : public AnyRadio {
    // castFrom widens the 1.0 objects to 2.9. If the cast or its transport fails, withDefault
    // leaves null, the matching answer in setupXcapUserAgentString is skipped, and the client
    // reports it missing.
    Return<void> setResponseFunctions(const sp<r10::IRadioResponse>& r, const sp<r10::IRadioIndication>& i) override {
        response = V2_9::IRadioResponse::castFrom(r).withDefault(nullptr);
        indication = V2_9::IRadioIndication::castFrom(i).withDefault(nullptr);
        return arrive(RadioCodes::setResponseFunctions, "setResponseFunctions",
                      ": the HAL keeps " + className(response.get()) + " and " + className(indication.get()));
    }
    // The IMS indication is ignored; handOver passes nullptr for it.
    Return<void> setResponseFunctionsIms(const sp<V2_0::IImsRadioResponse>& r,
                                         const sp<V2_0::IImsRadioIndication>&) override {
        imsResponse = V2_9::IImsRadioResponse::castFrom(r).withDefault(nullptr);
        return arrive(RadioCodes::setResponseFunctionsIms, "setResponseFunctionsIms",
                      ": the HAL keeps " + className(imsResponse.get()));
    }
    // The arrival is recorded first, and its Return is dropped. Then each kept object gets one
    // answer carrying the same serial, so the client can match the IMS response to request 7 or 8.
    Return<void> setupXcapUserAgentString(int32_t serial, const hidl_string& userAgent) override {
        arrive(RadioCodes::setupXcapUserAgentString, "setupXcapUserAgentString",
               ": serial " + std::to_string(serial) + ", \"" + std::string(userAgent) + "\"");
        if (response != nullptr) response->acknowledgeRequest(serial);
        if (imsResponse != nullptr) {
            imsResponse->setupXcapUserAgentStringResponse(
                r10::RadioResponseInfo{r10::RadioResponseType(0), serial, r10::RadioError(0)});
        }
        if (indication != nullptr) indication->networkStateChanged(r10::RadioIndicationType(1));
        return android::hardware::Void();
    }
    // Drops the HAL's strong references to the client's objects. acrossProcesses calls it inside
    // the HAL process before the client releases its own.
    void forget() {
        response.clear();
        imsResponse.clear();
        indication.clear();
    }
    // Null until setResponseFunctions arrives; all three are replaced on every call.
    sp<V2_9::IRadioResponse> response;
    sp<V2_9::IImsRadioResponse> imsResponse;
    sp<V2_9::IRadioIndication> indication;
};

struct ClientResponse : public AnyResponse {
    // Only this method gains details ("serial N"); the class's other methods still only record.
    Return<void> acknowledgeRequest(int32_t serial) override {
        return arrive(ResponseCodes::acknowledgeRequest, "acknowledgeRequest", ": serial " + std::to_string(serial));
    }
};

struct ClientImsResponse : public AnyImsResponse {
    // Details read ": serial N, error E"; reportAnswers expects exactly error 0 and the request's
    // serial.
    Return<void> setupXcapUserAgentStringResponse(const r10::RadioResponseInfo& info) override {
        return arrive(ImsResponseCodes::setupXcapUserAgentStringResponse, "setupXcapUserAgentStringResponse",
                      ": serial " + std::to_string(info.serial) + ", error " + std::to_string(int(info.error)));
    }
};

struct ClientIndication : public AnyIndication {
    Return<void> networkStateChanged(r10::RadioIndicationType type) override {
        return arrive(IndicationCodes::networkStateChanged, "networkStateChanged", ": type " + std::to_string(int(type)));
    }
};

// Starts true and is set false by missing() and by main's factory check. It decides the exit
// status.
bool gAllArrived = true;

// One line: who did or saw what, on which thread.
void say(const char* who, std::thread::id thread, const std::string& what) {
    // Fixed-width, left-aligned columns keep the lines aligned. The thread label comes from
    // ThreadNames, which numbers a thread the first time it is printed.
    std::printf("  %-10s %-9s %s\n", who, ThreadNames::of(thread).c_str(), what.c_str());
}
void say(const char* who, const std::string& what) { say(who, std::this_thread::get_id(), what); }

void missing(const char* who, const std::string& what) {
    std::printf("  %-10s MISSING: %s\n", who, what.c_str());
    gAllArrived = false;
}

// Prints the n-th call of `journal` (named `name`); `process`, when given, is where it
// has to arrive.
std::optional<Arrival> report(const char* who, Journal& journal, size_t n, const char* name,
                              const char* process = nullptr) {
    // Blocks for up to the waitFor timeout, so a call that never arrives costs five seconds before
    // it is reported.
    std::optional<Arrival> a = journal.waitFor(n, name);
    if (!a) {
        missing(who, name);
    } else if (process != nullptr && a->process != process) {
        missing(who, std::string(name) + " in " + process + " (it ran in " + a->process + ")");
    } else {
        say(who, a->thread, "code " + std::to_string(a->code) + " " + a->name + " arrived" + a->details);
    }
    return a;
}

template <typename T>
void expectClass(const char* who, const T* object, const char* expected) {
    // A null object prints as "null" and so always counts as missing.
    if (className(object) != expected) missing(who, std::string(expected) + " (got " + className(object) + ")");
}

// The stub the runtime made for a local object, if any.
sp<android::hardware::BHwBinder> stubOf(const IBase* impl) { return details::gBnMap.get(impl, nullptr).promote(); }

std::string request(int serial) {
    // E.g. serial 7 gives setupXcapUserAgentString(7, "XCAP-client/2.9").
    return "setupXcapUserAgentString(" + std::to_string(serial) + ", \"" + kUserAgent + "\")";
}

// The client's response, IMS response and indication objects.
struct ClientObjects {
    // Created when the struct is constructed; in acrossProcesses that happens inside client.run.
    sp<ClientResponse> response = new ClientResponse;
    sp<ClientImsResponse> imsResponse = new ClientImsResponse;
    sp<ClientIndication> indication = new ClientIndication;

    // Hands them to the HAL through setResponseFunctions and setResponseFunctionsIms.
    bool handOver(const char* who, const sp<V2_9::IRadio>& radio) {
        // isOk reflects only the transport; whether the HAL recorded the call is checked
        // separately with report.
        if (!radio->setResponseFunctions(response, indication).isOk()) {
            missing(who, "setResponseFunctions");
            return false;
        }
        if (!radio->setResponseFunctionsIms(imsResponse, nullptr).isOk()) {
            missing(who, "setResponseFunctionsIms");
            return false;
        }
        return true;
    }
    // The HAL's three answers to request `serial`, each where it has to arrive (when
    // `process` is given) and on a thread other than `caller`'s (when given).
    void reportAnswers(const char* who, int serial, const char* process, std::thread::id caller = {}) {
        // A default caller id disables the thread check. Otherwise an answer that ran on the
        // caller's own thread is reported as missing.
        auto check = [&](std::optional<Arrival> a, const char* what) {
            if (a && caller != std::thread::id() && a->thread == caller)
                missing(who, std::string(what) + " on its wrapper's thread");
        };
        check(report(who, *response, 0, "acknowledgeRequest", process), "the acknowledgement");
        if (auto a = report(who, *imsResponse, 0, "setupXcapUserAgentStringResponse", process)) {
            // The IMS response must carry the request's serial and error 0, e.g. ": serial 8,
            // error 0".
            if (a->details != ": serial " + std::to_string(serial) + ", error 0") missing(who, "the answer's serial");
            check(a, "the IMS response");
        }
        check(report(who, *indication, 0, "networkStateChanged", process), "the indication");
    }
    // Drops the client's references so the objects can be released before the services are
    // cleared.
    void clear() {
        response.clear();
        imsResponse.clear();
        indication.clear();
    }
};

// The HAL registers, the client looks it up and hands over its objects, the request goes out
// one-way, and both sides check their proxies, stubs and arrivals. Then references are dropped in
// their own processes.
void acrossProcesses() {
    std::printf("Across processes on the simulated hwbinder (thread 1 is the demo's own, acting in\n"
                "each process in turn; the others are binder threads of the process named):\n");
    // Restarting the numbering makes this road's main thread thread 1 again.
    ThreadNames::restart();
    SimProcess hal("radio-hal"), client("telephony");
    sp<Hal> impl = new Hal;
    hal.run([&] {
        // missing returns void, so returning its call ends the lambda early.
        if (impl->registerAsService(kInstance) != OK) return missing("radio-hal", "registerAsService");
        auto stub = stubOf(impl.get());
        say("radio-hal", std::string("registerAsService(\"") + kInstance + "\"): served by " + className(stub.get()));
        expectClass("radio-hal", stub.get(), "V2_9::BnHwRadio");
    });
    // An optional, so the objects are built inside client.run rather than in the enclosing scope.
    std::optional<ClientObjects> objects;
    client.run([&] {
        objects.emplace();
        sp<V2_9::IRadio> radio = V2_9::IRadio::getService(kInstance);
        if (radio == nullptr) return missing("telephony", "IRadio::getService");
        hidl_string descriptor;
        // The descriptor arrives through a callback that runs before interfaceDescriptor returns,
        // so it is set for the next line.
        radio->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
        say("telephony", std::string("IRadio::getService(\"") + kInstance + "\"): " + className(radio.get()) +
                             " of " + std::string(descriptor));
        expectClass("telephony", radio.get(), "V2_9::BpHwRadio");
        if (!objects->handOver("telephony", radio)) return;
        // Looked up after handOver: the stubs are checked only once the objects have been passed
        // in those calls.
        auto responseStub = stubOf(objects->response.get()), imsStub = stubOf(objects->imsResponse.get()),
             indicationStub = stubOf(objects->indication.get());
        say("telephony", "setResponseFunctions and setResponseFunctionsIms: the client's objects are served by " +
                             className(responseStub.get()) + ", " + className(imsStub.get()) + " and " +
                             className(indicationStub.get()));
        expectClass("telephony", responseStub.get(), "V2_9::BnHwRadioResponse");
        expectClass("telephony", imsStub.get(), "V2_9::BnHwImsRadioResponse");
        expectClass("telephony", indicationStub.get(), "V2_9::BnHwRadioIndication");
        // The HAL's calls arrive on its binder threads; report waits for indices 0 and 1 and
        // checks they ran in radio-hal.
        report("radio-hal", *impl, 0, "setResponseFunctions", "radio-hal");
        report("radio-hal", *impl, 1, "setResponseFunctionsIms", "radio-hal");
        // One-way: the call returns once sent, so the HAL's arrival and the answers are awaited
        // below.
        if (!radio->setupXcapUserAgentString(7, kUserAgent).isOk())
            return missing("telephony", "setupXcapUserAgentString");
        say("telephony", request(7) + " sent one-way");
    });
    hal.run([&] {
        // Objects received across processes should be proxies back into telephony.
        expectClass("radio-hal", impl->response.get(), "V2_9::BpHwRadioResponse");
        expectClass("radio-hal", impl->imsResponse.get(), "V2_9::BpHwImsRadioResponse");
        expectClass("radio-hal", impl->indication.get(), "V2_9::BpHwRadioIndication");
    });
    // Index 2, after the two hand-over calls.
    if (auto a = report("radio-hal", *impl, 2, "setupXcapUserAgentString", "radio-hal"))
        if (a->details != std::string(": serial 7, \"") + kUserAgent + "\"") missing("radio-hal", "serial 7 and the text");
    if (objects) objects->reportAnswers("telephony", 7, "telephony");
    // Each side releases its references while acting as its own process, and only then are the
    // services cleared.
    hal.run([&] { impl->forget(); });
    client.run([&] { objects.reset(); });
    hostplatform::testing::clearServices();
}

void insideOneProcess() {
    std::printf("Inside one process, through the passthrough wrappers:\n");
    ThreadNames::restart();
    // With the passthrough transport, getService returns the BsRadio wrapper around the
    // implementation registered next.
    hostplatform::testing::setTransport(V2_9::IRadio::descriptor, kInstance,
                                        hostplatform::testing::Transport::PASSTHROUGH);
    sp<Hal> impl = new Hal;
    hostplatform::testing::registerPassthroughService(V2_9::IRadio::descriptor, kInstance, impl);
    ClientObjects objects;
    // The immediately invoked lambda allows early returns on failure while the cleanup below still
    // runs.
    [&] {
        sp<V2_9::IRadio> radio = V2_9::IRadio::getService(kInstance);
        if (radio == nullptr) return missing("client", "IRadio::getService");
        say("client", std::string("IRadio::getService(\"") + kInstance + "\"): " + className(radio.get()));
        expectClass("client", radio.get(), "V2_9::BsRadio");
        if (!objects.handOver("client", radio)) return;
        say("client", "setResponseFunctions and setResponseFunctionsIms: two-way, on the caller's thread");
        report("radio-hal", *impl, 0, "setResponseFunctions");
        report("radio-hal", *impl, 1, "setResponseFunctionsIms");
        // In one process the HAL receives the Bs wrappers around the client's objects, not the
        // objects themselves.
        expectClass("radio-hal", impl->response.get(), "V2_9::BsRadioResponse");
        expectClass("radio-hal", impl->imsResponse.get(), "V2_9::BsImsRadioResponse");
        expectClass("radio-hal", impl->indication.get(), "V2_9::BsRadioIndication");
        // Returns once queued, before the HAL runs it, so arrivals are awaited and must be on a
        // thread other than this one.
        if (!radio->setupXcapUserAgentString(8, kUserAgent).isOk())
            return missing("client", "setupXcapUserAgentString");
        say("client", request(8) + " queued on the BsRadio's task runner");
        if (auto a = report("radio-hal", *impl, 2, "setupXcapUserAgentString"))
            if (a->thread == std::this_thread::get_id()) missing("radio-hal", "the call on the wrapper's thread");
        objects.reportAnswers("client", 8, nullptr, std::this_thread::get_id());
    }();
    // Waits until queued calls have finished, so no task is still running when the references
    // below are dropped.
    hostplatform::testing::waitForTaskRunnersIdle();
    impl->forget();
    objects.clear();
    // Transports and services are cleared after the references are dropped.
    hostplatform::testing::clearTransports();
    hostplatform::testing::clearServices();
}

}  // namespace

int main() {
    std::printf("vendor.corvexa.hardware.radio@2.9_vendor: the road of one setupXcapUserAgentString\n");
    for (const char* d : {V2_9::IImsRadioResponse::descriptor, V2_9::IRadio::descriptor,
                          V2_9::IRadioIndication::descriptor, V2_9::IRadioResponse::descriptor}) {
        // Each of the four descriptors must have both a stub factory and a passthrough wrapper
        // factory registered; either one absent fails the run.
        bool stub = details::gBnConstructorMap.contains(d), wrapper = details::gBsConstructorMap.contains(d);
        std::printf("  loaded: %s has %s\n", d,
                    stub && wrapper ? "its stub and passthrough factories" : "MISSING factories");
        gAllArrived = gAllArrived && stub && wrapper;
    }
    acrossProcesses();
    insideOneProcess();
    std::printf(gAllArrived ? "Every call arrived.\n" : "Some calls did not arrive.\n");
    // Exit status 0 only if no check failed and every factory was found.
    return gAllArrived ? 0 : 1;
}
