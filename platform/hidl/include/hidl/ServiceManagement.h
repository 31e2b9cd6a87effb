// The service managers and the registration helpers of the runtime.
#pragma once

#include <android/hidl/manager/1.0/IServiceManager.h>

#include <chrono>
#include <string>
#include <vector>

namespace android {
namespace hardware {

// The hardware service manager; null when there is none.
sp<::android::hidl::manager::V1_0::IServiceManager> defaultServiceManager();
// The manager of same-process implementations; its get gives the implementation itself.
sp<::android::hidl::manager::V1_0::IServiceManager> getPassthroughServiceManager();

namespace details {

// Returns once the hardware service manager reports the instance registered (at once
// when there is no manager or it cannot notify).
void waitForHwService(const std::string& descriptor, const std::string& instance);
// Told by every registerAsService first.
void onRegistration(const std::string& packageName, const std::string& interfaceName,
                    const std::string& instanceName);
// Whether the build is debuggable.
bool debuggable();

}  // namespace details
}  // namespace hardware
}  // namespace android

namespace hostplatform {
namespace testing {

using Transport = ::android::hidl::manager::V1_0::IServiceManager::Transport;

// Replace the managers (null allowed); restoreServiceManagers() brings back the host's.
void setDefaultServiceManager(const android::sp<android::hidl::manager::V1_0::IServiceManager>& sm);
void setPassthroughServiceManager(const android::sp<android::hidl::manager::V1_0::IServiceManager>& sm);
void restoreServiceManagers();
// The host's own managers (whatever is installed).
android::sp<android::hidl::manager::V1_0::IServiceManager> hostServiceManager();
android::sp<android::hidl::manager::V1_0::IServiceManager> hostPassthroughServiceManager();

// Transport the host manager reports for an instance (default hwbinder); an empty
// instance applies to every instance of the descriptor.
void setTransport(const std::string& descriptor, const std::string& instance, Transport transport);
void clearTransports();
// Implementations the host passthrough manager gives out.
void registerPassthroughService(const std::string& descriptor, const std::string& instance,
                                const android::sp<android::hidl::base::V1_0::IBase>& service);
// Forgets every service of the host managers.
void clearServices();
// Whether a thread waits for the service in the host manager (waitForHwService), at once or
// within `limit`.
bool waitForServiceWaiter(const std::string& descriptor, const std::string& instance,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

void setDebuggable(bool debuggable);
// "package::interface/instance" of every onRegistration call, oldest first; taking clears.
std::vector<std::string> takeRegistrations();

}  // namespace testing
}  // namespace hostplatform
