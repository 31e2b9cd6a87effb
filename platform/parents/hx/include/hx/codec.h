// The one serializer of method arguments, driven by one field visitor per structure.
//
// A top-level argument is written as one parcel item: scalars and enumerations as
// 32/64-bit items (bool as an I32), interfaces as binder objects, everything else as a
// buffer holding the object, followed by one embedded buffer for each string or vector
// inside it (at its offset, recursing into vector elements and nested structures).
// Reading mirrors writing; the parcel has checked every bound and the reads check every
// size, parent and offset, so what a reader yields points at received data only.
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Parcel.h>
#include <hx/rows.h>

#include <array>
#include <cstddef>
#include <type_traits>

namespace hx __attribute__((visibility("hidden"))) {

using ::android::OK;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;

// Body of the structures whose fields the interfaces leave open: every one carries a
// number, an embedded string and an embedded vector, so each exercises the whole codec.
struct __attribute__((visibility("default"))) PlaceholderBody {
    int32_t value = 0;
    hidl_string text;
    hidl_vec<int32_t> list;
};

template <typename S, typename V,
          std::enable_if_t<std::is_base_of<PlaceholderBody, std::remove_const_t<S>>::value, int> = 0>
void hx_visit(S& s, V&& v) {
    v(s.value, offsetof(PlaceholderBody, value));
    v(s.text, offsetof(PlaceholderBody, text));
    v(s.list, offsetof(PlaceholderBody, list));
}

template <typename T> struct IsVec : std::false_type {};
template <typename E> struct IsVec<hidl_vec<E>> : std::true_type { typedef E Element; };
template <typename T> struct IsSp : std::false_type {};
template <typename I> struct IsSp<::android::sp<I>> : std::true_type { typedef I Interface; };

template <typename T>
constexpr bool kIsScalar = std::is_arithmetic<T>::value || std::is_enum<T>::value;

// Visits the fields of a structure: v(field, offset) for each (found by argument-
// dependent lookup of hx_visit).
template <typename S, typename V>
void visitFields(S& s, V&& v) {
    hx_visit(s, std::forward<V>(v));
}

template <typename T, typename Enable = void>
struct Codec;

// --- scalars and enumerations
template <typename T>
struct ScalarIo;
template <> struct ScalarIo<int32_t> {
    static status_t write(Parcel* p, int32_t v) { return p->writeInt32(v); }
    static status_t read(const Parcel& p, int32_t* v) { return p.readInt32(v); }
};
template <> struct ScalarIo<uint32_t> {
    static status_t write(Parcel* p, uint32_t v) { return p->writeUint32(v); }
    static status_t read(const Parcel& p, uint32_t* v) { return p.readUint32(v); }
};
template <> struct ScalarIo<int64_t> {
    static status_t write(Parcel* p, int64_t v) { return p->writeInt64(v); }
    static status_t read(const Parcel& p, int64_t* v) { return p.readInt64(v); }
};
template <> struct ScalarIo<uint64_t> {
    static status_t write(Parcel* p, uint64_t v) { return p->writeUint64(v); }
    static status_t read(const Parcel& p, uint64_t* v) { return p.readUint64(v); }
};
template <> struct ScalarIo<bool> {
    static status_t write(Parcel* p, bool v) { return p->writeBool(v); }
    static status_t read(const Parcel& p, bool* v) { return p.readBool(v); }
};

// The type an enumeration travels as: its underlying type.
template <typename T, bool = std::is_enum<T>::value>
struct WireOf {
    typedef T type;
};
template <typename T>
struct WireOf<T, true> {
    typedef std::underlying_type_t<T> type;
};

template <typename T>
struct Codec<T, std::enable_if_t<kIsScalar<T>>> {
    static constexpr bool kHasChildren = false;
    typedef typename WireOf<T>::type Wire;

    static status_t write(Parcel* p, T v) { return ScalarIo<Wire>::write(p, static_cast<Wire>(v)); }
    static status_t writeEmbedded(Parcel*, const T&, size_t, size_t) { return OK; }
    static status_t readEmbedded(const Parcel&, const T&, size_t, size_t) { return OK; }

    struct Reader {
        T value{};
        status_t read(const Parcel& p) {
            Wire w{};
            status_t st = ScalarIo<Wire>::read(p, &w);
            value = static_cast<T>(w);
            return st;
        }
        T get() const { return value; }
    };
};

// --- objects that travel as a buffer with embedded children
template <typename T>
struct BufferCodec {
    static status_t write(Parcel* p, const T& v) {
        size_t h;
        status_t st = p->writeBuffer(&v, sizeof(T), &h);
        return st == OK ? Codec<T>::writeEmbedded(p, v, h, 0) : st;
    }
    struct Reader {
        const T* value = nullptr;
        status_t read(const Parcel& p) {
            size_t h;
            status_t st = p.readBuffer(sizeof(T), &h, reinterpret_cast<const void**>(&value));
            return st == OK ? Codec<T>::readEmbedded(p, *value, h, 0) : st;
        }
        const T& get() const { return *value; }
    };
};

template <>
struct Codec<hidl_string> : BufferCodec<hidl_string> {
    static constexpr bool kHasChildren = true;
    static status_t writeEmbedded(Parcel* p, const hidl_string& s, size_t parent, size_t offset) {
        return ::android::hardware::writeEmbeddedToParcel(s, p, parent, offset);
    }
    static status_t readEmbedded(const Parcel& p, const hidl_string& s, size_t parent, size_t offset) {
        return ::android::hardware::readEmbeddedFromParcel(s, p, parent, offset);
    }
};

template <typename E>
struct Codec<hidl_vec<E>> : BufferCodec<hidl_vec<E>> {
    static constexpr bool kHasChildren = true;
    static status_t writeEmbedded(Parcel* p, const hidl_vec<E>& v, size_t parent, size_t offset) {
        size_t child;
        status_t st = ::android::hardware::writeEmbeddedToParcel(v, p, parent, offset, &child);
        if (Codec<E>::kHasChildren)
            for (size_t i = 0; st == OK && i < v.size(); ++i) st = Codec<E>::writeEmbedded(p, v[i], child, i * sizeof(E));
        return st;
    }
    static status_t readEmbedded(const Parcel& p, const hidl_vec<E>& v, size_t parent, size_t offset) {
        size_t child;
        status_t st = ::android::hardware::readEmbeddedFromParcel(v, p, parent, offset, &child);
        if (Codec<E>::kHasChildren)
            for (size_t i = 0; st == OK && i < v.size(); ++i) st = Codec<E>::readEmbedded(p, v[i], child, i * sizeof(E));
        return st;
    }
};

// Structures (fixed layouts, shaped and placeholder structures): their fields.
template <typename T>
struct Codec<T, std::enable_if_t<std::is_class<T>::value && !IsVec<T>::value && !IsSp<T>::value &&
                                 !std::is_same<T, hidl_string>::value>> : BufferCodec<T> {
    static constexpr bool kHasChildren = true;
    static status_t writeEmbedded(Parcel* p, const T& v, size_t parent, size_t offset) {
        status_t st = OK;
        visitFields(v, [&](const auto& f, size_t at) {
            typedef std::decay_t<decltype(f)> F;
            if (st == OK && Codec<F>::kHasChildren) st = Codec<F>::writeEmbedded(p, f, parent, offset + at);
        });
        return st;
    }
    static status_t readEmbedded(const Parcel& p, const T& v, size_t parent, size_t offset) {
        status_t st = OK;
        visitFields(v, [&](const auto& f, size_t at) {
            typedef std::decay_t<decltype(f)> F;
            if (st == OK && Codec<F>::kHasChildren) st = Codec<F>::readEmbedded(p, f, parent, offset + at);
        });
        return st;
    }
};

// --- interfaces: binder objects

// The interface object of a received binder: the implementation behind a local stub
// (when it is of this interface), else a new proxy of this interface (hx_makeProxy,
// declared with each interface class).
template <typename I>
::android::sp<I> interfaceFromBinder(const ::android::sp<::android::hardware::IBinder>& binder) {
    if (binder == nullptr) return nullptr;
    if (::android::hardware::BHwBinder* local = binder->localBinder()) {
        auto* stub = dynamic_cast<::android::hidl::base::V1_0::BnHwBase*>(local);
        if (stub == nullptr) return nullptr;
        ::android::sp<::android::hidl::base::V1_0::IBase> impl = stub->getImpl();
        if (!::android::hardware::details::localImplHolds(impl, I::descriptor)) return nullptr;
        return ::android::sp<I>(dynamic_cast<I*>(impl.get()));
    }
    return hx_makeProxy(static_cast<I*>(nullptr), binder);
}

template <typename I>
struct Codec<::android::sp<I>> {
    static constexpr bool kHasChildren = false;
    // A local object without a stub factory cannot be sent: UNKNOWN_ERROR, nothing written.
    static status_t write(Parcel* p, const ::android::sp<I>& v) {
        ::android::sp<::android::hardware::IBinder> binder;
        if (v != nullptr) {
            binder = ::android::hardware::toBinder<I>(v);
            if (binder == nullptr) return ::android::UNKNOWN_ERROR;
        }
        return p->writeStrongBinder(binder);
    }
    struct Reader {
        ::android::sp<I> value;
        status_t read(const Parcel& p) {
            ::android::sp<::android::hardware::IBinder> binder;
            status_t st = p.readNullableStrongBinder(&binder);
            if (st == OK) value = interfaceFromBinder<I>(binder);
            return st;
        }
        const ::android::sp<I>& get() const { return value; }
    };
};

// --- fixed-size digests given as hexadecimal text

typedef std::array<uint8_t, 32> Digest;

constexpr uint8_t hexNibble(char c) {
    return c >= '0' && c <= '9' ? uint8_t(c - '0') : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10) : uint8_t(c - 'A' + 10);
}

template <size_t N>
constexpr Digest digest(const char (&hex)[N]) {
    static_assert(N == 65, "a digest is 64 hexadecimal digits");
    Digest d{};
    for (size_t i = 0; i < 32; ++i) d[i] = uint8_t(hexNibble(hex[2 * i]) << 4 | hexNibble(hex[2 * i + 1]));
    return d;
}

}  // namespace hx

// --- expansion of the type lists

// ENUM(Name): a 32-bit enumeration.
#define HX_DEFINE_ENUM(Name) enum class Name : int32_t {};
// STRUCT(Name): a distinct structure with the placeholder body.
#define HX_DEFINE_PLACEHOLDER(Name) \
    struct Name : ::hx::PlaceholderBody {};

// F(Name, size, align, nfields, (type, field, offset)...): a fixed layout, checked.
#define HX_DEFINE_FIXED(Name, size, align, n, ...)                                               \
    struct Name {                                                                                \
        HX_CAT(HX_FIELDS_, n)(HX_FIELD_DECL, Name, __VA_ARGS__)                                  \
    };                                                                                           \
    static_assert(sizeof(Name) == size, #Name " has its fixed size");                           \
    static_assert(alignof(Name) == align, #Name " has its fixed alignment");                    \
    HX_CAT(HX_FIELDS_, n)(HX_FIELD_OFFSET_CHECK, Name, __VA_ARGS__)                              \
    template <typename S, typename V, std::enable_if_t<std::is_same<std::remove_const_t<S>, Name>::value, int> = 0> \
    void hx_visit(S& s, V&& v) {                                                                 \
        HX_CAT(HX_FIELDS_, n)(HX_FIELD_VISIT, Name, __VA_ARGS__)                                 \
    }
// F(Name, nfields, (type, field)...): fields known, no layout given.
#define HX_DEFINE_SHAPED(Name, n, ...)                                                           \
    struct Name {                                                                                \
        HX_CAT(HX_FIELDS_, n)(HX_SHAPED_DECL, Name, __VA_ARGS__)                                 \
    };                                                                                           \
    template <typename S, typename V, std::enable_if_t<std::is_same<std::remove_const_t<S>, Name>::value, int> = 0> \
    void hx_visit(S& s, V&& v) {                                                                 \
        HX_CAT(HX_FIELDS_, n)(HX_SHAPED_VISIT, Name, __VA_ARGS__)                                \
    }

#define HX_FIELD_DECL(Owner, T, f, off) T f{};
#define HX_FIELD_OFFSET_CHECK(Owner, T, f, off) static_assert(offsetof(Owner, f) == off, #Owner "::" #f " offset");
#define HX_FIELD_VISIT(Owner, T, f, off) v(s.f, size_t(off));
#define HX_SHAPED_DECL(Owner, T, f) T f{};
#define HX_SHAPED_VISIT(Owner, T, f) v(s.f, offsetof(Owner, f));

// Field lists by count; each field is a parenthesized tuple, handed to M after the owner.
#define HX_APPLY(M, args) M args
#define HX_FIELDS_1(M, c, f1) HX_APPLY(M, (c, HX_UNPAREN f1))
#define HX_FIELDS_2(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_1(M, c, __VA_ARGS__)
#define HX_FIELDS_3(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_2(M, c, __VA_ARGS__)
#define HX_FIELDS_4(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_3(M, c, __VA_ARGS__)
#define HX_FIELDS_5(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_4(M, c, __VA_ARGS__)
#define HX_FIELDS_6(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_5(M, c, __VA_ARGS__)
#define HX_FIELDS_7(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_6(M, c, __VA_ARGS__)
#define HX_FIELDS_8(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_7(M, c, __VA_ARGS__)
#define HX_FIELDS_9(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_8(M, c, __VA_ARGS__)
#define HX_FIELDS_10(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_9(M, c, __VA_ARGS__)
#define HX_FIELDS_11(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_10(M, c, __VA_ARGS__)
#define HX_FIELDS_12(M, c, f1, ...) HX_FIELDS_1(M, c, f1) HX_FIELDS_11(M, c, __VA_ARGS__)
