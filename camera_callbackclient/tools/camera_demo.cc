// camera_demo: one camera process creates a callback client in another, and a buffer goes
// round.
//
// Two processes of the host's simulated binder: "camera-server" registers its
// ICvxCallbackClient implementation; "camera-app" looks it up, creates a callback client
// and hands over its output surface with its own ICvxBufferCallback. The server then
// dequeues a buffer through that callback (a memfd that crosses as a new descriptor of the
// same file), draws into it, sets the frame's timestamp and enqueues it; the app finds the
// frame in its buffer. Each step prints one line; the exit status is 0 only when every
// call arrived where it should.
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/BpHwCvxCallbackClient.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxBufferCallback.h>
#include <vendor/corvexa/hardware/camera/callbackclient/1.0/ICvxCallbackClient.h>

#include <hidl/ServiceManagement.h>
#include <hostplatform/testing/Processes.h>
#include <hwbinder/sim.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using android::OK;
using android::sp;
using android::hardware::hidl_handle;
using android::hardware::hidl_vec;
using android::hardware::Return;
using hostplatform::testing::SimProcess;
namespace V1_0 = vendor::corvexa::hardware::camera::callbackclient::V1_0;
// Every interface method in this demo returns this status type, and text() turns it into its
// printable name.
typedef android::hardware::camera::common::V1_0::Status CameraStatus;

// This client id goes to createCallbackClient, setOutputSurfaces and destroyCallbackClient; the
// server only echoes it in its log lines.
const int64_t kClient = 42;
const int32_t kSurface = 1;
// The app hands out this buffer id from dequeueBuffer, and the server checks it in its callback
// and passes it back to enqueueBuffer.
const uint64_t kBuffer = 7;
// sizeof kFrame counts the terminating NUL, so 8 bytes are written and read back, and received
// compares equal to "frame 1" exactly.
const char kFrame[] = "frame 1";

// Each failed expect adds one here, and main returns 1 when the count is nonzero.
int failures = 0;

// The process name is padded to 14 columns so that lines from "camera-app" and "camera-server" (13
// characters) line up.
void say(const char* process, const std::string& line) { std::printf("%-14s %s\n", process, line.c_str()); }

void expect(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// A transport failure yields the error's description; otherwise the status name is used. The
// INTERNAL_ERROR default is never reached because the not-ok case already returned.
std::string text(const Return<CameraStatus>& r) {
    if (!r.isOk()) return r.description();
    return android::hardware::camera::common::V1_0::toString(r.withDefault(CameraStatus::INTERNAL_ERROR));
}

// Descriptors are compared by inode, so two different descriptor numbers of one memfd print the
// same value; "?" is printed when fstat fails.
std::string inode(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? std::to_string(st.st_ino) : "?";
}

// The app's side of the buffer queue: one memfd buffer for its one surface.
struct AppBuffers : public V1_0::ICvxBufferCallback {
    // The handle holds one descriptor and no ints: a 64-byte memfd, large enough for the 8-byte
    // frame.
    AppBuffers() : handle(native_handle_create(1, 0)) {
        handle->data[0] = memfd_create("camera-demo-buffer", MFD_CLOEXEC);
        expect(ftruncate(handle->data[0], 64) == 0, "the buffer has room");
    }
    // This object owns the handle for its whole life; the destructor closes the memfd and then
    // frees the handle.
    ~AppBuffers() override {
        native_handle_close(handle);
        native_handle_delete(handle);
    }
    // The object's own handle is passed to cb without being duplicated. cb runs before this method
    // returns, so the handle needs to stay valid only until then.
    Return<void> dequeueBuffer(int32_t surfaceId, const dequeueBuffer_cb& cb) override {
        say("camera-app", "dequeueBuffer(" + std::to_string(surfaceId) + "): buffer " + std::to_string(kBuffer) +
                              " (descriptor " + std::to_string(handle->data[0]) + ", inode " + inode(handle->data[0]) + ")");
        cb(CameraStatus::OK, kBuffer, handle, 0);
        return android::hardware::Void();
    }
    // The frame is read from offset 0, where the server's pwrite put it. Only the stored values
    // and the print need the lock, so the read happens before it is taken.
    Return<CameraStatus> enqueueBuffer(int32_t surfaceId, uint64_t bufferId) override {
        char frame[sizeof kFrame] = {};
        expect(pread(handle->data[0], frame, sizeof frame, 0) == sizeof frame, "the app reads its buffer");
        // The lock guards received and timestamp, which main reads at the end.
        std::lock_guard<std::mutex> g(lock);
        received = frame;
        say("camera-app", "enqueueBuffer(" + std::to_string(surfaceId) + ", " + std::to_string(bufferId) +
                              "): the buffer shows \"" + received + "\" at " + std::to_string(timestamp) + " ns");
        return CameraStatus::OK;
    }
    // Nothing in this demo calls cancelBuffer; it just reports OK.
    Return<CameraStatus> cancelBuffer(int32_t, uint64_t) override { return CameraStatus::OK; }
    // The stored value is printed by the next enqueueBuffer, so the server must call this first,
    // as renderFrame does.
    Return<CameraStatus> setTimestamp(int32_t surfaceId, int64_t t) override {
        std::lock_guard<std::mutex> g(lock);
        timestamp = t;
        say("camera-app", "setTimestamp(" + std::to_string(surfaceId) + ", " + std::to_string(t) + ")");
        return CameraStatus::OK;
    }

    native_handle_t* handle;
    std::mutex lock;
    int64_t timestamp = 0;
    std::string received;
};

// The server's callback clients: it keeps the buffer callback of each.
struct ServerClients : public V1_0::ICvxCallbackClient {
    // This returns ILLEGAL_ARGUMENT until createCallbackClient has run. The app calls it before
    // creating, so its first line shows ILLEGAL_ARGUMENT.
    Return<CameraStatus> existCallbackClient() override { return created ? CameraStatus::OK : CameraStatus::ILLEGAL_ARGUMENT; }
    Return<CameraStatus> createCallbackClient(int64_t clientId) override {
        say("camera-server", "createCallbackClient(" + std::to_string(clientId) + ")");
        created = true;
        return CameraStatus::OK;
    }
    Return<CameraStatus> setOutputSurfaces(int64_t clientId, const sp<V1_0::ICvxBufferCallback>& cb,
                                           const hidl_vec<int32_t>& surfaceIds) override {
        // The callback is a BpHwCvxBufferCallback only if it crossed the binder; a local object
        // would fail the cast, and "?" would be printed.
        const bool remote = dynamic_cast<V1_0::BpHwCvxBufferCallback*>(cb.get()) != nullptr;
        say("camera-server", "setOutputSurfaces(" + std::to_string(clientId) + ", " +
                                 (remote ? "a proxy of the app's callback" : "?") + ", " +
                                 std::to_string(surfaceIds.size()) + " surface)");
        expect(remote, "the callback arrives as a proxy");
        // A strong reference is kept so that main's second server.run can reach the app's
        // callback.
        callback = cb;
        return CameraStatus::OK;
    }
    Return<CameraStatus> destroyCallbackClient(int64_t clientId) override {
        say("camera-server", "destroyCallbackClient(" + std::to_string(clientId) + ")");
        // This drops the proxy of the app's callback and marks the client as gone, so
        // existCallbackClient again returns ILLEGAL_ARGUMENT.
        callback.clear();
        created = false;
        return CameraStatus::OK;
    }
    bool created = false;
    sp<V1_0::ICvxBufferCallback> callback;
};

// One frame on the server: dequeue the app's buffer, draw, stamp, enqueue.
void renderFrame(const sp<V1_0::ICvxBufferCallback>& callback, int appFd) {
    // drawn is set only inside the callback, so it stays false if the callback never runs or
    // returns early.
    bool drawn = false;
    Return<void> dequeued =
        callback->dequeueBuffer(kSurface, [&](CameraStatus status, uint64_t bufferId, const hidl_handle& h, uint32_t) {
            const native_handle_t* buffer = h.getNativeHandle();
            expect(status == CameraStatus::OK && bufferId == kBuffer && buffer != nullptr && buffer->numFds == 1,
                   "the buffer arrives");
            // This check must come before data[0] is indexed; the expect above only counts the
            // failure and does not stop the lambda.
            if (buffer == nullptr || buffer->numFds != 1) return;
            const int fd = buffer->data[0];
            say("camera-server", "dequeueBuffer(" + std::to_string(kSurface) + ") -> buffer " + std::to_string(bufferId) +
                                     " (descriptor " + std::to_string(fd) + ", inode " + inode(fd) + ")");
            // The check needs both conditions: a different descriptor number, and the same inode
            // as the app's memfd.
            expect(fd != appFd && inode(fd) == inode(appFd), "a new descriptor of the same file");
            // The handle lives in the reply: draw while the callback runs.
            drawn = pwrite(fd, kFrame, sizeof kFrame, 0) == sizeof kFrame;
            say("camera-server", std::string("drew \"") + kFrame + "\" into buffer " + std::to_string(bufferId));
        });
    expect(dequeued.isOk() && drawn, "dequeueBuffer");
    // main later checks the app's stored timestamp against this same value.
    Return<CameraStatus> stamped = callback->setTimestamp(kSurface, 33333333);
    say("camera-server", "setTimestamp(" + std::to_string(kSurface) + ", 33333333) -> " + text(stamped));
    expect(stamped.isOk(), "setTimestamp");
    // Enqueueing after setTimestamp lets the app print both the frame and its timestamp in one
    // line.
    Return<CameraStatus> enqueued = callback->enqueueBuffer(kSurface, kBuffer);
    say("camera-server", "enqueueBuffer(" + std::to_string(kSurface) + ", " + std::to_string(kBuffer) + ") -> " +
                             text(enqueued));
    expect(enqueued.isOk(), "enqueueBuffer");
}

}  // namespace

int main() {
    std::printf("camera: one process creates a callback client in another; a buffer goes round\n");
    SimProcess server("camera-server"), app("camera-app", 2, false);
    // Both objects are created before any run so that every lambda captures the same instances;
    // the server also reads the app's descriptor number from buffers.
    sp<ServerClients> clients = new ServerClients;
    sp<AppBuffers> buffers = new AppBuffers;
    // Registration comes first so that the app's getService in the next run finds "default".
    server.run([&] { expect(clients->registerAsService("default") == OK, "registerAsService"); });
    say("camera-server", "registered ICvxCallbackClient \"default\"");

    app.run([&] {
        sp<V1_0::ICvxCallbackClient> service = V1_0::ICvxCallbackClient::getService("default");
        const bool proxy = dynamic_cast<V1_0::BpHwCvxCallbackClient*>(service.get()) != nullptr;
        say("camera-app", std::string("getService(\"default\") -> ") + (proxy ? "BpHwCvxCallbackClient" : "nothing"));
        expect(proxy, "getService");
        if (!proxy) return;
        say("camera-app", "existCallbackClient() -> " + text(service->existCallbackClient()));
        Return<CameraStatus> created = service->createCallbackClient(kClient);
        say("camera-app", "createCallbackClient(" + std::to_string(kClient) + ") -> " + text(created));
        // Both checks are needed: the call has to arrive, and the server has to answer OK.
        expect(created.isOk() && created.withDefault(CameraStatus::INTERNAL_ERROR) == CameraStatus::OK, "create");
        // buffers is the app's own callback object; the server side checks that it arrives as a
        // proxy.
        Return<CameraStatus> surfaces = service->setOutputSurfaces(kClient, buffers, {kSurface});
        say("camera-app", "setOutputSurfaces(" + std::to_string(kClient) + ", its own buffer callback, [" +
                              std::to_string(kSurface) + "]) -> " + text(surfaces) + "; its thread pool now runs: " +
                              (android::hardware::ProcessState::self()->isThreadPoolStarted() ? "yes" : "no"));
        expect(surfaces.isOk(), "setOutputSurfaces");
    });

    server.run([&] {
        // renderFrame runs only if setOutputSurfaces stored a callback. The app's descriptor
        // number is passed so the server can tell that it received a different descriptor of the
        // same file.
        if (clients->callback != nullptr) renderFrame(clients->callback, buffers->handle->data[0]);
    });

    app.run([&] {
        // The service is looked up again because the earlier reference was local to the previous
        // lambda.
        sp<V1_0::ICvxCallbackClient> service = V1_0::ICvxCallbackClient::getService("default");
        if (service == nullptr) return;
        Return<CameraStatus> destroyed = service->destroyCallbackClient(kClient);
        say("camera-app", "destroyCallbackClient(" + std::to_string(kClient) + ") -> " + text(destroyed));
        expect(destroyed.isOk(), "destroyCallbackClient");
    });
    {
        // The lock is taken because received and timestamp are written in enqueueBuffer and
        // setTimestamp under this same lock.
        std::lock_guard<std::mutex> g(buffers->lock);
        // Both the frame text and the timestamp must match for the round trip to count.
        expect(buffers->received == kFrame && buffers->timestamp == 33333333, "the frame went round");
    }
    hostplatform::testing::clearServices();
    // Any failed step from either process makes the exit status 1.
    if (failures != 0) {
        std::printf("camera: %d step(s) failed\n", failures);
        return 1;
    }
    std::printf("camera: the buffer went round\n");
    return 0;
}
