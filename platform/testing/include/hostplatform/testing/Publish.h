// Handing an object of one simulated process to another, as a service would.
#pragma once

#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hostplatform/testing/Processes.h>

namespace hostplatform {
namespace testing {

// Gives process `to` the object `impl` of process `owner`: its stub there, seen from
// `to` as a remote IBase (a proxy).
inline ::android::sp<::android::hidl::base::V1_0::IBase> publish(
    const ::android::sp<::android::hidl::base::V1_0::IBase>& impl, const SimProcess& owner, const SimProcess& to) {
    using ::android::hidl::base::V1_0::IBase;
    ::android::sp<::android::hardware::IBinder> binder =
        owner.run([&] { return ::android::hardware::toBinder<IBase>(impl); });
    ::android::sp<::android::hardware::IBinder> theirs = sim::transferBinder(binder, to);
    return to.run([&] { return ::android::hardware::fromBinder<IBase, ::android::hidl::base::V1_0::BpHwBase>(theirs); });
}

}  // namespace testing
}  // namespace hostplatform
