// What reaches a receiver in the pointer slots of a message: each slot that an embedded
// buffer names (parent and offset), with the value it arrived with. A read of the child
// points the slot at the receiver's own copy, so the slots are taken before anything is
// read.
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hostplatform/testing/Processes.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hostplatform {
namespace testing {

// A pointer slot that a received child buffer names, with the value it holds.
struct Slot {
    uint32_t code;  // of the transaction
    size_t parent;
    size_t offset;
    uint64_t value;
};

// The slots named by the children of a received parcel, as they hold now (read before
// any child is read: as they arrived).
std::vector<Slot> namedSlots(const ::android::hardware::Parcel& received, uint32_t code);

// The slots that hold anything but zero, as "<code>:<parent>+<offset>=0x<value>".
std::vector<std::string> nonZero(const std::vector<Slot>& slots);

// A binder in front of an object's stub: notes the slots of every request it receives,
// then the stub serves the same parcel.
class SlotWatch : public ::android::hardware::BHwBinder {
public:
    // In front of the stub of `impl` (made in the calling thread's process).
    explicit SlotWatch(const ::android::sp<::android::hidl::base::V1_0::IBase>& impl);

    // Every slot noted so far, in the order received.
    std::vector<Slot> slots() const;

protected:
    ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                   ::android::hardware::Parcel* reply, uint32_t flags,
                                   ::android::hardware::TransactCallback callback) override;

private:
    ::android::sp<::android::hidl::base::V1_0::BnHwBase> stub_;
    mutable std::mutex lock_;
    std::vector<Slot> slots_;
};

// As publish(): gives process `to` the object `impl` of process `owner`, seen from `to`
// as a remote IBase, here through a SlotWatch made in `owner` (returned in `watch`).
::android::sp<::android::hidl::base::V1_0::IBase> publishWatched(
    const ::android::sp<::android::hidl::base::V1_0::IBase>& impl, const SimProcess& owner, const SimProcess& to,
    ::android::sp<SlotWatch>* watch);

}  // namespace testing
}  // namespace hostplatform
