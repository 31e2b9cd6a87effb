// The static side every unit of an interface library (radio and camera) shares: the
// factories it registers while the library is loaded, the text form of its objects, and
// its service access.
#pragma once

#include <hx/members.h>

#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hx/service.h>

#include <string>

namespace hx __attribute__((visibility("hidden"))) {
namespace members {

// Stores the unit's stub factory (Bn around a local implementation) and passthrough
// factory (Bs around it) under the descriptor of I, in that order; an entry already
// there is replaced. The runtime hands the factories the object as its IBase; an object
// that reports I's descriptor without being an I gets nothing (a null result), so it is
// not served, and a passthrough caller refuses it as "Cannot wrap passthrough interface.".
template <typename I, typename Bn, typename Bs>
void registerFactories() {
    using namespace ::android::hardware::details;
    gBnConstructorMap.set(I::descriptor, [](void* iface) -> sp<::android::hardware::IBinder> {
        I* object = ::hx::factoryObject<I>(iface);
        return object != nullptr ? new Bn(object) : nullptr;
    });
    gBsConstructorMap.set(I::descriptor, [](void* iface) -> sp<IBase> {
        I* object = ::hx::factoryObject<I>(iface);
        return object != nullptr ? new Bs(object) : nullptr;
    });
}

// Erases both entries of the descriptor, each under its map's lock.
void unregisterFactories(const char* descriptor);

}  // namespace members
}  // namespace hx

// The static service-access members of interface class Iface, with their defaults.
#define HX_SERVICE_MEMBERS(Iface)                                                                      \
    static ::android::sp<Iface> getService(const std::string& serviceName = "default", bool getStub = false); \
    static ::android::sp<Iface> tryGetService(const std::string& serviceName = "default", bool getStub = false); \
    ::android::status_t registerAsService(const std::string& serviceName = "default");                 \
    static bool registerForNotifications(                                                              \
        const std::string& serviceName,                                                                \
        const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);

// Their definitions through hx::ServiceGlue: `texts` is the unit's hx::ServiceTexts.
#define HX_SERVICE_MEMBERS_DEF(Iface, Bs, PACKAGE, NAME, texts)                                             \
    ::android::sp<Iface> Iface::getService(const std::string& serviceName, bool getStub) {                  \
        return ::hx::ServiceGlue<Iface, Bs>::getService(serviceName, getStub, texts);                       \
    }                                                                                                       \
    ::android::sp<Iface> Iface::tryGetService(const std::string& serviceName, bool getStub) {               \
        return ::hx::ServiceGlue<Iface, Bs>::tryGetService(serviceName, getStub, texts);                    \
    }                                                                                                       \
    ::android::status_t Iface::registerAsService(const std::string& serviceName) {                          \
        return ::hx::ServiceGlue<Iface, Bs>::registerAsService(this, serviceName, PACKAGE, NAME);           \
    }                                                                                                       \
    bool Iface::registerForNotifications(                                                                   \
        const std::string& serviceName,                                                                     \
        const ::android::sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {         \
        return ::hx::ServiceGlue<Iface, Bs>::registerForNotifications(serviceName, notification);           \
    }
