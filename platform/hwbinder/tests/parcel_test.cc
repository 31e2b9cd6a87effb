// Parcel items through the flattened form, and the checks on received messages.
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using android::BAD_VALUE;
using android::NO_MEMORY;
using android::NOT_ENOUGH_DATA;
using android::OK;
using android::sp;
using android::UNEXPECTED_NULL;
using android::hardware::BHwBinder;
using android::hardware::FlatParcel;
using android::hardware::IBinder;
using android::hardware::Parcel;

namespace {

struct Pair {
    const char* ptr;
    const char* other;
    uint64_t size;
};

// Writes one item of every kind.
void writeAll(Parcel& p, const sp<IBinder>& binder, const native_handle_t* handle) {
    ASSERT_EQ(p.writeInterfaceToken("pkg@1.0::IFoo"), OK);
    ASSERT_EQ(p.writeInt32(INT32_MIN), OK);
    ASSERT_EQ(p.writeUint32(UINT32_MAX), OK);
    ASSERT_EQ(p.writeInt64(INT64_MIN), OK);
    ASSERT_EQ(p.writeUint64(UINT64_MAX), OK);
    ASSERT_EQ(p.writeText("message"), OK);
    Pair outer{nullptr, nullptr, 5};
    size_t parent = 0, child = 0;
    ASSERT_EQ(p.writeBuffer(&outer, sizeof outer, &parent), OK);
    ASSERT_EQ(p.writeEmbeddedBuffer("hello", 6, &child, parent, 0), OK);
    ASSERT_EQ(p.writeEmbeddedBuffer(nullptr, 0, nullptr, child - 1, 8), OK);  // null child, slot 8
    ASSERT_EQ(p.writeStrongBinder(nullptr), OK);
    ASSERT_EQ(p.writeStrongBinder(binder), OK);
    ASSERT_EQ(p.writeNativeHandleNoDup(nullptr), OK);
    ASSERT_EQ(p.writeNativeHandleNoDup(handle), OK);
}

FlatParcel flat(const Parcel& p) {
    FlatParcel f;
    EXPECT_EQ(p.flatten(&f), OK);
    return f;
}

TEST(Parcel, EveryItemKindRoundTrips) {
    sp<BHwBinder> binder = new BHwBinder;
    native_handle_t* h = native_handle_create(1, 2);
    h->data[0] = STDERR_FILENO;
    h->data[1] = 42;
    h->data[2] = -7;
    Parcel out;
    writeAll(out, binder, h);

    Parcel in;
    ASSERT_EQ(in.unflatten(flat(out)), OK);
    EXPECT_TRUE(in.enforceInterface("pkg@1.0::IFoo"));
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    std::string text;
    ASSERT_EQ(in.readInt32(&i32), OK);
    ASSERT_EQ(in.readUint32(&u32), OK);
    ASSERT_EQ(in.readInt64(&i64), OK);
    ASSERT_EQ(in.readUint64(&u64), OK);
    ASSERT_EQ(in.readText(&text), OK);
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_EQ(u32, UINT32_MAX);
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_EQ(text, "message");

    const Pair* pair = nullptr;
    const char* chars = nullptr;
    size_t parent, child;
    ASSERT_EQ(in.readBuffer(sizeof(Pair), &parent, reinterpret_cast<const void**>(&pair)), OK);
    ASSERT_EQ(in.readEmbeddedBuffer(6, &child, parent, 0, reinterpret_cast<const void**>(&chars)), OK);
    // The received parent refers to the received child, never to the sender's memory.
    EXPECT_EQ(pair->ptr, chars);
    EXPECT_STREQ(pair->ptr, "hello");
    EXPECT_EQ(pair->size, 5u);
    const void* none = reinterpret_cast<const void*>(1);
    ASSERT_EQ(in.readNullableEmbeddedBuffer(0, nullptr, parent, 8, &none), OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(pair->other, nullptr);

    sp<IBinder> b1, b2;
    ASSERT_EQ(in.readNullableStrongBinder(&b1), OK);
    ASSERT_EQ(in.readNullableStrongBinder(&b2), OK);
    EXPECT_EQ(b1, nullptr);
    EXPECT_EQ(b2.get(), binder.get());  // same process: the local binder itself

    const native_handle_t* r1 = reinterpret_cast<const native_handle_t*>(1);
    const native_handle_t* r2 = nullptr;
    ASSERT_EQ(in.readNullableNativeHandleNoDup(&r1), OK);
    ASSERT_EQ(in.readNullableNativeHandleNoDup(&r2), OK);
    EXPECT_EQ(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->numFds, 1);
    EXPECT_EQ(r2->numInts, 2);
    EXPECT_EQ(r2->data[0], STDERR_FILENO);  // no copy is made by the parcel itself
    EXPECT_EQ(r2->data[1], 42);
    EXPECT_EQ(r2->data[2], -7);
    EXPECT_EQ(in.readInt32(&i32), NOT_ENOUGH_DATA);
    native_handle_delete(h);
}

TEST(Parcel, ReadsDemandTheKindSizeParentAndOffsetWritten) {
    Parcel p;
    Pair outer{nullptr, nullptr, 0};
    size_t parent;
    ASSERT_EQ(p.writeBuffer(&outer, sizeof outer, &parent), OK);
    ASSERT_EQ(p.writeEmbeddedBuffer("ab", 3, nullptr, parent, 0), OK);
    ASSERT_EQ(p.writeBuffer(nullptr, 0, nullptr), OK);
    Parcel in;
    ASSERT_EQ(in.unflatten(flat(p)), OK);

    const void* out;
    size_t h;
    int32_t v;
    EXPECT_EQ(in.readInt32(&v), BAD_VALUE);  // wrong kind
    in.setDataPosition(0);
    EXPECT_EQ(in.readBuffer(sizeof outer + 8, &h, &out), BAD_VALUE);  // wrong size
    in.setDataPosition(0);
    ASSERT_EQ(in.readBuffer(sizeof outer, &h, &out), OK);
    EXPECT_EQ(in.readEmbeddedBuffer(3, nullptr, h, 16, &out), BAD_VALUE);  // wrong offset
    EXPECT_EQ(in.readEmbeddedBuffer(3, nullptr, h + 5, 0, &out), BAD_VALUE);  // wrong parent
    ASSERT_EQ(in.readEmbeddedBuffer(3, nullptr, h, 0, &out), OK);
    EXPECT_EQ(in.readBuffer(0, nullptr, &out), UNEXPECTED_NULL);  // null, not nullable
    in.setDataPosition(2);
    EXPECT_EQ(in.readNullableBuffer(4, nullptr, &out), BAD_VALUE);  // null with a size
    in.setDataPosition(2);
    EXPECT_EQ(in.readNullableBuffer(0, nullptr, &out), OK);
}

// A received parent is left as the peer sent it until a reader reads its child, naming
// the parent and the offset of the pointer field it expects the child at: only then does
// that field refer to the received child. A reader that stops earlier learns that
// something is left.
TEST(Parcel, AReceivedParentIsWrittenOnlyWhereItsChildIsRead) {
    const uint64_t numbers[3] = {11, 22, 33};
    Parcel out;
    size_t parent;
    ASSERT_EQ(out.writeBuffer(numbers, sizeof numbers, &parent), OK);
    ASSERT_EQ(out.writeEmbeddedBuffer("child", 6, nullptr, parent, 8), OK);
    FlatParcel f = flat(out);
    // The peer's parent holds its numbers, the slot of the child included.
    memcpy(&f.bytes[16 + 16], numbers, sizeof numbers);
    Parcel in;
    ASSERT_EQ(in.unflatten(std::move(f)), OK);
    const uint64_t* got = nullptr;
    size_t h;
    ASSERT_EQ(in.readBuffer(sizeof numbers, &h, reinterpret_cast<const void**>(&got)), OK);
    EXPECT_EQ(std::vector<uint64_t>(got, got + 3), (std::vector<uint64_t>{11, 22, 33}));
    EXPECT_EQ(in.enforceNoDataAvail(), BAD_VALUE);
    // Reads at other fields take nothing and write nothing.
    const void* child = nullptr;
    EXPECT_EQ(in.readEmbeddedBuffer(6, nullptr, h, 0, &child), BAD_VALUE);
    EXPECT_EQ(in.readEmbeddedBuffer(6, nullptr, h, 16, &child), BAD_VALUE);
    EXPECT_EQ(std::vector<uint64_t>(got, got + 3), (std::vector<uint64_t>{11, 22, 33}));
    // Read at its own field, the child is handed over and the field refers to it.
    ASSERT_EQ(in.readEmbeddedBuffer(6, nullptr, h, 8, &child), OK);
    EXPECT_EQ(reinterpret_cast<const void*>(got[1]), child);
    EXPECT_STREQ(static_cast<const char*>(child), "child");
    EXPECT_EQ(got[0], 11u);
    EXPECT_EQ(got[2], 33u);
    EXPECT_EQ(in.enforceNoDataAvail(), OK);
}

// What leaves the sender holds zero in every pointer slot that a child names, at any
// depth, so that no address of the sender reaches a peer; the other bytes travel as
// written. The sender's parcel itself still refers to its own copies.
TEST(Parcel, TheFlattenedFormCarriesNoAddressOfTheSender) {
    const uint64_t outer[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    const uint64_t inner[2] = {0x5555, 0x6666};
    Parcel out;
    size_t parent, child;
    ASSERT_EQ(out.writeBuffer(outer, sizeof outer, &parent), OK);
    ASSERT_EQ(out.writeEmbeddedBuffer(inner, sizeof inner, &child, parent, 8), OK);
    ASSERT_EQ(out.writeEmbeddedBuffer("xy", 3, nullptr, child, 0), OK);
    ASSERT_EQ(out.writeEmbeddedBuffer(nullptr, 0, nullptr, parent, 24), OK);
    auto words = [](const Parcel& p, size_t item) {
        const Parcel::ItemView v = p.itemAt(item);
        std::vector<uint64_t> w(v.length / 8);
        memcpy(w.data(), v.data, v.length);
        return w;
    };
    auto address = [](const Parcel& p, size_t item) { return uint64_t(uintptr_t(p.itemAt(item).data)); };
    const std::vector<uint64_t> sentOuter = {0x1111, address(out, 1), 0x3333, 0};
    const std::vector<uint64_t> sentInner = {address(out, 2), 0x6666};
    ASSERT_EQ(words(out, 0), sentOuter);
    ASSERT_EQ(words(out, 1), sentInner);

    FlatParcel f = flat(out);
    // The payloads of the two parents, as they travel (item headers are 16 bytes).
    std::vector<uint64_t> travels(6);
    memcpy(travels.data(), &f.bytes[16 + 16], 32);
    memcpy(travels.data() + 4, &f.bytes[16 + 16 + 32 + 16], 16);
    EXPECT_EQ(travels, (std::vector<uint64_t>{0x1111, 0, 0x3333, 0, 0, 0x6666}));
    EXPECT_EQ(words(out, 0), sentOuter);
    EXPECT_EQ(words(out, 1), sentInner);

    // Received and read, each slot refers to the receiver's copy.
    Parcel in;
    ASSERT_EQ(in.unflatten(std::move(f)), OK);
    const void* got;
    size_t h0, h1;
    ASSERT_EQ(in.readBuffer(sizeof outer, &h0, &got), OK);
    ASSERT_EQ(in.readEmbeddedBuffer(sizeof inner, &h1, h0, 8, &got), OK);
    ASSERT_EQ(in.readEmbeddedBuffer(3, nullptr, h1, 0, &got), OK);
    EXPECT_STREQ(static_cast<const char*>(got), "xy");
    ASSERT_EQ(in.readNullableEmbeddedBuffer(0, nullptr, h0, 24, &got), OK);
    EXPECT_EQ(words(in, 0), (std::vector<uint64_t>{0x1111, address(in, 1), 0x3333, 0}));
    EXPECT_EQ(words(in, 1), (std::vector<uint64_t>{address(in, 2), 0x6666}));
}

TEST(Parcel, WritesRefuseWhatCannotTravel) {
    Parcel p;
    std::vector<char> big(2u << 20, 'x');
    EXPECT_EQ(p.writeBuffer(big.data(), big.size(), nullptr), NO_MEMORY);
    EXPECT_EQ(p.itemCount(), 0u);

    native_handle_t* h = native_handle_create(0, 1);
    h->numInts = NATIVE_HANDLE_MAX_INTS + 1;  // over the cap
    EXPECT_EQ(p.writeNativeHandleNoDup(h), BAD_VALUE);
    h->numInts = 1;
    native_handle_delete(h);

    size_t parent;
    uint64_t slot = 0;
    ASSERT_EQ(p.writeBuffer(&slot, sizeof slot, &parent), OK);
    EXPECT_EQ(p.writeEmbeddedBuffer("a", 2, nullptr, parent, 4), BAD_VALUE);   // unaligned slot
    EXPECT_EQ(p.writeEmbeddedBuffer("a", 2, nullptr, parent, 8), BAD_VALUE);   // past the parent
    EXPECT_EQ(p.writeEmbeddedBuffer("a", 2, nullptr, parent + 1, 0), BAD_VALUE);  // no such parent
    EXPECT_EQ(p.writeEmbeddedBuffer(nullptr, 3, nullptr, parent, 0), BAD_VALUE);  // null with a size
}

// --- malformed messages

// A valid message: token, I32, a 16-byte buffer, its 8-byte child at offset 0.
std::vector<uint8_t> validMessage() {
    Parcel p;
    p.writeInterfaceToken("a");
    p.writeInt32(1);
    uint64_t words[2] = {0, 0};
    size_t parent;
    p.writeBuffer(words, sizeof words, &parent);
    p.writeEmbeddedBuffer("1234567", 8, nullptr, parent, 0);
    FlatParcel f;
    p.flatten(&f);
    return f.bytes;
}

// Offsets in the valid message.
constexpr size_t kCountAt = 8;
constexpr size_t kItem0 = 16;                 // token: header + 8 bytes of "a"
constexpr size_t kItem1 = kItem0 + 16 + 8;    // I32
constexpr size_t kItem2 = kItem1 + 16;        // buffer of 16 bytes
constexpr size_t kItem3 = kItem2 + 16 + 16;   // child buffer of 8 bytes

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { memcpy(&b[at], &v, 8); }

struct Malformed {
    const char* name;
    std::function<void(std::vector<uint8_t>&, std::vector<int>&)> mutate;
};

TEST(Parcel, MalformedMessagesAreRefused) {
    const std::vector<Malformed> cases = {
        {"truncated", [](auto& b, auto&) { b.resize(b.size() - 8); }},
        {"truncated header", [](auto& b, auto&) { b.resize(8); }},
        {"bad magic", [](auto& b, auto&) { b[0] ^= 1; }},
        {"trailing bytes", [](auto& b, auto&) { b.resize(b.size() + 8, 0); }},
        {"count beyond the bytes", [](auto& b, auto&) { put32(b, kCountAt, 5); }},
        {"count overflow", [](auto& b, auto&) { put32(b, kCountAt, 0xffffffffu); }},
        {"unknown kind", [](auto& b, auto&) { b[kItem1] = 77; }},
        {"null flag on a scalar", [](auto& b, auto&) { b[kItem1 + 1] = 1; }},
        {"reserved bits", [](auto& b, auto&) { b[kItem1 + 2] = 1; }},
        {"32-bit item with high bits", [](auto& b, auto&) { put64(b, kItem1 + 8, 1ull << 40); }},
        {"token longer than the message", [](auto& b, auto&) { put32(b, kItem0 + 4, 4096); }},
        {"buffer longer than the message", [](auto& b, auto&) { put64(b, kItem2 + 8, 1u << 19); }},
        {"parent is a later item", [](auto& b, auto&) { put32(b, kItem3 + 4, 3); }},
        {"parent is not a buffer", [](auto& b, auto&) { put32(b, kItem3 + 4, 1); }},
        {"parent out of range", [](auto& b, auto&) { put32(b, kItem3 + 4, 0x7fffffff); }},
        {"offset past the parent", [](auto& b, auto&) { put64(b, kItem3 + 8, 8 | (uint64_t(16) << 32)); }},
        {"offset leaves no room for a pointer", [](auto& b, auto&) { put64(b, kItem3 + 8, 8 | (uint64_t(12) << 32)); }},
        {"unaligned offset", [](auto& b, auto&) { put64(b, kItem3 + 8, 8 | (uint64_t(4) << 32)); }},
        {"offset without a parent", [](auto& b, auto&) { put64(b, kItem2 + 8, 16 | (uint64_t(8) << 32)); }},
        {"null buffer with a length", [](auto& b, auto&) { b[kItem3 + 1] = 1; }},
        {"two children on one slot",
         [](auto& b, auto&) {
             // A second copy of the child item: same parent, same offset.
             std::vector<uint8_t> child(b.begin() + kItem3, b.begin() + kItem3 + 24);
             b.insert(b.end(), child.begin(), child.end());
             put32(b, kCountAt, 5);
         }},
        {"unknown binder node",
         [](auto& b, auto&) {
             b[kItem1] = 8;  // Binder
             put64(b, kItem1 + 8, 0x7fffffffffffull);
         }},
        {"descriptors missing",
         [](auto& b, auto&) {
             b[kItem1] = 9;  // NativeHandle with one fd and one int
             put32(b, kItem1 + 4, 1);
             put64(b, kItem1 + 8, 0);
         }},
        {"descriptors left over", [](auto&, auto& fds) { fds.push_back(dup(STDERR_FILENO)); }},
        {"oversize message",
         [](auto& b, auto&) {
             size_t extra = Parcel::kMaxMessageBytes;
             b.resize(b.size() + extra, 0);
             put64(b, kItem3 + 8, (8 + extra) & 0xffffffffu);
         }},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        FlatParcel f;
        f.bytes = validMessage();
        c.mutate(f.bytes, f.fds);
        f.ownsFds = true;
        Parcel in;
        EXPECT_EQ(in.unflatten(std::move(f)), BAD_VALUE);
        EXPECT_EQ(in.itemCount(), 0u);
    }
    FlatParcel ok;
    ok.bytes = validMessage();
    Parcel in;
    EXPECT_EQ(in.unflatten(std::move(ok)), OK);
}

TEST(Parcel, ReceivedDescriptorsAreClosedWithTheParcel) {
    int fd = dup(STDERR_FILENO);
    ASSERT_GE(fd, 0);
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fd;
    Parcel out;
    out.writeNativeHandleNoDup(h);
    FlatParcel f = flat(out);
    f.ownsFds = true;  // as the driver hands them over
    {
        Parcel in;
        ASSERT_EQ(in.unflatten(std::move(f)), OK);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);  // still open
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    native_handle_delete(h);
}

}  // namespace
