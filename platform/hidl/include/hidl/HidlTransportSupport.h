// Casting between interfaces, and the thread-pool configuration.
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/Status.h>

#include <string>

namespace android {
namespace hardware {

// Sets the size of the calling process's pool before it starts.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);

namespace details {

// Whether the object's interface chain holds `castTo` (for a remote object: a call of
// its interfaceChain). A failed call gives its status when emitError, else false.
Return<bool> canCastInterface(::android::hidl::base::V1_0::IBase* interface, const char* castTo,
                              bool emitError = false);
// The object's own descriptor, or "" when it cannot be asked.
std::string getDescriptor(::android::hidl::base::V1_0::IBase* interface);

// One cast for every castFrom: null gives null; a failed chain query gives its status
// when emitError, else null; a chain without the descriptor gives null; a remote
// object gives a new proxy on its binder; a local one itself.
template <typename IChild, typename IParent, typename BpChild>
Return<sp<IChild>> castInterface(sp<IParent> parent, const char* childIndicator, bool emitError) {
    if (parent.get() == nullptr) return sp<IChild>(nullptr);
    Return<bool> canCast = canCastInterface(parent.get(), childIndicator, emitError);
    if (!canCast.isOk()) {
        if (emitError) return Return<sp<IChild>>(canCast.status());
        return sp<IChild>(nullptr);
    }
    if (!canCast.withDefault(false)) return sp<IChild>(nullptr);
    if (parent->isRemote()) {
        sp<IBinder> binder = toBinder<IParent>(parent);
        if (binder == nullptr) return sp<IChild>(nullptr);
        return sp<IChild>(new BpChild(binder));
    }
    // A local object whose chain names the interface is of that class; a chain that
    // claims more than the object is gives null rather than a wrong type.
    return sp<IChild>(dynamic_cast<IChild*>(parent.get()));
}

}  // namespace details
}  // namespace hardware
}  // namespace android
