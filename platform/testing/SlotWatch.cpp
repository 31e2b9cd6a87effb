/*
 * SlotWatch sits in front of a local HIDL stub. For each incoming transaction, it records every
 * buffer item that has a parent, along with the 64-bit value stored in that parent at the child's
 * offset, and then forwards the call. nonZero() formats the slots whose value is not zero.
 * publishWatched() builds the watch in one simulated process and returns a proxy to it in another.
 */
#include <hostplatform/testing/SlotWatch.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>

#include <cstring>
#include <sstream>

using android::sp;
using android::status_t;
using android::hardware::IBinder;
using android::hardware::Parcel;
using android::hidl::base::V1_0::BnHwBase;
using android::hidl::base::V1_0::BpHwBase;
using android::hidl::base::V1_0::IBase;

namespace hostplatform {
namespace testing {

std::vector<Slot> namedSlots(const Parcel& received, uint32_t code) {
    std::vector<Slot> out;
    // A received parcel has checked every parent and offset: an earlier non-null buffer
    // with room for a pointer there.
    for (size_t i = 0; i < received.itemCount(); ++i) {
        const Parcel::ItemView child = received.itemAt(i);
        if (child.kind != Parcel::Kind::Buffer || child.parent == Parcel::kNoParent) continue;
        uint64_t value;
        // Reads through memcpy because the offset need not be 8-byte aligned. Parent 0 with offset
        // 8 reads bytes 8 to 15 of item 0.
        memcpy(&value, received.itemAt(child.parent).data + child.offset, sizeof value);
        out.push_back(Slot{code, child.parent, child.offset, value});
    }
    return out;
}

std::vector<std::string> nonZero(const std::vector<Slot>& slots) {
    std::vector<std::string> out;
    for (const Slot& s : slots) {
        if (s.value == 0) continue;
        std::ostringstream o;
        // Only the value is printed in hex: code 5, parent 0, offset 8, value 255 gives
        // "5:0+8=0xff".
        o << s.code << ":" << s.parent << "+" << s.offset << "=0x" << std::hex << s.value;
        out.push_back(o.str());
    }
    return out;
}

// stub_ stays null when impl has no binder or its local binder is not a BnHwBase.
SlotWatch::SlotWatch(const sp<IBase>& impl) {
    sp<IBinder> binder = ::android::hardware::toBinder<IBase>(impl);
    stub_ = binder == nullptr ? nullptr : dynamic_cast<BnHwBase*>(binder->localBinder());
}

std::vector<Slot> SlotWatch::slots() const {
    std::lock_guard<std::mutex> g(lock_);
    return slots_;
}

status_t SlotWatch::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                               ::android::hardware::TransactCallback callback) {
    // Slots are recorded before forwarding, even when there is no stub. In that case the call then
    // fails with UNKNOWN_TRANSACTION.
    const std::vector<Slot> seen = namedSlots(data, code);
    {
        std::lock_guard<std::mutex> g(lock_);
        slots_.insert(slots_.end(), seen.begin(), seen.end());
    }
    if (stub_ == nullptr) return ::android::UNKNOWN_TRANSACTION;
    return stub_->onTransact(code, data, reply, flags, std::move(callback));
}

// The watch is created inside owner's run. Its binder is transferred to `to`, and the proxy is
// built inside to's run. The watch is returned through `watch` so the test can read its slots.
sp<IBase> publishWatched(const sp<IBase>& impl, const SimProcess& owner, const SimProcess& to, sp<SlotWatch>* watch) {
    *watch = owner.run([&] { return sp<SlotWatch>(new SlotWatch(impl)); });
    sp<IBinder> theirs = sim::transferBinder(*watch, to);
    return to.run([&] { return ::android::hardware::fromBinder<IBase, BpHwBase>(theirs); });
}

}  // namespace testing
}  // namespace hostplatform
