/*
 * Defines the recording implementations of both camera interfaces, the memfd buffer and the parcel
 * view declared in support.h. Each interface method first writes "<code> <name>(<arguments>)" to
 * its Journal through record, then answers through answered: the failure record returned, if any,
 * otherwise answerOf(code), so a test can tell which method's answer came back. dequeueBuffer and
 * setOutputSurfaces then run the hooks a test has set (answers, answer and after; withCallback)
 * before returning.
 */
#include "support.h"

#include <hx/values.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace camera_test {

using android::hardware::hidl_vec;
using android::hardware::Parcel;

namespace {

// The Status a method answers with: answerOf(code), or the failure the journal gave.
Return<CameraStatus> answered(uint32_t code, const Return<void>& recorded) {
    // A failed Return<void> is turned into a Return<CameraStatus> with the same status, so
    // failCalls() shows through every Status method unchanged.
    if (!recorded.isOk()) return recorded.status();
    return answerOf(code);
}

}  // namespace

Return<void> BufferCallback::dequeueBuffer(int32_t surfaceId, const dequeueBuffer_cb& cb) {
    Return<void> recorded = record(1, "dequeueBuffer", hx::renderArgs(surfaceId));
    // The callback runs exactly `answers` times with the same values: 0 never calls it, and 2
    // calls it twice. This lets tests check that a relay neither drops nor repeats calls; `after`
    // runs only once every callback has run.
    for (int i = 0; i < answers; ++i) cb(answer.status, answer.bufferId, answer.buffer, answer.extraValue);
    if (after) after();
    return recorded;
}

Return<CameraStatus> BufferCallback::enqueueBuffer(int32_t surfaceId, uint64_t bufferId) {
    return answered(2, record(2, "enqueueBuffer", hx::renderArgs(surfaceId, bufferId)));
}

Return<CameraStatus> BufferCallback::cancelBuffer(int32_t surfaceId, uint64_t bufferId) {
    return answered(3, record(3, "cancelBuffer", hx::renderArgs(surfaceId, bufferId)));
}

Return<CameraStatus> BufferCallback::setTimestamp(int32_t surfaceId, int64_t timestamp) {
    return answered(4, record(4, "setTimestamp", hx::renderArgs(surfaceId, timestamp)));
}

Return<CameraStatus> CallbackClient::existCallbackClient() { return answered(1, record(1, "existCallbackClient", "")); }

Return<CameraStatus> CallbackClient::createCallbackClient(int64_t clientId) {
    return answered(2, record(2, "createCallbackClient", hx::renderArgs(clientId)));
}

Return<CameraStatus> CallbackClient::setOutputSurfaces(int64_t clientId,
                                                       const sp<V1_0::ICvxBufferCallback>& bufferCallback,
                                                       const hidl_vec<int32_t>& surfaceIds) {
    // Kept before record, so a test sees the received callback even when the journal reports a
    // failure.
    callback = bufferCallback;
    Return<void> recorded = record(3, "setOutputSurfaces", hx::renderArgs(clientId, bufferCallback, surfaceIds));
    // Runs after the call is recorded and before answering, so calls made through the callback are
    // journaled after this one; the hook cannot change the answer.
    if (withCallback) withCallback(bufferCallback);
    return answered(3, recorded);
}

Return<CameraStatus> CallbackClient::destroyCallbackClient(int64_t clientId) {
    return answered(4, record(4, "destroyCallbackClient", hx::renderArgs(clientId)));
}

// One descriptor and two integers: data[0] is the memfd, and data[1] and data[2] hold 640 and
// -480, which parcel views print as "Handle fds 1 ints 2".
MemfdBuffer::MemfdBuffer() : handle_(native_handle_create(1, 2)) {
    handle_->data[0] = memfd_create("camera-test-buffer", MFD_CLOEXEC);
    handle_->data[1] = 640;
    handle_->data[2] = -480;
    const char pixels[] = "pixels";
    // A short or failed write (including a memfd_create that returned -1) sets data[1] to -1, so a
    // comparison of the integers fails rather than the constructor aborting.
    if (write(handle_->data[0], pixels, sizeof pixels) != sizeof pixels) handle_->data[1] = -1;
}

MemfdBuffer::~MemfdBuffer() {
    // The descriptor is closed before the handle's memory is freed; deleting alone would leave the
    // memfd open.
    native_handle_close(handle_);
    native_handle_delete(handle_);
}

bool sameFile(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    // Two descriptors name the same file when device and inode match, even if the numbers differ.
    // If either fstat fails the answer is false.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> items(const Parcel& p) {
    std::vector<std::string> out;
    for (size_t i = 0; i < p.itemCount(); ++i) {
        const Parcel::ItemView v = p.itemAt(i);
        std::string line;
        switch (v.kind) {
            // The raw value is cast to the item's own width and sign, so an I32 holding -3 prints
            // "-3" and not a large unsigned number.
            case Parcel::Kind::I32: line = "I32 " + std::to_string(int32_t(v.value)); break;
            case Parcel::Kind::U32: line = "U32 " + std::to_string(uint32_t(v.value)); break;
            case Parcel::Kind::I64: line = "I64 " + std::to_string(int64_t(v.value)); break;
            case Parcel::Kind::U64: line = "U64 " + std::to_string(v.value); break;
            case Parcel::Kind::Token:
            case Parcel::Kind::Text:
                // Token and Text read the same bytes and differ only in the prefix; the text is
                // taken by length, not up to a terminator.
                line = std::string(v.kind == Parcel::Kind::Token ? "Token " : "Text ") +
                       std::string(reinterpret_cast<const char*>(v.data), v.length);
                break;
            case Parcel::Kind::Binder: line = v.binder == nullptr ? "Binder null" : "Binder"; break;
            case Parcel::Kind::NativeHandle: {
                const auto* h = reinterpret_cast<const native_handle_t*>(v.data);
                // A null handle is reported without reading data, whose counts would be
                // meaningless.
                line = v.null ? "Handle null"
                              : "Handle fds " + std::to_string(h->numFds) + " ints " + std::to_string(h->numInts);
                break;
            }
            case Parcel::Kind::Buffer:
                line = "Buffer " + std::to_string(v.length);
                // Only an embedded buffer, one with a parent, shows its parent index, offset and
                // contents; a top-level buffer prints just its length, as in "Buffer 16".
                if (v.parent != Parcel::kNoParent) {
                    line += " in " + std::to_string(v.parent) + " at " + std::to_string(v.offset) + " [";
                    // Reads whole int32s only: a length of 12 gives three values, and so does a
                    // length of 14, whose last two bytes are skipped.
                    for (size_t k = 0; k + 4 <= v.length; k += 4) {
                        int32_t e;
                        // memcpy copies the bytes into an aligned int32, because the data pointer
                        // may not be 4-byte aligned.
                        memcpy(&e, v.data + k, 4);
                        line += (k ? ", " : "") + std::to_string(e);
                    }
                    line += "]";
                }
                break;
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace camera_test
