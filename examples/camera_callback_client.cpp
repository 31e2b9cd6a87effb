// Both sides of the camera callback-client interfaces in one program: a serving side
// registers its ICvxCallbackClient; a calling side creates a callback client and hands
// over its output surface with its own ICvxBufferCallback; through that callback the
// serving side dequeues a buffer (a memfd), draws into it, stamps it and enqueues it.
//
//   example_camera_callback_client
//
// In one plain program getService gives the registered implementation object itself,
// and every call is a plain virtual call on the caller's thread. On a device the two
// sides are two processes, and the same code runs through the binder proxies and stubs.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace vendor::corvexa::hardware::camera::callbackclient;
using android::sp;
using android::hardware::hidl_handle;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using Status = android::hardware::camera::common::V1_0::Status;

// calling process: one buffer (a memfd) for its one surface.
struct BufferCallback : V1_0::ICvxBufferCallback {
    BufferCallback() : handle(native_handle_create(1, 0)) {
        handle->data[0] = memfd_create("camera-example-buffer", MFD_CLOEXEC);
        if (handle->data[0] < 0 || ftruncate(handle->data[0], 4096) != 0) std::perror("memfd");
    }
    ~BufferCallback() override {
        native_handle_close(handle);
        native_handle_delete(handle);
    }
    Return<void> dequeueBuffer(int32_t /*surfaceId*/, const dequeueBuffer_cb& cb) override {
        cb(Status::OK, /*bufferId=*/7, handle, /*extraValue=*/0);  // the handle stays ours
        return Void();
    }
    Return<Status> enqueueBuffer(int32_t surfaceId, uint64_t bufferId) override {
        char frame[16] = {};
        if (pread(handle->data[0], frame, sizeof frame - 1, 0) < 0) return Status::INTERNAL_ERROR;
        std::printf("calling process: surface %d, buffer %llu, at %lld ns: \"%s\"\n", surfaceId,
                    static_cast<unsigned long long>(bufferId), static_cast<long long>(timestamp), frame);
        shown = std::strcmp(frame, "frame 1") == 0;
        return Status::OK;
    }
    Return<Status> cancelBuffer(int32_t, uint64_t) override { return Status::OK; }
    Return<Status> setTimestamp(int32_t, int64_t t) override {
        timestamp = t;
        return Status::OK;
    }
    native_handle_t* handle;
    int64_t timestamp = 0;
    bool shown = false;
};

// serving process: keeps the buffer callback it receives.
struct CallbackClients : V1_0::ICvxCallbackClient {
    Return<Status> existCallbackClient() override { return Status::OK; }
    Return<Status> createCallbackClient(int64_t) override { return Status::OK; }
    Return<Status> setOutputSurfaces(int64_t, const sp<V1_0::ICvxBufferCallback>& cb,
                                     const hidl_vec<int32_t>&) override {
        callback = cb;
        return Status::OK;
    }
    Return<Status> destroyCallbackClient(int64_t) override {
        callback.clear();
        return Status::OK;
    }
    sp<V1_0::ICvxBufferCallback> callback;
};

int main() {
    // serving process
    sp<CallbackClients> server = new CallbackClients;
    server->registerAsService("default");

    // calling process
    sp<BufferCallback> myBufferCallback = new BufferCallback;
    android::sp<V1_0::ICvxCallbackClient> clients = V1_0::ICvxCallbackClient::getService("default");
    clients->createCallbackClient(42);
    clients->setOutputSurfaces(42, myBufferCallback, {1});   // between processes, as a binder

    // serving process, through the V1_0::ICvxBufferCallback it received
    sp<V1_0::ICvxBufferCallback> callback = server->callback;
    const int64_t timestampNs = 33333333;
    uint64_t bufferId = 0;
    callback->dequeueBuffer(1, [&](auto status, uint64_t id, const hidl_handle& buffer,
                                   uint32_t /*extraValue*/) {  // buffer is valid in here only
        const native_handle_t* h = buffer.getNativeHandle();
        if (status != Status::OK || h == nullptr || h->numFds != 1) return;
        bufferId = id;
        if (pwrite(h->data[0], "frame 1", 7, 0) != 7) std::perror("pwrite");  // draw
    });
    callback->setTimestamp(1, timestampNs);
    callback->enqueueBuffer(1, bufferId);

    clients->destroyCallbackClient(42);
    return myBufferCallback->shown ? 0 : 1;
}
