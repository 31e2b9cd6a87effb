// A binder that records what is sent to it, for byte-level tests of proxies, and
// counts death-recipient links.
#pragma once

#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace hostplatform {
namespace testing {

class RecordingBinder : public android::hardware::IBinder {
public:
    struct Transaction {
        uint32_t code;
        uint32_t flags;
        std::vector<uint8_t> bytes;                           // the flattened data
        std::shared_ptr<android::hardware::Parcel> data;      // the data as received
    };
    // Answers a two-way call; the default answers OK with an OK status in the reply.
    typedef std::function<android::status_t(uint32_t code, const android::hardware::Parcel& data,
                                            android::hardware::Parcel* reply)>
        Handler;

    void setHandler(Handler h);
    // Status of every later transact() (before anything is recorded when not OK).
    void setTransactStatus(android::status_t st);
    void setLinkStatus(android::status_t st);
    void setUnlinkStatus(android::status_t st);

    std::vector<Transaction> transactions() const;
    size_t linkCalls() const;
    size_t unlinkCalls() const;
    // Recipients currently linked, oldest first.
    std::vector<android::wp<DeathRecipient>> linked() const;

    android::status_t transact(uint32_t code, const android::hardware::Parcel& data,
                               android::hardware::Parcel* reply, uint32_t flags = 0,
                               android::hardware::TransactCallback callback = nullptr) override;
    android::status_t linkToDeath(const android::sp<DeathRecipient>& recipient, void* cookie = nullptr,
                                  uint32_t flags = 0) override;
    android::status_t unlinkToDeath(const android::wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                    uint32_t flags = 0,
                                    android::wp<DeathRecipient>* outRecipient = nullptr) override;
    void attachObject(const void*, void*, void*, object_cleanup_func) override {}
    void* findObject(const void*) const override { return nullptr; }
    void detachObject(const void*) override {}

private:
    mutable std::mutex lock_;
    Handler handler_;
    android::status_t transactStatus_ = android::OK;
    android::status_t linkStatus_ = android::OK;
    android::status_t unlinkStatus_ = android::OK;
    std::vector<Transaction> transactions_;
    std::vector<android::wp<DeathRecipient>> linked_;
    size_t linkCalls_ = 0;
    size_t unlinkCalls_ = 0;
};

}  // namespace testing
}  // namespace hostplatform
