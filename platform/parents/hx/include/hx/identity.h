// The identity methods of an interface class, from its chain of parent classes: each
// class names its parent as hx_parent and has a descriptor and a digest (kHash).
#pragma once

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <type_traits>
#include <vector>

namespace hx __attribute__((visibility("hidden"))) {

inline ::android::hardware::Status nullCallback() {
    return ::android::hardware::Status::fromExceptionCode(::android::hardware::Status::EX_ILLEGAL_ARGUMENT,
                                                          "Null synchronous callback passed.");
}

// The object that the runtime hands a factory of its constructor maps (an IBase, as an
// untyped pointer), as an I: null when it is not one, whatever descriptor it reports. A
// factory that gets null makes nothing, so the object is neither served nor wrapped.
template <typename I>
I* factoryObject(void* iface) {
    return dynamic_cast<I*>(static_cast<::android::hidl::base::V1_0::IBase*>(iface));
}

template <typename I>
void appendChain(std::vector<const char*>* descriptors, std::vector<const uint8_t*>* digests) {
    descriptors->push_back(I::descriptor);
    digests->push_back(&I::kHash[0]);
    if constexpr (!std::is_same<I, ::android::hidl::base::V1_0::IBase>::value)
        appendChain<typename I::hx_parent>(descriptors, digests);
}

// interfaceChain of class I: its descriptor, then each parent's, down to IBase.
template <typename I>
::android::hardware::Return<void> replyInterfaceChain(const ::android::hidl::base::V1_0::IBase::interfaceChain_cb& cb) {
    if (!cb) return nullCallback();
    std::vector<const char*> d;
    std::vector<const uint8_t*> h;
    appendChain<I>(&d, &h);
    ::android::hardware::hidl_vec<::android::hardware::hidl_string> chain(d.size());
    for (size_t i = 0; i < d.size(); ++i) chain[i] = d[i];
    cb(chain);
    return ::android::hardware::Void();
}

// getHashChain of class I: one 32-byte digest per chain entry, in chain order.
template <typename I>
::android::hardware::Return<void> replyHashChain(const ::android::hidl::base::V1_0::IBase::getHashChain_cb& cb) {
    if (!cb) return nullCallback();
    std::vector<const char*> d;
    std::vector<const uint8_t*> h;
    appendChain<I>(&d, &h);
    ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>> chain(h.size());
    for (size_t i = 0; i < h.size(); ++i) std::copy(h[i], h[i] + 32, chain[i].data());
    cb(chain);
    return ::android::hardware::Void();
}

template <typename I>
::android::hardware::Return<void> replyDescriptor(const ::android::hidl::base::V1_0::IBase::interfaceDescriptor_cb& cb) {
    if (!cb) return nullCallback();
    cb(::android::hardware::hidl_string(I::descriptor));
    return ::android::hardware::Void();
}

}  // namespace hx
