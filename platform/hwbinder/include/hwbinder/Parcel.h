// Parcel: the data of one transaction, a sequence of typed items.
//
// Items are written and read in order. Writes copy at once, so a parcel never refers
// to the writer's memory. A buffer's handle is its item index; an embedded buffer names
// its parent buffer and the offset of the pointer slot in it that refers to the child.
// The writer's parcel points that slot at its own copy of the child. A received parcel
// does so only when a reader reads the child, naming that parent and offset (a pointer
// field of the type it reads): a child that no reader asks for changes nothing, and
// readers that have read all they expect check that nothing is left
// (enforceNoDataAvail), so a peer cannot have the receiver's addresses written over
// number fields or characters. The flattened form carries zero in every slot that a
// child names, as a driver delivers it: no address of the sender reaches a peer.
//
// Between processes a parcel travels only in its flattened form (FlatParcel) and is
// rebuilt by unflatten(), which checks every bound before anything is read: a parcel
// that came from another process is never trusted.
//
// Flattened form (host byte order): a 16-byte header {magic "HWPC", version 1, item
// count, 0}, then per item a 16-byte header {kind u8, flags u8, 0 u16, aux u32, value
// u64} and its payload padded to 8 bytes:
//   I32/U32/I64/U64  value holds the number; no payload
//   Token/Text       aux = length; the characters
//   Buffer           aux = parent item (0xffffffff: none); value = length | offset << 32;
//                    flag 1 = null (length 0, no payload); the bytes, with zero in
//                    every pointer slot that a child names
//   Binder           value = driver node id (0: null)
//   NativeHandle     aux = fd count, value = int count; flag 1 = null; the ints; the fds
//                    travel in the descriptor list, in item order
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cutils/native_handle.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace android {
namespace hardware {

class IBinder;

// The bytes of a flattened parcel, the descriptors it carries, and the binders it
// names (held until the receiver has taken its own references).
struct FlatParcel {
    FlatParcel() = default;
    FlatParcel(FlatParcel&& o) noexcept;
    FlatParcel& operator=(FlatParcel&& o) noexcept;
    FlatParcel(const FlatParcel&) = delete;
    FlatParcel& operator=(const FlatParcel&) = delete;
    ~FlatParcel();  // closes the descriptors when it owns them

    // Closes owned descriptors and empties everything.
    void clear();

    std::vector<uint8_t> bytes;
    std::vector<int> fds;
    bool ownsFds = false;
    std::vector<sp<IBinder>> binders;
};

class Parcel {
public:
    // Limits of one message; larger writes fail with NO_MEMORY, larger received
    // messages with BAD_VALUE.
    static constexpr size_t kMaxMessageBytes = 1u << 20;
    static constexpr size_t kMaxItems = 1u << 16;
    static constexpr size_t kMaxTextBytes = 1u << 16;
    static constexpr size_t kNoParent = 0xffffffffu;

    enum class Kind : uint8_t {
        I32 = 1, U32 = 2, I64 = 3, U64 = 4, Token = 5, Text = 6, Buffer = 7, Binder = 8,
        NativeHandle = 9,
    };

    Parcel();
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    // --- interface token
    status_t writeInterfaceToken(const char* interface);
    // True when the next item is the token `interface`.
    bool enforceInterface(const char* interface) const;

    // --- scalars
    status_t writeInt32(int32_t value);
    status_t writeUint32(uint32_t value);
    status_t writeInt64(int64_t value);
    status_t writeUint64(uint64_t value);
    status_t writeBool(bool value);  // as an I32
    status_t readInt32(int32_t* out) const;
    status_t readUint32(uint32_t* out) const;
    status_t readInt64(int64_t* out) const;
    status_t readUint64(uint64_t* out) const;
    status_t readBool(bool* out) const;  // an I32, true when not 0

    // --- text (status messages)
    status_t writeText(const std::string& text);
    status_t readText(std::string* out) const;

    // --- buffers. `buffer` may be null (a null item, length must then be 0).
    status_t writeBuffer(const void* buffer, size_t length, size_t* handle);
    status_t writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                 size_t parentHandle, size_t parentOffset);
    // Reads the next buffer; it must have exactly `size` bytes (and, when embedded,
    // exactly that parent and offset, after which the parent's slot there refers to this
    // parcel's copy of it). A null buffer gives UNEXPECTED_NULL from the plain reads; the
    // nullable reads accept it only with size 0 (else BAD_VALUE). What a read yields
    // points into the parcel and lives as long as the parcel.
    status_t readBuffer(size_t size, size_t* handle, const void** out) const;
    status_t readNullableBuffer(size_t size, size_t* handle, const void** out) const;
    status_t readEmbeddedBuffer(size_t size, size_t* handle, size_t parentHandle,
                                size_t parentOffset, const void** out) const;
    status_t readNullableEmbeddedBuffer(size_t size, size_t* handle, size_t parentHandle,
                                        size_t parentOffset, const void** out) const;

    // --- binders
    status_t writeStrongBinder(const sp<IBinder>& binder);  // null allowed
    status_t readStrongBinder(sp<IBinder>* out) const;       // null: UNEXPECTED_NULL
    status_t readNullableStrongBinder(sp<IBinder>* out) const;

    // --- native handles: the descriptors are neither duplicated nor owned by these
    // calls; a received parcel owns the copies the driver made and closes them.
    status_t writeNativeHandleNoDup(const native_handle_t* handle);  // null allowed
    status_t readNativeHandleNoDup(const native_handle_t** out) const;  // null: UNEXPECTED_NULL
    status_t readNullableNativeHandleNoDup(const native_handle_t** out) const;

    // --- position and contents
    // BAD_VALUE when an item is left after the read position: a reader that has read
    // every item it expects calls this before it acts on what it read.
    status_t enforceNoDataAvail() const;
    size_t itemCount() const;
    size_t dataPosition() const { return mPos; }
    void setDataPosition(size_t itemIndex) const { mPos = itemIndex; }
    // Size of the flattened form.
    size_t dataSize() const { return mFlatSize; }
    void freeData();

    // --- flattened form. flatten() gives the driver node of every binder (making one
    // for a local binder sent the first time). unflatten() replaces the contents with
    // the message, checking it whole; binders are imported into the calling thread's
    // simulated process and the parcel takes over the message's descriptors (closing
    // them on failure).
    status_t flatten(FlatParcel* out) const;
    status_t unflatten(FlatParcel&& in);

    // Read-only view of one item, for tests and tools.
    struct ItemView {
        Kind kind;
        bool null;
        uint64_t value;          // scalars; node id for binders (0 until flattened)
        size_t parent;           // buffers: kNoParent or the parent item
        size_t offset;
        const uint8_t* data;     // buffers, tokens, texts, native handle images
        size_t length;
        const IBinder* binder;
    };
    ItemView itemAt(size_t index) const;

private:
    struct Item;
    // The next item when it is of `kind`, moving past it; NOT_ENOUGH_DATA at the end,
    // BAD_VALUE for another kind.
    status_t next(Kind kind, const Item** out) const;
    status_t add(Item&& item);
    status_t addBuffer(const void* buffer, size_t length, size_t* handle, size_t parent,
                       size_t offset);
    status_t readBufferItem(size_t size, size_t* handle, size_t parent, size_t offset,
                            bool nullable, const void** out) const;
    status_t readNativeHandle(bool nullable, const native_handle_t** out) const;
    void closeOwnedFds();

    std::vector<Item> mItems;
    mutable size_t mPos = 0;
    size_t mFlatSize;
    bool mOwnsFds = false;
};

}  // namespace hardware
}  // namespace android
