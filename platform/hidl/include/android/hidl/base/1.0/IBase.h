// android.hidl.base@1.0::IBase: the root of every HIDL interface.
#pragma once

#include <android/hidl/base/1.0/types.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <functional>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

struct IBase : virtual public ::android::RefBase {
    typedef std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_string>&)>
        interfaceChain_cb;
    typedef std::function<void(const ::android::hardware::hidl_string&)> interfaceDescriptor_cb;
    typedef std::function<void(const ::android::hardware::hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>&)>
        getHashChain_cb;
    typedef std::function<void(const DebugInfo&)> getDebugInfo_cb;

    // The slots below keep this order in every interface that derives from IBase.
    virtual bool isRemote() const { return false; }
    virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);
    virtual ::android::hardware::Return<void> debug(
        const ::android::hardware::hidl_handle& fd,
        const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);
    virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);
    virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);
    virtual ::android::hardware::Return<void> setHALInstrumentation();
    virtual ::android::hardware::Return<bool> linkToDeath(
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie);
    virtual ::android::hardware::Return<void> ping();
    virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);
    virtual ::android::hardware::Return<void> notifySyspropsChanged();
    virtual ::android::hardware::Return<bool> unlinkToDeath(
        const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);
    virtual ~IBase() {}

    static const char* descriptor;
    // The published digest of this interface's definition.
    static const uint8_t kHash[32];

    static ::android::hardware::Return<::android::sp<IBase>> castFrom(const ::android::sp<IBase>& parent,
                                                                      bool emitError = false);
};

// Architecture of this build: 32-bit on the device, 64-bit on a 64-bit host.
constexpr DebugInfo::Architecture kBuildArchitecture =
    sizeof(void*) == 4 ? DebugInfo::Architecture::IS_32BIT : DebugInfo::Architecture::IS_64BIT;

std::string toString(const ::android::sp<IBase>& o);

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

namespace android::hardware::details {
// The text toString gives an interface object: "[class or subclass of <descriptor>]"
// then "@remote" or "@local"; "null" for no object.
std::string describeInterface(const char* descriptor, const ::android::hidl::base::V1_0::IBase* object);
}  // namespace android::hardware::details
