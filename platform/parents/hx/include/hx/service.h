// Service access of an interface: getService, tryGetService, registerAsService and
// registerForNotifications, with the interface's log texts.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <log/log.h>

#include <string>
#include <unistd.h>

namespace hx __attribute__((visibility("hidden"))) {

// The log tag and message prefix that lookup puts in its messages; registerAsService and
// registerForNotifications take no texts and log nothing.
struct ServiceTexts {
    const char* tag;   // the unit's log tag
    const char* name;  // the prefix of the lookup messages, e.g. "IRadio"
};

// I: the interface class (descriptor, castFrom from IBase). Bs: its passthrough wrapper,
// made from a strong reference to the implementation.
template <typename I, typename Bs>
struct ServiceGlue {
    typedef ::android::hidl::manager::V1_0::IServiceManager IServiceManager;
    typedef ::android::hidl::base::V1_0::IBase IBase;

    // Hwbinder: retried without bound while the service is missing or dead (waiting for
    // it from the second try, sleeping one second before each try from the third).
    // Passthrough (or getStub): the same-process implementation, wrapped unless getStub.
    static ::android::sp<I> getService(const std::string& serviceName, bool getStub, const ServiceTexts& t) {
        // retry true makes lookup loop on a null or dead hwbinder result; tryGetService passes
        // false, so its first such result ends the loop.
        return lookup(serviceName, getStub, true, t);
    }
    // The same with a single try, no waiting.
    static ::android::sp<I> tryGetService(const std::string& serviceName, bool getStub, const ServiceTexts& t) {
        return lookup(serviceName, getStub, false, t);
    }

    // onRegistration runs before the service manager is fetched, so it runs even when registration
    // then fails with INVALID_OPERATION.
    static ::android::status_t registerAsService(const ::android::sp<IBase>& self, const std::string& serviceName,
                                                 const char* package, const char* interfaceName) {
        ::android::hardware::details::onRegistration(package, interfaceName, serviceName);
        ::android::sp<IServiceManager> sm = ::android::hardware::defaultServiceManager();
        if (sm == nullptr) return ::android::INVALID_OPERATION;
        ::android::hardware::Return<bool> ok = sm->add(serviceName.c_str(), self);
        // A failed transaction and a refused add both give UNKNOWN_ERROR; withDefault(false)
        // yields the value only when the Return is OK.
        return ok.isOk() && ok.withDefault(false) ? ::android::OK : ::android::UNKNOWN_ERROR;
    }

    static bool registerForNotifications(
        const std::string& serviceName,
        const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {
        ::android::sp<IServiceManager> sm = ::android::hardware::defaultServiceManager();
        // False covers a null service manager, a failed transaction and a refusal alike, so the
        // caller cannot tell them apart.
        if (sm == nullptr) return false;
        ::android::hardware::Return<bool> ok = sm->registerForNotifications(I::descriptor, serviceName, notification);
        return ok.isOk() && ok.withDefault(false);
    }

private:
    // The transport named by the service manager chooses the branch: HWBINDER runs the retry loop,
    // PASSTHROUGH goes to the same-process manager, and anything else gives null. A getTransport
    // failure returns null before either branch is tried. getStub skips the loop whatever the
    // transport and always takes the passthrough path.
    static ::android::sp<I> lookup(const std::string& serviceName, bool getStub, bool retry, const ServiceTexts& t) {
        using Transport = IServiceManager::Transport;
        ::android::sp<IServiceManager> sm = ::android::hardware::defaultServiceManager();
        if (sm == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, t.tag, "getService: defaultServiceManager() is null");
            return nullptr;
        }
        ::android::hardware::Return<Transport> transportRet = sm->getTransport(I::descriptor, serviceName);
        if (!transportRet.isOk()) {
            __android_log_print(ANDROID_LOG_ERROR, t.tag, "getService: defaultServiceManager()->getTransport returns %s",
                                transportRet.description().c_str());
            return nullptr;
        }
        const Transport transport = transportRet.withDefault(Transport::EMPTY);
        // Trace with retry: try 0 calls get at once; try 1 waits for the service first; try 2 logs
        // "Will do try 2", sleeps one second, waits, then calls get. Only a null or dead result
        // loops again.
        for (int tries = 0; !getStub && transport == Transport::HWBINDER; ++tries) {
            // Without retry this ends the loop after the first null or dead result, so
            // tryGetService makes exactly one get call.
            if (!retry && tries > 0) break;
            if (tries > 1) {
                __android_log_print(ANDROID_LOG_INFO, t.tag, "getService: Will do try %d for %s/%s in 1s...", tries,
                                    I::descriptor, serviceName.c_str());
                sleep(1);
            }
            if (tries > 0) ::android::hardware::details::waitForHwService(I::descriptor, serviceName);
            ::android::hardware::Return<::android::sp<IBase>> ret = sm->get(I::descriptor, serviceName);
            if (!ret.isOk()) {
                __android_log_print(ANDROID_LOG_ERROR, t.tag, "%s: defaultServiceManager()->get returns %s", t.name,
                                    ret.description().c_str());
                // Every break leaves the loop with the transport still HWBINDER and getStub false,
                // so the passthrough test below fails and lookup returns null.
                break;
            }
            ::android::sp<IBase> base = ret.withDefault(nullptr);
            if (base == nullptr) {
                // A null result on the first try is not logged; later ones are.
                if (tries > 0) __android_log_print(ANDROID_LOG_WARN, t.tag, "%s: found null hwbinder interface", t.name);
                continue;
            }
            ::android::hardware::Return<::android::sp<I>> castRet = I::castFrom(base, true);
            if (!castRet.isOk()) {
                if (castRet.isDeadObject()) {
                    __android_log_print(ANDROID_LOG_WARN, t.tag, "%s: found dead hwbinder service", t.name);
                    continue;
                }
                __android_log_print(ANDROID_LOG_WARN, t.tag,
                                    "%s: cannot call into hwbinder service: %s; No permission? Check for selinux denials.",
                                    t.name, castRet.description().c_str());
                // Any cast failure other than a dead object is final, even with retry.
                break;
            }
            ::android::sp<I> iface = castRet.withDefault(nullptr);
            if (iface == nullptr) {
                __android_log_print(ANDROID_LOG_WARN, t.tag, "%s: received incompatible service; bug in hwservicemanager?",
                                    t.name);
                break;
            }
            return iface;
        }
        if (getStub || transport == Transport::PASSTHROUGH) {
            ::android::sp<IServiceManager> pm = ::android::hardware::getPassthroughServiceManager();
            // Each passthrough failure returns null without logging, unlike the hwbinder branch.
            if (pm == nullptr) return nullptr;
            ::android::hardware::Return<::android::sp<IBase>> ret = pm->get(I::descriptor, serviceName);
            if (!ret.isOk()) return nullptr;
            ::android::sp<IBase> base = ret.withDefault(nullptr);
            if (base == nullptr) return nullptr;
            ::android::sp<I> iface = I::castFrom(base, false).withDefault(nullptr);
            // getStub returns the bare implementation; any other caller gets it wrapped in Bs, so
            // passthrough calls go through the wrapper.
            if (iface == nullptr || getStub) return iface;
            return new Bs(iface);
        }
        // Reached for an EMPTY or other non-hwbinder, non-passthrough transport, and after any
        // break out of the hwbinder loop.
        return nullptr;
    }
};

}  // namespace hx
