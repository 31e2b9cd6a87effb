// sp<T>: a strong reference to a reference-counted object (see RefBase.h).
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

namespace android {

// Declared ahead so that sp can name wp as a friend.
template <typename T> class wp;

template <typename T>
class sp {
public:
    sp() noexcept : m_ptr(nullptr) {}
    sp(std::nullptr_t) noexcept : m_ptr(nullptr) {}
    // Each sp passes its own address as the id of its increment and of the matching decrement.
    sp(T* other) : m_ptr(other) {
        if (other) other->incStrong(this);
    }
    sp(const sp<T>& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->incStrong(this);
    }
    // A move takes over the reference without touching the count and leaves the source null.
    sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    sp(U* other) : m_ptr(other) {
        if (other) m_ptr->incStrong(this);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    sp(const sp<U>& other) : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->incStrong(this);
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    sp(sp<U>&& other) noexcept : m_ptr(other.m_ptr) {
        other.m_ptr = nullptr;
    }
    ~sp() {
        if (m_ptr) m_ptr->decStrong(this);
    }

    // The new object is raised before the old one is released, so assigning an sp to itself, or to
    // another sp of the same object, never lets the count reach zero in between.
    sp& operator=(const sp<T>& other) {
        T* old = m_ptr;
        if (other.m_ptr) other.m_ptr->incStrong(this);
        m_ptr = other.m_ptr;
        if (old) old->decStrong(this);
        return *this;
    }
    // The pointer is updated before the old object is released, so code run by that release that
    // reaches this sp already sees the new object.
    sp& operator=(sp<T>&& other) noexcept {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old) old->decStrong(this);
        }
        return *this;
    }
    sp& operator=(T* other) {
        T* old = m_ptr;
        if (other) other->incStrong(this);
        m_ptr = other;
        if (old) old->decStrong(this);
        return *this;
    }
    sp& operator=(std::nullptr_t) {
        clear();
        return *this;
    }
    // Converts through a temporary sp<T>, then takes it over by move assignment.
    template <typename U>
    sp& operator=(const sp<U>& other) {
        return *this = sp<T>(other);
    }

    // Nulls the pointer first, so a destructor that reaches this sp during decStrong finds it
    // empty.
    void clear() {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old) old->decStrong(this);
    }

    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // Makes an sp around an object whose strong count was already raised for it
    // (weak-reference promotion).
    void force_set(T* other) { m_ptr = other; }

private:
    // Lets the converting constructors read the m_ptr of an sp of another type.
    template <typename Y> friend class sp;
    template <typename Y> friend class wp;
    T* m_ptr;
};

// Comparisons go by the raw address alone, across pointee types and against plain pointers and
// nullptr.
template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) { return a.get() == b.get(); }
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) { return a.get() != b.get(); }
// std::less gives a total order even for addresses of unrelated objects, so sp can key ordered
// containers.
template <typename T, typename U>
bool operator<(const sp<T>& a, const sp<U>& b) { return std::less<const void*>()(a.get(), b.get()); }
template <typename T, typename U>
bool operator==(const sp<T>& a, const U* b) { return a.get() == b; }
template <typename T, typename U>
bool operator!=(const sp<T>& a, const U* b) { return a.get() != b; }
template <typename T, typename U>
bool operator==(const T* a, const sp<U>& b) { return a == b.get(); }
template <typename T, typename U>
bool operator!=(const T* a, const sp<U>& b) { return a != b.get(); }
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) { return a.get() != nullptr; }
template <typename T>
bool operator==(std::nullptr_t, const sp<T>& b) { return b.get() == nullptr; }
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& b) { return b.get() != nullptr; }

}  // namespace android
