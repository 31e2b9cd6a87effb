/*
 * RecordingBinder keeps a copy of every transaction sent to it, together with its code and flags.
 * Oneway transactions stop there. Other transactions are answered by a test-set handler, or with
 * an OK status when no handler is set. Link and unlink calls are counted, and linked recipients
 * are kept in a list. The setters can make transact, link and unlink return chosen errors. All
 * state sits behind one mutex, and the getters return copies.
 */
#include <hostplatform/testing/FakeBinder.h>

#include <hidl/HidlBinderSupport.h>

using android::OK;
using android::sp;
using android::status_t;
using android::wp;
using android::hardware::FlatParcel;
using android::hardware::Parcel;

namespace hostplatform {
namespace testing {

void RecordingBinder::setHandler(Handler h) {
    std::lock_guard<std::mutex> g(lock_);
    handler_ = std::move(h);
}
void RecordingBinder::setTransactStatus(status_t st) {
    std::lock_guard<std::mutex> g(lock_);
    transactStatus_ = st;
}
void RecordingBinder::setLinkStatus(status_t st) {
    std::lock_guard<std::mutex> g(lock_);
    linkStatus_ = st;
}
void RecordingBinder::setUnlinkStatus(status_t st) {
    std::lock_guard<std::mutex> g(lock_);
    unlinkStatus_ = st;
}

std::vector<RecordingBinder::Transaction> RecordingBinder::transactions() const {
    std::lock_guard<std::mutex> g(lock_);
    return transactions_;
}
size_t RecordingBinder::linkCalls() const {
    std::lock_guard<std::mutex> g(lock_);
    return linkCalls_;
}
size_t RecordingBinder::unlinkCalls() const {
    std::lock_guard<std::mutex> g(lock_);
    return unlinkCalls_;
}
std::vector<wp<android::hardware::IBinder::DeathRecipient>> RecordingBinder::linked() const {
    std::lock_guard<std::mutex> g(lock_);
    return linked_;
}

// The handler is copied under the lock and called outside it. A handler can therefore call
// transactions() or a setter without deadlocking on the non-recursive mutex.
status_t RecordingBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                   android::hardware::TransactCallback) {
    Handler handler;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A failure status set earlier returns before anything is recorded.
        if (transactStatus_ != OK) return transactStatus_;
        handler = handler_;
    }
    Transaction t;
    t.code = code;
    t.flags = flags;
    FlatParcel flat;
    // The incoming parcel is flattened and then rebuilt into a new Parcel. The record keeps both
    // the raw bytes and a readable parcel. If either step fails, that status is returned and
    // nothing is recorded.
    status_t st = data.flatten(&flat);
    if (st != OK) return st;
    t.bytes = flat.bytes;
    t.data = std::make_shared<Parcel>();
    st = t.data->unflatten(std::move(flat));
    if (st != OK) return st;
    auto received = t.data;
    {
        std::lock_guard<std::mutex> g(lock_);
        transactions_.push_back(std::move(t));
    }
    // Oneway calls are recorded but never reach the handler.
    if (flags & FLAG_ONEWAY) return OK;
    Parcel local;
    // With a null reply, the handler still gets a scratch parcel, which is then dropped.
    Parcel* out = reply ? reply : &local;
    // The handler reads the shared recorded parcel from its start.
    received->setDataPosition(0);
    if (handler) {
        st = handler(code, *received, out);
    } else {
        st = android::hardware::writeToParcel(android::hardware::Status::ok(), out);
    }
    // The position is reset again because transactions() hands out this same parcel, so a later
    // reader also starts at offset 0.
    received->setDataPosition(0);
    return st;
}

// Every call is counted. The recipient is kept only when the configured link status is OK, and
// that status is returned either way.
status_t RecordingBinder::linkToDeath(const sp<DeathRecipient>& recipient, void*, uint32_t) {
    std::lock_guard<std::mutex> g(lock_);
    ++linkCalls_;
    if (linkStatus_ == OK) linked_.push_back(recipient);
    return linkStatus_;
}

// Only the first matching entry is removed, so a recipient linked twice stays once. The configured
// status is returned even when nothing matched, and outRecipient is left untouched in that case.
status_t RecordingBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void*, uint32_t,
                                        wp<DeathRecipient>* outRecipient) {
    std::lock_guard<std::mutex> g(lock_);
    ++unlinkCalls_;
    for (auto it = linked_.begin(); it != linked_.end(); ++it) {
        if (*it == recipient) {
            if (outRecipient) *outRecipient = *it;
            linked_.erase(it);
            break;
        }
    }
    return unlinkStatus_;
}

}  // namespace testing
}  // namespace hostplatform
