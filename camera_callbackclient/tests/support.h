// Test support of the camera library: recording implementations of both interfaces,
// buffers backed by a memfd, the units as the typed tests take them, and a view of the
// items of a parcel.
#pragma once

#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BnHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BsCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BsCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.h>

#include <hostplatform/testing/Journal.h>
#include <hostplatform/testing/Processes.h>
#include <hostplatform/testing/Publish.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace camera_test {

using android::sp;
using android::hardware::Return;
namespace V1_0 = vendor::corvexa::hardware::camera::callbackclient::V1_0;
typedef android::hardware::camera::common::V1_0::Status CameraStatus;
using hostplatform::testing::Journal;
using hostplatform::testing::publish;
using hostplatform::testing::SimProcess;

// What an implementation answers a call of `code` with: no enumerator, so that a value cut
// short or taken from another place shows.
constexpr CameraStatus answerOf(uint32_t code) { return static_cast<CameraStatus>(0xCA000000u | code); }

// The results dequeueBuffer answers with (the handle is not owned).
struct Dequeued {
    CameraStatus status = answerOf(1);
    uint64_t bufferId = (uint64_t(1) << 63) + 5;
    const native_handle_t* buffer = nullptr;
    uint32_t extraValue = 0xFFFFFFF0u;
};

// Records every call ("<code> <name>(<arguments>)"); each Status method answers with
// answerOf(code), or with a failed status after failCalls().
struct BufferCallback : public V1_0::ICvxBufferCallback, public Journal {
    // dequeueBuffer calls its callback `answers` times with `answer`, then runs `after`.
    Dequeued answer;
    int answers = 1;
    std::function<void()> after;

    Return<void> dequeueBuffer(int32_t surfaceId, const dequeueBuffer_cb& cb) override;
    Return<CameraStatus> enqueueBuffer(int32_t surfaceId, uint64_t bufferId) override;
    Return<CameraStatus> cancelBuffer(int32_t surfaceId, uint64_t bufferId) override;
    Return<CameraStatus> setTimestamp(int32_t surfaceId, int64_t timestamp) override;
};

struct CallbackClient : public V1_0::ICvxCallbackClient, public Journal {
    // Runs inside setOutputSurfaces with the callback it received, which it also keeps.
    std::function<void(const sp<V1_0::ICvxBufferCallback>&)> withCallback;
    sp<V1_0::ICvxBufferCallback> callback;

    Return<CameraStatus> existCallbackClient() override;
    Return<CameraStatus> createCallbackClient(int64_t clientId) override;
    Return<CameraStatus> setOutputSurfaces(int64_t clientId, const sp<V1_0::ICvxBufferCallback>& bufferCallback,
                                           const android::hardware::hidl_vec<int32_t>& surfaceIds) override;
    Return<CameraStatus> destroyCallbackClient(int64_t clientId) override;
};

// The two interfaces as the typed tests take them (service_suite.h, pattern_suite.h).
struct BufferCallbackUnit {
    typedef V1_0::ICvxBufferCallback I;
    typedef V1_0::BpHwCvxBufferCallback Bp;
    typedef V1_0::BnHwCvxBufferCallback Bn;
    typedef V1_0::BsCvxBufferCallback Bs;
    typedef BufferCallback Impl;
    static constexpr const char* kTag = "vendor.corvexa.hardware.camera.callbackclient@1.0::CvxBufferCallback";
    static constexpr const char* kName = "ICvxBufferCallback";
};
struct CallbackClientUnit {
    typedef V1_0::ICvxCallbackClient I;
    typedef V1_0::BpHwCvxCallbackClient Bp;
    typedef V1_0::BnHwCvxCallbackClient Bn;
    typedef V1_0::BsCvxCallbackClient Bs;
    typedef CallbackClient Impl;
    static constexpr const char* kTag = "vendor.corvexa.hardware.camera.callbackclient@1.0::CvxCallbackClient";
    static constexpr const char* kName = "ICvxCallbackClient";
};
typedef ::testing::Types<BufferCallbackUnit, CallbackClientUnit> Units;

// A buffer: a memfd with a few bytes, in a native handle of one descriptor and two
// integers (owned, closed with the object).
class MemfdBuffer {
public:
    MemfdBuffer();
    ~MemfdBuffer();
    MemfdBuffer(const MemfdBuffer&) = delete;
    MemfdBuffer& operator=(const MemfdBuffer&) = delete;
    const native_handle_t* handle() const { return handle_; }
    int fd() const { return handle_->data[0]; }

private:
    native_handle_t* handle_;
};

// Whether two descriptors name the same file (device and inode).
bool sameFile(int a, int b);

// The items of a parcel, one line each: "Token <text>", "I32 -3", "U64 5", "Binder null",
// "Binder", "Buffer 16", "Buffer 12 in 2 at 0 [1, -2, 3]" (an embedded buffer of int32s),
// "Handle null", "Handle fds 1 ints 2".
std::vector<std::string> items(const android::hardware::Parcel& p);

}  // namespace camera_test
