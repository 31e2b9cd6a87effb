// radio_demo: the road of one radio request through the radio library.
//
// Across processes of the host's simulated binder, a "radio-hal" process registers its
// IRadio implementation and a "telephony" process looks it up, hands over its response and
// indication objects and sends the one-way setupXcapUserAgentString; the HAL acknowledges
// the request and sends an indication back. Then the same request inside one process,
// through the passthrough wrappers and their task threads. Each step prints one line;
// the exit status is 0 only when every call arrived where it should.
//
// The response interface of 2.9 is not in this library yet: the client hands over a 2.8
// response object, and for the passthrough road the demo registers a stand-in wrapper
// factory for it.
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BnHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BpHwRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/BsRadioIndication.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadio.h>
#include <vendor/corvexa/hardware/radio/2.9/IRadioIndication.h>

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
namespace V2_8 = vendor::corvexa::hardware::radio::V2_8;
namespace V2_9 = vendor::corvexa::hardware::radio::V2_9;

const char kInstance[] = "slot1";
const char kUserAgent[] = "XCAP-client/2.9";

// The transaction codes of each interface, from the method tables the proxies and stubs
// are made of, e.g. RadioCodes::setupXcapUserAgentString.
#define DEMO_X_CODE(ns, code, name, kind, arity, types) static constexpr uint32_t name = code;
struct RadioCodes {
    HX_CHAIN_IRADIO_2_9(DEMO_X_CODE)
};
struct ResponseCodes {
    HX_CHAIN_IRADIORESPONSE_2_8(DEMO_X_CODE)
};
struct IndicationCodes {
    HX_CHAIN_IRADIOINDICATION_2_9(DEMO_X_CODE)
};
#undef DEMO_X_CODE

// "V2_9::BpHwRadio" for an object of that class: its dynamic type, without the package
// namespace.
template <typename T>
std::string className(const T* object) {
    if (object == nullptr) return "null";
    const char* mangled = typeid(*object).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string s = status == 0 ? name.get() : mangled;
    for (const char* prefix : {"vendor::corvexa::hardware::radio::", "android::hardware::radio::", "(anonymous namespace)::"})
        if (s.compare(0, std::strlen(prefix), prefix) == 0) return s.substr(std::strlen(prefix));
    return s;
}

// "thread N": threads numbered in the order the demo first meets them; the main thread
// is thread 1. Each road starts the count again (a later thread may reuse an old id).
class ThreadNames {
public:
    static std::string of(std::thread::id id) {
        std::lock_guard<std::mutex> g(lock());
        auto it = numbers().emplace(id, int(numbers().size()) + 1).first;
        return "thread " + std::to_string(it->second);
    }
    static void restart() {
        {
            std::lock_guard<std::mutex> g(lock());
            numbers().clear();
        }
        of(std::this_thread::get_id());
    }

private:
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
    uint32_t code;
    std::string name;
    std::string details;
    std::string process;
    std::thread::id thread;
};

// The calls an implementation received, in order.
class Journal {
public:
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
        if (!changed_.wait_for(g, std::chrono::seconds(5), [&] { return arrivals_.size() > n; })) return {};
        if (arrivals_[n].name != name) return {};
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
struct AnyRadio : public V2_9::IRadio, public Journal {
    HX_CHAIN_IRADIO_2_9(DEMO_X_ARRIVE)
};
struct AnyResponse : public V2_8::IRadioResponse, public Journal {
    HX_CHAIN_IRADIORESPONSE_2_8(DEMO_X_ARRIVE)
};
struct AnyIndication : public V2_9::IRadioIndication, public Journal {
    HX_CHAIN_IRADIOINDICATION_2_9(DEMO_X_ARRIVE)
};
#undef DEMO_X_ARRIVE
#pragma GCC diagnostic pop

// The radio HAL: keeps the client's objects, widened to the newest versions it knows, and
// answers setupXcapUserAgentString with an acknowledgement and an indication.
struct Hal : public AnyRadio {
    Return<void> setResponseFunctions(const sp<r10::IRadioResponse>& r, const sp<r10::IRadioIndication>& i) override {
        response = V2_8::IRadioResponse::castFrom(sp<IBase>(r)).withDefault(nullptr);
        indication = V2_9::IRadioIndication::castFrom(i).withDefault(nullptr);
        return arrive(RadioCodes::setResponseFunctions, "setResponseFunctions",
                      ": the HAL keeps " + className(response.get()) + " and " + className(indication.get()));
    }
    Return<void> setupXcapUserAgentString(int32_t serial, const hidl_string& userAgent) override {
        arrive(RadioCodes::setupXcapUserAgentString, "setupXcapUserAgentString",
               ": serial " + std::to_string(serial) + ", \"" + std::string(userAgent) + "\"");
        if (response != nullptr) response->acknowledgeRequest(serial);
        if (indication != nullptr) indication->networkStateChanged(r10::RadioIndicationType(1));
        return android::hardware::Void();
    }
    void forget() {
        response.clear();
        indication.clear();
    }
    sp<V2_8::IRadioResponse> response;
    sp<V2_9::IRadioIndication> indication;
};

struct ClientResponse : public AnyResponse {
    Return<void> acknowledgeRequest(int32_t serial) override {
        return arrive(ResponseCodes::acknowledgeRequest, "acknowledgeRequest", ": serial " + std::to_string(serial));
    }
};

struct ClientIndication : public AnyIndication {
    Return<void> networkStateChanged(r10::RadioIndicationType type) override {
        return arrive(IndicationCodes::networkStateChanged, "networkStateChanged", ": type " + std::to_string(int(type)));
    }
};

// Stand-in passthrough wrapper of a local 2.8 response object: passes the acknowledgement
// on, on the caller's thread.
struct StandInResponseWrapper : public AnyResponse {
    explicit StandInResponseWrapper(const sp<V2_8::IRadioResponse>& wrapped) : wrapped(wrapped) {}
    Return<void> acknowledgeRequest(int32_t serial) override { return wrapped->acknowledgeRequest(serial); }
    sp<V2_8::IRadioResponse> wrapped;
};

class StandInResponseFactory {
public:
    StandInResponseFactory() {
        details::gBsConstructorMap.set(V2_8::IRadioResponse::descriptor, [](void* iface) -> sp<IBase> {
            return new StandInResponseWrapper(
                V2_8::IRadioResponse::castFrom(sp<IBase>(static_cast<IBase*>(iface))).withDefault(nullptr));
        });
    }
    ~StandInResponseFactory() { details::gBsConstructorMap.erase(V2_8::IRadioResponse::descriptor); }
};

bool gAllArrived = true;

// One line: who did or saw what, on which thread.
void say(const char* who, std::thread::id thread, const std::string& what) {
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
    if (className(object) != expected) missing(who, std::string(expected) + " (got " + className(object) + ")");
}

// The stub the runtime made for a local object, if any.
sp<android::hardware::BHwBinder> stubOf(const IBase* impl) { return details::gBnMap.get(impl, nullptr).promote(); }

std::string request(int serial) {
    return "setupXcapUserAgentString(" + std::to_string(serial) + ", \"" + kUserAgent + "\")";
}

void acrossProcesses() {
    std::printf("Across processes on the simulated hwbinder (thread 1 is the demo's own, acting in\n"
                "each process in turn; the others are binder threads of the process named):\n");
    ThreadNames::restart();
    SimProcess hal("radio-hal"), client("telephony");
    sp<Hal> impl = new Hal;
    hal.run([&] {
        if (impl->registerAsService(kInstance) != OK) return missing("radio-hal", "registerAsService");
        auto stub = stubOf(impl.get());
        say("radio-hal", std::string("registerAsService(\"") + kInstance + "\"): served by " + className(stub.get()));
        expectClass("radio-hal", stub.get(), "V2_9::BnHwRadio");
    });
    sp<ClientResponse> response;
    sp<ClientIndication> indication;
    client.run([&] {
        response = new ClientResponse;
        indication = new ClientIndication;
        sp<V2_9::IRadio> radio = V2_9::IRadio::getService(kInstance);
        if (radio == nullptr) return missing("telephony", "IRadio::getService");
        hidl_string descriptor;
        radio->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
        say("telephony", std::string("IRadio::getService(\"") + kInstance + "\"): " + className(radio.get()) +
                             " of " + std::string(descriptor));
        expectClass("telephony", radio.get(), "V2_9::BpHwRadio");
        if (!radio->setResponseFunctions(response, indication).isOk())
            return missing("telephony", "setResponseFunctions");
        auto indicationStub = stubOf(indication.get());
        say("telephony", "setResponseFunctions(response 2.8, indication 2.9): the indication is served by " +
                             className(indicationStub.get()));
        expectClass("telephony", indicationStub.get(), "V2_9::BnHwRadioIndication");
        report("radio-hal", *impl, 0, "setResponseFunctions", "radio-hal");
        if (!radio->setupXcapUserAgentString(7, kUserAgent).isOk())
            return missing("telephony", "setupXcapUserAgentString");
        say("telephony", request(7) + " sent one-way");
    });
    hal.run([&] { expectClass("radio-hal", impl->indication.get(), "V2_9::BpHwRadioIndication"); });
    if (auto a = report("radio-hal", *impl, 1, "setupXcapUserAgentString", "radio-hal"))
        if (a->details != std::string(": serial 7, \"") + kUserAgent + "\"") missing("radio-hal", "serial 7 and the text");
    report("telephony", *response, 0, "acknowledgeRequest", "telephony");
    report("telephony", *indication, 0, "networkStateChanged", "telephony");
    hal.run([&] { impl->forget(); });
    client.run([&] { response.clear(), indication.clear(); });
    hostplatform::testing::clearServices();
}

void insideOneProcess() {
    std::printf("Inside one process, through the passthrough wrappers (the 2.8 response object gets\n"
                "the demo's stand-in wrapper, StandInResponseWrapper):\n");
    ThreadNames::restart();
    StandInResponseFactory responseFactory;
    hostplatform::testing::setTransport(V2_9::IRadio::descriptor, kInstance,
                                        hostplatform::testing::Transport::PASSTHROUGH);
    sp<Hal> impl = new Hal;
    hostplatform::testing::registerPassthroughService(V2_9::IRadio::descriptor, kInstance, impl);
    sp<ClientResponse> response = new ClientResponse;
    sp<ClientIndication> indication = new ClientIndication;
    [&] {
        sp<V2_9::IRadio> radio = V2_9::IRadio::getService(kInstance);
        if (radio == nullptr) return missing("client", "IRadio::getService");
        say("client", std::string("IRadio::getService(\"") + kInstance + "\"): " + className(radio.get()));
        expectClass("client", radio.get(), "V2_9::BsRadio");
        if (!radio->setResponseFunctions(response, indication).isOk())
            return missing("client", "setResponseFunctions");
        say("client", "setResponseFunctions(response 2.8, indication 2.9): two-way, on the caller's thread");
        report("radio-hal", *impl, 0, "setResponseFunctions");
        expectClass("radio-hal", impl->indication.get(), "V2_9::BsRadioIndication");
        if (!radio->setupXcapUserAgentString(8, kUserAgent).isOk())
            return missing("client", "setupXcapUserAgentString");
        say("client", request(8) + " queued on the BsRadio's task runner");
        if (auto a = report("radio-hal", *impl, 1, "setupXcapUserAgentString"))
            if (a->thread == std::this_thread::get_id()) missing("radio-hal", "the call on the wrapper's thread");
        report("client", *response, 0, "acknowledgeRequest");
        if (auto a = report("client", *indication, 0, "networkStateChanged"))
            if (a->thread == std::this_thread::get_id()) missing("client", "the indication on its wrapper's thread");
    }();
    hostplatform::testing::waitForTaskRunnersIdle();
    impl->forget();
    hostplatform::testing::clearTransports();
    hostplatform::testing::clearServices();
}

}  // namespace

int main() {
    std::printf("vendor.corvexa.hardware.radio@2.9_vendor: the road of one setupXcapUserAgentString\n");
    for (const char* d : {V2_9::IRadio::descriptor, V2_9::IRadioIndication::descriptor}) {
        bool stub = details::gBnConstructorMap.contains(d), wrapper = details::gBsConstructorMap.contains(d);
        std::printf("  loaded: %s has %s\n", d,
                    stub && wrapper ? "its stub and passthrough factories" : "MISSING factories");
        gAllArrived = gAllArrived && stub && wrapper;
    }
    acrossProcesses();
    insideOneProcess();
    std::printf(gAllArrived ? "Every call arrived.\n" : "Some calls did not arrive.\n");
    return gAllArrived ? 0 : 1;
}
