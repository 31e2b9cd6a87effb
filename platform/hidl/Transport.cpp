// Parcel forms, casts, binder conversions, passthrough wrapping and death adapters.
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hwbinder/ProcessState.h>

#include <cstring>

namespace android {
namespace hardware {

using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::IBase;

// --- strings and statuses in parcels

status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
    // Counts the terminating NUL, widened to 64 bits before adding one so the sum cannot wrap on a
    // 32-bit size_t; a 5-character string needs 6 bytes.
    const uint64_t bytes = uint64_t(string.size()) + 1;
    if (bytes > Parcel::kMaxMessageBytes) return BAD_VALUE;
    const void* out = nullptr;
    status_t st = parcel.readEmbeddedBuffer(static_cast<size_t>(bytes), nullptr, parentHandle,
                                            parentOffset + hidl_string::kOffsetOfBuffer, &out);
    if (st != OK) return st;
    // The received buffer must hold a NUL exactly at size(); if it holds any other byte, the
    // string is rejected, so its c_str() is terminated.
    if (static_cast<const char*>(out)[string.size()] != '\0') return BAD_VALUE;
    details::clearReceivedOwnership(string);
    return OK;
}

status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
    // Sends size() + 1 bytes so the NUL travels too, which matches the length
    // readEmbeddedFromParcel asks for.
    return parcel->writeEmbeddedBuffer(string.c_str(), string.size() + 1, nullptr, parentHandle,
                                       parentOffset + hidl_string::kOffsetOfBuffer);
}

status_t writeToParcel(const Status& s, Parcel* parcel) {
    status_t st = parcel->writeInt32(s.exceptionCode());
    // Wire form: the exception code alone for EX_NONE; otherwise the code, the message text, then
    // the transaction error. readFromParcel reads them in this order.
    if (st != OK || s.exceptionCode() == Status::EX_NONE) return st;
    st = parcel->writeText(s.exceptionMessage());
    if (st != OK) return st;
    return parcel->writeInt32(s.transactionError());
}

status_t readFromParcel(Status* s, const Parcel& parcel) {
    int32_t exception = 0;
    status_t st = parcel.readInt32(&exception);
    if (st != OK) return st;
    if (exception == Status::EX_NONE) {
        *s = Status::ok();
        return OK;
    }
    std::string message;
    int32_t error = 0;
    st = parcel.readText(&message);
    if (st == OK) st = parcel.readInt32(&error);
    if (st != OK) return st;
    // A transaction failure is rebuilt from its error alone, and its message is dropped; an error
    // of OK is turned into UNKNOWN_ERROR so the status cannot come back as EX_NONE.
    if (exception == Status::EX_TRANSACTION_FAILED) {
        s->setFromStatusT(error == OK ? UNKNOWN_ERROR : error);
    } else {
        // Other exceptions keep their message, but setException sets the error to UNKNOWN_ERROR,
        // so the error value read here is discarded.
        s->setException(exception, message);
    }
    return OK;
}

// --- death adapter

hidl_binder_death_recipient::hidl_binder_death_recipient(const sp<hidl_death_recipient>& recipient,
                                                         uint64_t cookie, const sp<IBase>& base)
    : mRecipient(recipient), mCookie(cookie), mBase(base) {}

void hidl_binder_death_recipient::binderDied(const wp<IBinder>&) {
    // If the recipient has already been destroyed, the death notice is dropped without a call.
    sp<hidl_death_recipient> recipient = mRecipient.promote();
    if (recipient != nullptr) recipient->serviceDied(mCookie, mBase);
}

wp<hidl_death_recipient> hidl_binder_death_recipient::getRecipient() { return mRecipient; }

namespace details {

Return<bool> proxyLinkToDeath(IBase* proxy, IBinder* remote, std::mutex& lock, DeathRecipientList& list,
                              const sp<hidl_death_recipient>& recipient, uint64_t cookie) {
    // Death notices arrive on the pool, so it must run.
    ProcessState::self()->startThreadPool();
    // The adapter holds the proxy and the recipient weakly: a strong reference to the
    // proxy would keep it (and its peer's stub) alive through its own list.
    sp<hidl_binder_death_recipient> adapter = new hidl_binder_death_recipient(recipient, cookie, proxy);
    // The list is changed only under the caller's lock; the thread pool start and the allocation
    // happen before the lock is taken.
    std::lock_guard<std::mutex> guard(lock);
    list.push_back(adapter);
    // The adapter stays in the list even when there is no remote binder; the call then returns
    // false.
    if (remote == nullptr) return false;
    return remote->linkToDeath(adapter, nullptr, 0) == OK;
}

Return<bool> proxyUnlinkToDeath(IBinder* remote, std::mutex& lock, DeathRecipientList& list,
                                const sp<hidl_death_recipient>& recipient) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Compares raw pointers without promoting the weak reference. Only the first matching
        // entry is handled, so a recipient linked twice needs two calls.
        if ((*it)->getRecipient().unsafe_get() != recipient.get()) continue;
        const bool unlinked = remote != nullptr && remote->unlinkToDeath(*it, nullptr, 0, nullptr) == OK;
        // The entry is erased whether or not the unlink succeeded, and the function returns at
        // once so the erased iterator is never advanced.
        list.erase(it);
        return unlinked;
    }
    return false;
}

// --- binder conversions

sp<IBinder> proxyBinder(IBase* iface) {
    // Gives null for any object that is not a BpHwRefBase, such as a local implementation.
    auto* ref = dynamic_cast<BpHwRefBase*>(iface);
    return ref ? ref->remoteStrong() : nullptr;
}

sp<IBinder> toBinderLocal(IBase* iface) {
    {
        // Reuses a stub that is still alive, so each live implementation is served by one stub.
        auto guard = gBnMap.lock();
        sp<BHwBinder> live = gBnMap.getLocked(iface, nullptr).promote();
        if (live != nullptr) return live;
    }
    // Ask for the descriptor without holding the map: it calls into the object.
    const std::string descriptor = getDescriptor(iface);
    // An empty descriptor (a failed call) or a descriptor with no registered factory gives null.
    BnConstructor factory = gBnConstructorMap.get(descriptor, nullptr);
    if (descriptor.empty() || !factory) return nullptr;
    sp<IBinder> stub;  // released, if at all, after the map's lock
    auto guard = gBnMap.lock();
    // Checks again after taking the lock a second time, because another thread may have made a
    // stub while the descriptor call ran unlocked.
    sp<BHwBinder> live = gBnMap.getLocked(iface, nullptr).promote();
    if (live != nullptr) return live;  // made meanwhile by another thread
    // The stub is made under the map's lock, so two threads cannot both register a stub for the
    // same implementation.
    stub = factory(static_cast<void*>(iface));
    if (stub == nullptr || stub->localBinder() == nullptr) {
        guard.unlock();
        return nullptr;
    }
    // The map keeps only a weak reference; once the last strong holder lets go, the next call
    // makes a new stub.
    gBnMap.setLocked(iface, wp<BHwBinder>(stub->localBinder()));
    return stub;
}

bool localImplHolds(const sp<IBase>& impl, const char* descriptor) {
    if (impl == nullptr) return false;
    // A failed interfaceChain call counts as not holding the descriptor.
    return canCastInterface(impl.get(), descriptor, false).withDefault(false);
}

// --- casts

Return<bool> canCastInterface(IBase* interface, const char* castTo, bool emitError) {
    if (interface == nullptr || castTo == nullptr) return false;
    // The root descriptor matches any interface without calling into it.
    if (strcmp(castTo, IBase::descriptor) == 0) return true;
    bool found = false;
    Return<void> ret = interface->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
        for (const hidl_string& d : chain) {
            if (d == castTo) {
                found = true;
                break;
            }
        }
    });
    if (!ret.isOk()) {
        // With emitError, the transport failure goes back to the caller; without it, a failed call
        // reads as false.
        if (emitError) return ret.status();
        return false;
    }
    return found;
}

std::string getDescriptor(IBase* interface) {
    if (interface == nullptr) return std::string();
    std::string out;
    Return<void> ret = interface->interfaceDescriptor([&](const hidl_string& d) { out = d; });
    // A failed call gives an empty string, which the callers here treat as no descriptor.
    return ret.isOk() ? out : std::string();
}

sp<IBase> wrapPassthroughImpl(sp<IBase> iface) {
    // Null and remote objects pass through unchanged; only local ones are wrapped.
    if (iface == nullptr || iface->isRemote()) return iface;
    const std::string descriptor = getDescriptor(iface.get());
    if (descriptor.empty()) return nullptr;
    BsConstructor factory = gBsConstructorMap.get(descriptor, nullptr);
    // With no passthrough factory for the descriptor, the result is null, not the unwrapped
    // object.
    if (!factory) return nullptr;
    return factory(static_cast<void*>(iface.get()));
}

}  // namespace details

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
    ProcessState::self()->setThreadPoolConfiguration(maxThreads, callerWillJoin);
}

}  // namespace hardware
}  // namespace android
