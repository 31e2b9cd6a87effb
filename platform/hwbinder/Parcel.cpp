// Parcel items, the flattened form, and the checks made on every received message.
#include <hwbinder/Parcel.h>

#include <hwbinder/IBinder.h>

#include "sim_internal.h"

#include <cstring>
#include <set>
#include <unistd.h>
#include <utility>

namespace android {
namespace hardware {

namespace {

constexpr uint32_t kMagic = 0x43505748;  // "HWPC"
constexpr uint32_t kVersion = 1;
// The message header is four 32-bit words: magic, version, item count and a zero word. Each item
// header holds a kind byte, a flags byte, two zero bytes, a 32-bit aux and a 64-bit value.
constexpr size_t kHeaderBytes = 16;
constexpr size_t kItemHeaderBytes = 16;
// The only flag bit. Any other set bit makes unflatten reject the item.
constexpr uint8_t kFlagNull = 1;

// Rounds up to a multiple of 8: 13 gives 16, while 16 and 0 stay as they are.
size_t padded(size_t n) { return (n + 7) & ~size_t(7); }

// Size of a native handle image: its header plus one int per descriptor and per int. For example,
// 2 fds and 3 ints take the header plus 20 bytes.
size_t nativeHandleBytes(int numFds, int numInts) {
    return sizeof(native_handle_t) + sizeof(int) * (size_t(numFds) + size_t(numInts));
}

// Appends the bytes of v in host order.
template <typename T>
void put(std::vector<uint8_t>& out, T v) {
    size_t at = out.size();
    out.resize(at + sizeof v);
    memcpy(out.data() + at, &v, sizeof v);
}

// Appends n bytes and zero-fills up to the padded size. For example, 5 bytes take 8, with three
// zero bytes after them.
void putPadded(std::vector<uint8_t>& out, const void* data, size_t n) {
    size_t at = out.size();
    out.resize(at + padded(n), 0);
    if (n) memcpy(out.data() + at, data, n);
}

}  // namespace

// One item. Buffers, texts and native-handle images live in 8-byte aligned storage
// that never moves, so pointer slots can refer to it.
struct Parcel::Item {
    // `null` marks a null buffer, handle or binder. `value` holds scalars. `parent` and `offset`
    // place an embedded buffer. `length` counts payload bytes.
    Kind kind = Kind::I32;
    bool null = false;
    uint64_t value = 0;
    size_t parent = kNoParent;
    size_t offset = 0;
    size_t length = 0;
    std::unique_ptr<uint64_t[]> storage;
    sp<IBinder> binder;

    uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(storage.get()); }
    void allocate(size_t n) {
        // Allocates one zeroed word more than the padded size. A zero-length item therefore still
        // has storage, so bytes() of a non-null item is never null. n = 0 gives one word and n = 8
        // gives two.
        storage.reset(new uint64_t[padded(n) / 8 + 1]());
        length = n;
    }
    // Whether a child may be embedded at `offset`: this is a non-null buffer with room
    // for an aligned pointer there.
    bool hasSlotAt(size_t offset) const {
        // offset <= length is tested first, so length - offset cannot wrap. With length 16, offset
        // 8 is accepted, 12 is refused for alignment and 16 for lack of room.
        return kind == Kind::Buffer && !null && offset % 8 == 0 && offset <= length && length - offset >= 8;
    }
    // Points the slot at `offset` to the child's storage (null for a null child). The
    // storage is the parcel's own, so a read may do it on a parcel it only reads.
    void pointSlotAt(size_t offset, const Item& child) const {
        uint8_t* target = child.null ? nullptr : child.bytes();
        memcpy(bytes() + offset, &target, sizeof target);
    }
    // The bytes this item adds to the flattened message: 16 for the header plus its padded
    // payload, so a 5-byte text takes 24. A native handle counts only its ints, since its
    // descriptors travel outside the bytes.
    size_t flatSize() const {
        switch (kind) {
            case Kind::Token:
            case Kind::Text:
            case Kind::Buffer:
                return kItemHeaderBytes + (null ? 0 : padded(length));
            case Kind::NativeHandle: {
                if (null) return kItemHeaderBytes;
                auto* h = reinterpret_cast<const native_handle_t*>(bytes());
                return kItemHeaderBytes + padded(sizeof(int) * size_t(h->numInts));
            }
            default:
                return kItemHeaderBytes;
        }
    }
};

// --- FlatParcel

FlatParcel::FlatParcel(FlatParcel&& o) noexcept
    : bytes(std::move(o.bytes)), fds(std::move(o.fds)), ownsFds(o.ownsFds), binders(std::move(o.binders)) {
    // The source gives up its descriptors and its ownership of them, so only the destination can
    // close them.
    o.fds.clear();
    o.ownsFds = false;
}

FlatParcel& FlatParcel::operator=(FlatParcel&& o) noexcept {
    if (this != &o) {
        // Clearing first closes any descriptors this message owns before it takes over the
        // other's.
        clear();
        bytes = std::move(o.bytes);
        fds = std::move(o.fds);
        ownsFds = o.ownsFds;
        binders = std::move(o.binders);
        o.fds.clear();
        o.ownsFds = false;
    }
    return *this;
}

FlatParcel::~FlatParcel() { clear(); }

void FlatParcel::clear() {
    // Descriptors are closed only when this message owns them. Clearing always drops ownership,
    // the bytes and the binder references.
    if (ownsFds)
        for (int fd : fds) close(fd);
    fds.clear();
    ownsFds = false;
    bytes.clear();
    binders.clear();
}

// --- Parcel

Parcel::Parcel() : mFlatSize(kHeaderBytes) {}

// Descriptors are closed here only if unflatten handed ownership to this parcel.
Parcel::~Parcel() { closeOwnedFds(); }

void Parcel::closeOwnedFds() {
    // Without ownership, nothing is closed. With it, every descriptor in every non-null native
    // handle item is closed.
    if (!mOwnsFds) return;
    for (const Item& item : mItems) {
        if (item.kind != Kind::NativeHandle || item.null) continue;
        auto* h = reinterpret_cast<const native_handle_t*>(item.bytes());
        for (int i = 0; i < h->numFds; ++i) close(h->data[i]);
    }
    mOwnsFds = false;
}

void Parcel::freeData() {
    // Empties the parcel and rewinds reading, leaving mFlatSize at the header alone.
    closeOwnedFds();
    mItems.clear();
    mPos = 0;
    mFlatSize = kHeaderBytes;
}

status_t Parcel::add(Item&& item) {
    // Refuses an item that would pass the item cap or push the flattened size past the message
    // cap. On refusal, nothing is added and mFlatSize is unchanged. Keeping mFlatSize in step lets
    // flatten allocate the whole message at once.
    if (mItems.size() >= kMaxItems) return NO_MEMORY;
    size_t size = item.flatSize();
    if (mFlatSize + size > kMaxMessageBytes) return NO_MEMORY;
    mFlatSize += size;
    mItems.push_back(std::move(item));
    return OK;
}

status_t Parcel::next(Kind kind, const Item** out) const {
    // Reading past the end gives NOT_ENOUGH_DATA, and an item of another kind gives BAD_VALUE
    // without being consumed. mPos advances only on success, even though this is a const method.
    if (mPos >= mItems.size()) return NOT_ENOUGH_DATA;
    const Item& item = mItems[mPos];
    if (item.kind != kind) return BAD_VALUE;
    ++mPos;
    *out = &item;
    return OK;
}

status_t Parcel::writeInterfaceToken(const char* interface) {
    // Refuses a null name or one longer than the text cap. The token stores the name without its
    // NUL.
    if (interface == nullptr) return BAD_VALUE;
    size_t n = strlen(interface);
    if (n > kMaxTextBytes) return BAD_VALUE;
    Item item;
    item.kind = Kind::Token;
    item.allocate(n);
    memcpy(item.bytes(), interface, n);
    return add(std::move(item));
}

bool Parcel::enforceInterface(const char* interface) const {
    if (interface == nullptr) return false;
    const Item* item = nullptr;
    // Unlike the other reads, a failed token check still consumes the item if there is one.
    if (next(Kind::Token, &item) != OK) {
        if (mPos < mItems.size()) ++mPos;
        return false;
    }
    size_t n = strlen(interface);
    // Matching needs the exact length and bytes, so a token that only begins with the name does
    // not match.
    return item->length == n && memcmp(item->bytes(), interface, n) == 0;
}

// Scalars are stored in a 64-bit value. For 32-bit types it is masked to the low 32 bits: int32 -1
// is kept as 0xffffffff, which unflatten accepts and readInt32 casts back to -1.
#define HX_PARCEL_SCALAR(Name, Type, KindName)                                \
    status_t Parcel::write##Name(Type value) {                               \
        Item item;                                                           \
        item.kind = Kind::KindName;                                          \
        item.value = static_cast<uint64_t>(value);                           \
        if (sizeof(Type) == 4) item.value &= 0xffffffffu;                    \
        return add(std::move(item));                                         \
    }                                                                        \
    status_t Parcel::read##Name(Type* out) const {                           \
        const Item* item = nullptr;                                          \
        status_t st = next(Kind::KindName, &item);                           \
        if (st == OK) *out = static_cast<Type>(item->value);                 \
        return st;                                                           \
    }

// Each type has its own kind, so a value written with writeInt32 can be read back only with
// readInt32.
HX_PARCEL_SCALAR(Int32, int32_t, I32)
HX_PARCEL_SCALAR(Uint32, uint32_t, U32)
HX_PARCEL_SCALAR(Int64, int64_t, I64)
HX_PARCEL_SCALAR(Uint64, uint64_t, U64)
#undef HX_PARCEL_SCALAR

status_t Parcel::writeBool(bool value) { return writeInt32(value ? 1 : 0); }

// A bool travels as an I32, and any nonzero int reads as true.
status_t Parcel::readBool(bool* out) const {
    int32_t v = 0;
    status_t st = readInt32(&v);
    if (st == OK) *out = v != 0;
    return st;
}

status_t Parcel::writeText(const std::string& text) {
    // Texts longer than the text cap are refused.
    if (text.size() > kMaxTextBytes) return BAD_VALUE;
    Item item;
    item.kind = Kind::Text;
    item.allocate(text.size());
    if (!text.empty()) memcpy(item.bytes(), text.data(), text.size());
    return add(std::move(item));
}

status_t Parcel::readText(std::string* out) const {
    const Item* item = nullptr;
    status_t st = next(Kind::Text, &item);
    // Copies by length, so embedded NUL bytes survive.
    if (st == OK) out->assign(reinterpret_cast<const char*>(item->bytes()), item->length);
    return st;
}

status_t Parcel::addBuffer(const void* buffer, size_t length, size_t* handle, size_t parent,
                           size_t offset) {
    // A null pointer is allowed only with length 0, and then becomes a null buffer. A top-level
    // buffer must use offset 0. An embedded buffer needs an existing parent with room for an
    // aligned pointer at `offset`.
    if (buffer == nullptr && length != 0) return BAD_VALUE;
    if (length > kMaxMessageBytes) return NO_MEMORY;
    if (parent != kNoParent) {
        if (parent >= mItems.size() || !mItems[parent].hasSlotAt(offset)) return BAD_VALUE;
    } else if (offset != 0) {
        return BAD_VALUE;
    }
    Item item;
    item.kind = Kind::Buffer;
    item.parent = parent;
    item.offset = offset;
    if (buffer == nullptr) {
        item.null = true;
    } else {
        item.allocate(length);
        if (length) memcpy(item.bytes(), buffer, length);
    }
    // The item is added before the parent's slot is pointed at it, so a refused add leaves the
    // parent untouched. The child's storage keeps its address when mItems grows.
    status_t st = add(std::move(item));
    if (st != OK) return st;
    // The parent's copy refers to the parcel's copy of the child.
    if (parent != kNoParent) mItems[parent].pointSlotAt(offset, mItems.back());
    // The handle is the item's index, which later embedded writes name as their parent.
    if (handle) *handle = mItems.size() - 1;
    return OK;
}

status_t Parcel::writeBuffer(const void* buffer, size_t length, size_t* handle) {
    return addBuffer(buffer, length, handle, kNoParent, 0);
}

status_t Parcel::writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                     size_t parentHandle, size_t parentOffset) {
    return addBuffer(buffer, length, handle, parentHandle, parentOffset);
}

status_t Parcel::readBufferItem(size_t size, size_t* handle, size_t parent, size_t offset,
                                bool nullable, const void** out) const {
    // Consumes the next item only if it is a buffer under the parent and offset the reader names,
    // with exactly the expected length. A null buffer needs a nullable read and size 0. Any
    // failure leaves mPos where it was.
    if (mPos >= mItems.size()) return NOT_ENOUGH_DATA;
    const Item& item = mItems[mPos];
    if (item.kind != Kind::Buffer || item.parent != parent || item.offset != offset) return BAD_VALUE;
    if (item.null) {
        if (!nullable) return UNEXPECTED_NULL;
        if (size != 0) return BAD_VALUE;
    } else if (item.length != size) {
        return BAD_VALUE;
    }
    // The child is handed over at the pointer field the reader names, and only now does
    // the parent's copy refer to it there: a received parent is never written at an
    // offset that no reader asked for.
    if (parent != kNoParent) mItems[parent].pointSlotAt(offset, item);
    if (handle) *handle = mPos;
    // The returned pointer refers to the parcel's own storage and stays valid while the parcel
    // keeps its items.
    if (out) *out = item.null ? nullptr : item.bytes();
    ++mPos;
    return OK;
}

status_t Parcel::readBuffer(size_t size, size_t* handle, const void** out) const {
    return readBufferItem(size, handle, kNoParent, 0, false, out);
}

status_t Parcel::readNullableBuffer(size_t size, size_t* handle, const void** out) const {
    return readBufferItem(size, handle, kNoParent, 0, true, out);
}

status_t Parcel::readEmbeddedBuffer(size_t size, size_t* handle, size_t parentHandle,
                                    size_t parentOffset, const void** out) const {
    return readBufferItem(size, handle, parentHandle, parentOffset, false, out);
}

status_t Parcel::readNullableEmbeddedBuffer(size_t size, size_t* handle, size_t parentHandle,
                                            size_t parentOffset, const void** out) const {
    return readBufferItem(size, handle, parentHandle, parentOffset, true, out);
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
    Item item;
    item.kind = Kind::Binder;
    // A null binder is written as a null item.
    item.null = binder == nullptr;
    item.binder = binder;
    return add(std::move(item));
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* out) const {
    const Item* item = nullptr;
    status_t st = next(Kind::Binder, &item);
    if (st == OK) *out = item->binder;
    return st;
}

status_t Parcel::readStrongBinder(sp<IBinder>* out) const {
    status_t st = readNullableStrongBinder(out);
    // The strong read refuses null with UNEXPECTED_NULL, although the item has already been
    // consumed.
    if (st == OK && *out == nullptr) return UNEXPECTED_NULL;
    return st;
}

status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
    Item item;
    item.kind = Kind::NativeHandle;
    if (handle == nullptr) {
        item.null = true;
        return add(std::move(item));
    }
    // Rejects an image whose version is not the header size, or whose counts are negative or over
    // the caps, before those counts size the copy.
    if (handle->version != static_cast<int>(sizeof(native_handle_t)) || handle->numFds < 0 ||
        handle->numInts < 0 || handle->numFds > NATIVE_HANDLE_MAX_FDS ||
        handle->numInts > NATIVE_HANDLE_MAX_INTS)
        return BAD_VALUE;
    size_t n = nativeHandleBytes(handle->numFds, handle->numInts);
    item.allocate(n);
    // Descriptor numbers are copied as they are. The parcel closes handle descriptors only while
    // mOwnsFds is set, which happens in unflatten.
    memcpy(item.bytes(), handle, n);
    return add(std::move(item));
}

status_t Parcel::readNativeHandle(bool nullable, const native_handle_t** out) const {
    const Item* item = nullptr;
    status_t st = next(Kind::NativeHandle, &item);
    if (st != OK) return st;
    if (item->null) {
        *out = nullptr;
        // A null handle is consumed either way, and a non-nullable read then reports
        // UNEXPECTED_NULL.
        return nullable ? OK : UNEXPECTED_NULL;
    }
    *out = reinterpret_cast<const native_handle_t*>(item->bytes());
    return OK;
}

status_t Parcel::readNativeHandleNoDup(const native_handle_t** out) const {
    return readNativeHandle(false, out);
}

status_t Parcel::readNullableNativeHandleNoDup(const native_handle_t** out) const {
    return readNativeHandle(true, out);
}

// Any unread item gives BAD_VALUE, which lets callers refuse a message carrying more than they
// read.
status_t Parcel::enforceNoDataAvail() const { return mPos < mItems.size() ? BAD_VALUE : OK; }

size_t Parcel::itemCount() const { return mItems.size(); }

Parcel::ItemView Parcel::itemAt(size_t index) const {
    // at() throws std::out_of_range for an index past the end. The view's data pointer refers into
    // the parcel's storage.
    const Item& item = mItems.at(index);
    ItemView v;
    v.kind = item.kind;
    v.null = item.null;
    v.value = item.value;
    v.parent = item.parent;
    v.offset = item.offset;
    v.data = item.null ? nullptr : item.bytes();
    v.length = item.length;
    v.binder = item.binder.get();
    return v;
}

// --- flattened form

status_t Parcel::flatten(FlatParcel* out) const {
    out->clear();
    std::vector<uint8_t>& b = out->bytes;
    // mFlatSize already counts the header and every item's flat size, so the bytes need a single
    // allocation.
    b.reserve(mFlatSize);
    put<uint32_t>(b, kMagic);
    put<uint32_t>(b, kVersion);
    put<uint32_t>(b, static_cast<uint32_t>(mItems.size()));
    // The fourth header word stays zero, and unflatten rejects any other value.
    put<uint32_t>(b, 0);
    // Where each item's payload starts in `b`.
    std::vector<size_t> payloadAt;
    payloadAt.reserve(mItems.size());
    for (const Item& item : mItems) {
        // Only buffers and native handles carry the null flag. A binder travels as whatever value
        // exportBinder produces.
        const bool nullable = item.kind == Kind::Buffer || item.kind == Kind::NativeHandle;
        uint8_t flags = nullable && item.null ? kFlagNull : 0;
        uint32_t aux = 0;
        uint64_t value = 0;
        switch (item.kind) {
            case Kind::I32: case Kind::U32: case Kind::I64: case Kind::U64:
                value = item.value;
                break;
            case Kind::Token: case Kind::Text:
                aux = static_cast<uint32_t>(item.length);
                break;
            case Kind::Buffer:
                aux = static_cast<uint32_t>(item.parent);
                // The low 32 bits carry the length (0 when null) and the high 32 bits the offset.
                // For example, length 12 at offset 8 gives 0x000000080000000C.
                value = uint64_t(item.null ? 0 : item.length) | (uint64_t(item.offset) << 32);
                break;
            case Kind::Binder: {
                // A failing export ends flattening with that status.
                status_t st = hostplatform::sim::exportBinder(item.binder, &value);
                if (st != OK) return st;
                // Each non-null binder is kept referenced by the message alongside its exported
                // value.
                if (item.binder != nullptr) out->binders.push_back(item.binder);
                break;
            }
            case Kind::NativeHandle:
                if (!item.null) {
                    auto* h = reinterpret_cast<const native_handle_t*>(item.bytes());
                    aux = static_cast<uint32_t>(h->numFds);
                    value = static_cast<uint64_t>(h->numInts);
                    // Descriptors go into the message's fd list in item order, and unflatten gives
                    // them back out in the same order.
                    for (int i = 0; i < h->numFds; ++i) out->fds.push_back(h->data[i]);
                }
                break;
        }
        // The item header is 1 + 1 + 2 + 4 + 8 = 16 bytes, matching kItemHeaderBytes.
        put<uint8_t>(b, static_cast<uint8_t>(item.kind));
        put<uint8_t>(b, flags);
        put<uint16_t>(b, 0);
        put<uint32_t>(b, aux);
        put<uint64_t>(b, value);
        // Recorded for every item, so a later child can find its parent's payload in `b`.
        payloadAt.push_back(b.size());
        switch (item.kind) {
            case Kind::Token: case Kind::Text:
                putPadded(b, item.bytes(), item.length);
                break;
            case Kind::Buffer:
                if (!item.null) putPadded(b, item.bytes(), item.length);
                // The parent's slot for this child holds an address of this process (of
                // the parcel's copy of the child, or of a receiver's once read): the
                // copy that leaves carries zero there, as a driver would deliver it. The
                // parent is an earlier non-null buffer with room for a pointer there.
                if (item.parent != kNoParent)
                    memset(b.data() + payloadAt[item.parent] + item.offset, 0, sizeof(uint64_t));
                break;
            case Kind::NativeHandle:
                if (!item.null) {
                    auto* h = reinterpret_cast<const native_handle_t*>(item.bytes());
                    // Only the ints are written here; the descriptors travel in the fd list.
                    putPadded(b, h->data + h->numFds, sizeof(int) * size_t(h->numInts));
                }
                break;
            default:
                break;
        }
    }
    return OK;
}

status_t Parcel::unflatten(FlatParcel&& in) {
    FlatParcel msg(std::move(in));  // its descriptors are closed unless taken over
    // freeData runs after the move, so descriptors owned from before are closed and mOwnsFds is
    // false while importing. On failure, only msg closes what it carried, never the items as well.
    freeData();
    const std::vector<uint8_t>& b = msg.bytes;
    const size_t total = b.size();
    auto fail = [&] {
        mItems.clear();  // nothing imported stays; the message closes its descriptors
        mPos = 0;
        mFlatSize = kHeaderBytes;
        return BAD_VALUE;
    };
    // The total must cover the header, stay within the cap and be whole 8-byte words, since every
    // part is padded to 8.
    if (total < kHeaderBytes || total > kMaxMessageBytes || total % 8 != 0) return fail();
    auto get32 = [&](size_t at) { uint32_t v; memcpy(&v, b.data() + at, 4); return v; };
    auto get64 = [&](size_t at) { uint64_t v; memcpy(&v, b.data() + at, 8); return v; };
    if (get32(0) != kMagic || get32(4) != kVersion || get32(12) != 0) return fail();
    const size_t count = get32(8);
    // Besides the cap, the count may not exceed the number of 16-byte item headers that fit after
    // the header. For example, 64 bytes allow at most 3 items.
    if (count > kMaxItems || count > (total - kHeaderBytes) / kItemHeaderBytes) return fail();

    mItems.reserve(count);
    std::set<std::pair<size_t, size_t>> slots;  // (parent, offset) already given a child
    size_t at = kHeaderBytes;
    size_t nextFd = 0;
    std::vector<int> ownedFds;  // descriptors taken over so far (closed by the items)
    for (size_t index = 0; index < count; ++index) {
        // Every read checks the remaining bytes first. `at` never passes `total`, so total - at
        // cannot wrap.
        if (total - at < kItemHeaderBytes) return fail();
        const uint8_t kindByte = b[at];
        const uint8_t flags = b[at + 1];
        uint16_t reserved;
        memcpy(&reserved, b.data() + at + 2, 2);
        const uint32_t aux = get32(at + 4);
        const uint64_t value = get64(at + 8);
        at += kItemHeaderBytes;
        // Nonzero padding or unknown flag bits reject the message.
        if (reserved != 0 || (flags & ~kFlagNull) != 0) return fail();
        // A kind byte outside the range from I32 to NativeHandle rejects the message.
        if (kindByte < uint8_t(Kind::I32) || kindByte > uint8_t(Kind::NativeHandle)) return fail();
        Item item;
        item.kind = static_cast<Kind>(kindByte);
        item.null = (flags & kFlagNull) != 0;
        const bool nullAllowed = item.kind == Kind::Buffer || item.kind == Kind::NativeHandle;
        // Only buffers and native handles may arrive flagged null.
        if (item.null && !nullAllowed) return fail();
        switch (item.kind) {
            case Kind::I32: case Kind::U32:
                // A 32-bit scalar must fit in 32 bits, and the unused aux must be zero.
                if (aux != 0 || value > 0xffffffffu) return fail();
                item.value = value;
                break;
            case Kind::I64: case Kind::U64:
                if (aux != 0) return fail();
                item.value = value;
                break;
            case Kind::Token: case Kind::Text: {
                // The unused value must be zero, the length must be within the cap, and its padded
                // bytes must be present.
                if (value != 0 || aux > kMaxTextBytes || padded(aux) > total - at) return fail();
                item.allocate(aux);
                memcpy(item.bytes(), b.data() + at, aux);
                at += padded(aux);
                break;
            }
            case Kind::Buffer: {
                // Unpacks the value the way flatten packed it: the length in the low half, the
                // offset in the high half.
                const size_t length = static_cast<uint32_t>(value);
                const size_t offset = static_cast<size_t>(value >> 32);
                if (item.null) {
                    // A null buffer carries no payload, so its length must be 0.
                    if (length != 0) return fail();
                } else {
                    if (padded(length) > total - at) return fail();
                    item.allocate(length);
                    if (length) memcpy(item.bytes(), b.data() + at, length);
                    at += padded(length);
                }
                item.offset = offset;
                if (aux == kNoParent) {
                    item.parent = kNoParent;
                    // A top-level buffer must have offset 0, as addBuffer requires when writing.
                    if (offset != 0) return fail();
                } else {
                    // The parent is an earlier, non-null buffer with room for a pointer at
                    // an aligned offset that no other child uses. Its slot is left as it
                    // came: it is pointed at the child only when a reader reads the child
                    // there.
                    if (aux >= index) return fail();
                    // aux < index has already been checked, so mItems[aux] exists.
                    if (!mItems[aux].hasSlotAt(offset)) return fail();
                    // A second child on the same slot fails here, for example two children at
                    // parent 0, offset 8.
                    if (!slots.insert({aux, offset}).second) return fail();
                    item.parent = aux;
                }
                break;
            }
            case Kind::Binder: {
                if (aux != 0) return fail();
                // A failed import rejects the message. A null result becomes a null binder item.
                if (hostplatform::sim::importBinder(value, &item.binder) != OK) return fail();
                item.null = item.binder == nullptr;
                break;
            }
            case Kind::NativeHandle: {
                if (item.null) {
                    if (aux != 0 || value != 0) return fail();
                    break;
                }
                // The counts are capped before being cast to int.
                if (aux > NATIVE_HANDLE_MAX_FDS || value > NATIVE_HANDLE_MAX_INTS) return fail();
                const int numFds = static_cast<int>(aux);
                const int numInts = static_cast<int>(value);
                const size_t intBytes = sizeof(int) * size_t(numInts);
                if (padded(intBytes) > total - at) return fail();
                // There must be enough descriptors left in msg.fds after those taken by earlier
                // handles.
                if (size_t(numFds) > msg.fds.size() - nextFd) return fail();
                item.allocate(nativeHandleBytes(numFds, numInts));
                auto* h = reinterpret_cast<native_handle_t*>(item.bytes());
                // The image is rebuilt from the header fields, with the version set to the header
                // size, as writeNativeHandleNoDup checks.
                h->version = sizeof(native_handle_t);
                h->numFds = numFds;
                h->numInts = numInts;
                for (int i = 0; i < numFds; ++i) h->data[i] = msg.fds[nextFd++];
                if (intBytes) memcpy(h->data + numFds, b.data() + at, intBytes);
                at += padded(intBytes);
                break;
            }
        }
        // mFlatSize is rebuilt from the imported items.
        mFlatSize += item.flatSize();
        mItems.push_back(std::move(item));
    }
    // Trailing bytes, or descriptors that no handle claimed, reject the whole message.
    if (at != total || nextFd != msg.fds.size()) return fail();
    // Every descriptor is now held by an item of this parcel.
    mOwnsFds = msg.ownsFds;
    // msg gives up its ownership and its list, so its destructor closes nothing that the items now
    // hold.
    msg.ownsFds = false;
    msg.fds.clear();
    return OK;
}

}  // namespace hardware
}  // namespace android
