// Same-process wrapping of local implementations.
#pragma once

#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hardware {
namespace details {

// Null or remote: unchanged. Local: the passthrough wrapper that the factory of its
// descriptor makes; null when there is none.
sp<::android::hidl::base::V1_0::IBase> wrapPassthroughImpl(sp<::android::hidl::base::V1_0::IBase> iface);

template <typename IType>
sp<::android::hidl::base::V1_0::IBase> wrapPassthrough(sp<IType> iface) {
    return wrapPassthroughImpl(sp<::android::hidl::base::V1_0::IBase>(iface.get()));
}

}  // namespace details
}  // namespace hardware
}  // namespace android
