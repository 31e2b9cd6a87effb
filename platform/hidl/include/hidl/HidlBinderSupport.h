// Parcel forms of the HIDL value types and of Status, the binder <-> interface
// conversions, and the death-recipient adapter.
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Binder.h>
#include <hwbinder/IInterface.h>
#include <hwbinder/Parcel.h>

#include <mutex>
#include <vector>

namespace android {
namespace hardware {

// The characters of a string object read before (a buffer of `parentHandle`, at
// `parentOffset`): exactly size + 1 bytes ending in a NUL. A missing buffer gives
// UNEXPECTED_NULL, any other mismatch BAD_VALUE.
status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset);
status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset);

namespace details {
// Marks a string or vector object that lives in a received parcel as not owning its
// data (a peer's flag means nothing here).
void clearReceivedOwnership(const hidl_string& s);
void clearReceivedOwnership(const void* vecObject);
}  // namespace details

// The elements of a vector object read before: exactly size * sizeof(T) bytes (counted
// in 64 bits); a missing buffer is accepted only for an empty vector. `handle` gets the
// elements' buffer, the parent of what the elements hold.
template <typename T>
status_t readEmbeddedFromParcel(const hidl_vec<T>& vec, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset, size_t* handle) {
    const uint64_t bytes = uint64_t(vec.size()) * sizeof(T);
    if (bytes > Parcel::kMaxMessageBytes) return BAD_VALUE;
    const void* out = nullptr;
    status_t st = parcel.readNullableEmbeddedBuffer(static_cast<size_t>(bytes), handle, parentHandle,
                                                    parentOffset + hidl_vec<T>::kOffsetOfBuffer, &out);
    if (st == OK) details::clearReceivedOwnership(&vec);
    return st;
}

template <typename T>
status_t writeEmbeddedToParcel(const hidl_vec<T>& vec, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset, size_t* handle) {
    return parcel->writeEmbeddedBuffer(vec.data(), sizeof(T) * vec.size(), handle, parentHandle,
                                       parentOffset + hidl_vec<T>::kOffsetOfBuffer);
}

// A status at the start of every reply: the exception as an I32, then, when it is not
// zero, the message and the transaction error.
status_t writeToParcel(const Status& s, Parcel* parcel);
status_t readFromParcel(Status* s, const Parcel& parcel);

// Adapter linked to a remote binder for a HIDL death recipient. It holds the recipient
// and the proxy weakly (a strong proxy reference would make a cycle through the
// proxy's own list), and tells nothing once either is gone.
struct hidl_binder_death_recipient : IBinder::DeathRecipient {
    hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                                const sp<::android::hidl::base::V1_0::IBase>& base);
    void binderDied(const wp<IBinder>& who) override;
    wp<hidl_death_recipient> getRecipient();

private:
    wp<hidl_death_recipient> mRecipient;
    uint64_t mCookie;
    wp<::android::hidl::base::V1_0::IBase> mBase;
};

namespace details {

typedef std::vector<sp<hidl_binder_death_recipient>> DeathRecipientList;

// The death-recipient members of a proxy, over its own mutex and list: link starts
// the thread pool, appends a new adapter and links it (true when the binder did);
// unlink removes the oldest adapter of the recipient and unlinks it. A proxy without a
// remote binder keeps the list but reports false.
Return<bool> proxyLinkToDeath(::android::hidl::base::V1_0::IBase* proxy, IBinder* remote,
                              std::mutex& lock, DeathRecipientList& list,
                              const sp<hidl_death_recipient>& recipient, uint64_t cookie);
Return<bool> proxyUnlinkToDeath(IBinder* remote, std::mutex& lock, DeathRecipientList& list,
                                const sp<hidl_death_recipient>& recipient);

// The stub of a local implementation: its live one, else a new one from the factory of
// its descriptor (then remembered); null when there is no factory.
sp<IBinder> toBinderLocal(::android::hidl::base::V1_0::IBase* iface);
// The remote binder of a proxy, or null.
sp<IBinder> proxyBinder(::android::hidl::base::V1_0::IBase* iface);

}  // namespace details

// The binder of an interface object: a proxy's remote binder, or the stub of a local one.
template <typename IType>
sp<IBinder> toBinder(sp<IType> iface) {
    IType* ptr = iface.get();
    if (ptr == nullptr) return nullptr;
    auto* base = static_cast<::android::hidl::base::V1_0::IBase*>(ptr);
    if (ptr->isRemote()) return details::proxyBinder(base);
    return details::toBinderLocal(base);
}

namespace details {
bool localImplHolds(const sp<::android::hidl::base::V1_0::IBase>& impl, const char* descriptor);
}

// The interface object of a binder: the implementation behind a local stub (when it
// is of this interface, else null), a new proxy for a remote binder.
template <typename IType, typename ProxyType, typename StubType = void>
sp<IType> fromBinder(const sp<IBinder>& binderIface) {
    if (binderIface == nullptr) return nullptr;
    if (BHwBinder* local = binderIface->localBinder()) {
        auto* stub = dynamic_cast<::android::hidl::base::V1_0::BnHwBase*>(local);
        if (stub == nullptr) return nullptr;
        sp<::android::hidl::base::V1_0::IBase> impl = stub->getImpl();
        if (!details::localImplHolds(impl, IType::descriptor)) return nullptr;
        return sp<IType>(dynamic_cast<IType*>(impl.get()));
    }
    return sp<IType>(new ProxyType(binderIface));
}

}  // namespace hardware
}  // namespace android
