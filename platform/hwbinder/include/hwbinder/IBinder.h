// The binder object: what a transaction is sent to.
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace android {
namespace hardware {

class BHwBinder;
class BpHwBinder;
class Parcel;

// Sends a two-way reply; given to onTransact, called at most once by the stub.
typedef std::function<void(Parcel&)> TransactCallback;

class IBinder : public virtual RefBase {
public:
    enum {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x0effffff,
        FLAG_ONEWAY = 0x00000001,
    };

    // Told when the process that owns a remote binder dies.
    class DeathRecipient : public virtual RefBase {
    public:
        virtual void binderDied(const wp<IBinder>& who) = 0;
    };

    typedef void (*object_cleanup_func)(const void* id, void* obj, void* cleanupCookie);

    // Sends a transaction. Two-way (flags 0): returns once the reply is in `reply`.
    // One-way (FLAG_ONEWAY): returns once the call is queued; `reply` stays empty.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0,
                              TransactCallback callback = nullptr) = 0;
    virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr,
                                 uint32_t flags = 0) = 0;
    virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                   uint32_t flags = 0, wp<DeathRecipient>* outRecipient = nullptr) = 0;
    virtual bool checkSubclass(const void* subclassID) const;
    virtual void attachObject(const void* objectID, void* object, void* cleanupCookie,
                              object_cleanup_func func) = 0;
    virtual void* findObject(const void* objectID) const = 0;
    virtual void detachObject(const void* objectID) = 0;
    // Non-null for a binder that lives in this process.
    virtual BHwBinder* localBinder();
    // Non-null for a binder of another process.
    virtual BpHwBinder* remoteBinder();

protected:
    IBinder() = default;
    virtual ~IBinder();
};

namespace details {

// The objects attached to a binder; each cleanup function runs when the table goes.
class BinderObjects {
public:
    BinderObjects() = default;
    BinderObjects(const BinderObjects&) = delete;
    BinderObjects& operator=(const BinderObjects&) = delete;
    ~BinderObjects();

    void attach(const void* objectID, void* object, void* cleanupCookie, IBinder::object_cleanup_func func);
    void* find(const void* objectID) const;
    void detach(const void* objectID);

private:
    struct Entry {
        void* object;
        void* cookie;
        IBinder::object_cleanup_func func;
    };
    mutable std::mutex mLock;
    std::map<const void*, Entry> mObjects;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
