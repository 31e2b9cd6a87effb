// The process-wide maps of the HIDL runtime. Each is used under its own mutex.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/ConcurrentMap.h>
#include <hwbinder/Binder.h>

#include <functional>
#include <string>

namespace android {
namespace hardware {
namespace details {

// Scheduling policy and priority given to a service's stub (stored, never applied).
struct SchedPrio {
    int sched_policy;
    int sched_priority;
};
inline bool operator==(const SchedPrio& a, const SchedPrio& b) {
    return a.sched_policy == b.sched_policy && a.sched_priority == b.sched_priority;
}

// Descriptor -> makes the stub of a local implementation (given as its IBase address).
typedef std::function<sp<IBinder>(void*)> BnConstructor;
// Descriptor -> makes the passthrough wrapper of a local implementation.
typedef std::function<sp<::android::hidl::base::V1_0::IBase>(void*)> BsConstructor;

typedef ConcurrentMap<std::string, BnConstructor> BnConstructorMap;
typedef ConcurrentMap<std::string, BsConstructor> BsConstructorMap;
typedef ConcurrentMap<const ::android::hidl::base::V1_0::IBase*, wp<BHwBinder>> BnMap;
typedef ConcurrentMap<wp<::android::hidl::base::V1_0::IBase>, SchedPrio> ServicePrioMap;
typedef ConcurrentMap<wp<::android::hidl::base::V1_0::IBase>, bool> ServiceSidMap;

// Defined once, in the runtime library; they live to the end of the process.
extern BnConstructorMap& gBnConstructorMap;
extern BsConstructorMap& gBsConstructorMap;
// Implementation -> its live stub.
extern BnMap& gBnMap;
extern ServicePrioMap& gServicePrioMap;
extern ServiceSidMap& gServiceSidMap;

}  // namespace details
}  // namespace hardware
}  // namespace android
