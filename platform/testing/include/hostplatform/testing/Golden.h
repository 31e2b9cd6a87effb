// Golden method lists: what an interface's method table must hold, written down once by hand
// and compared with the interface class as compiled.
//
// File format (one file per interface, e.g. radio/tests/golden/IRadio.txt):
//   - one line per method, in transaction-code order;
//   - blank lines and lines starting with '#' are ignored;
//   - a method line is
//       <code> <name> <oneway|twoway> <package>@<version>::<Interface> (<T1>, <T2>, ...)[ -> (<R1>, ...)]
//     <package>@<version>::<Interface>: the interface version that declares the method
//       (e.g. android.hardware.radio@1.0::IRadio); a method inherited from an older version
//       names that version, not the interface the file is for;
//     (<T1>, ...): the argument types in order, "()" for none; a synchronous callback is not an
//       argument;
//     -> (<R1>, ...): only for a method that gives results: the types its synchronous callback
//       receives, or the type its Return carries (e.g. "-> (V1_0::Status)"); absent otherwise.
//   - types are spelled as HIDL writes them in the interface tables:
//       scalars        bool, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t,
//                      uint64_t, float, double
//       runtime types  hidl_string, hidl_handle, hidl_vec<T>, hidl_array<T, N>
//       interfaces     sp<V1_0::IRadioResponse>
//       enums, structs V1_0::Dial, V2_0::SmsParams: the version namespace of the package that
//                      defines the type, then its name
//     with ", " between types and no other spaces.
// Example:
//   1 setResponseFunctions twoway android.hardware.radio@1.0::IRadio (sp<V1_0::IRadioResponse>, sp<V1_0::IRadioIndication>)
//   130 responseAcknowledgement oneway android.hardware.radio@1.0::IRadio ()
//
// The lines of the code side come from goldenLine(code, name, oneway, &IFoo::method): the
// declaring interface is the class the member pointer belongs to (the class that declares the
// method, whatever class it is taken through), and the types are those of the compiled
// signature. compareWithGolden() then compares the table with the file, line by line.
#pragma once

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace hostplatform {
namespace testing {

namespace golden_detail {

// "V1_0::Dial" from the compiler's full name of T (the last two name components).
template <typename T>
std::string namedType() {
    std::string f = __PRETTY_FUNCTION__;  // "... [with T = a::b::V1_0::Dial; ...]" or "[T = ...]"
    size_t at = f.find("T = ");
    std::string full = f.substr(at + 4);
    full = full.substr(0, full.find_first_of(";]"));
    size_t last = full.rfind("::");
    if (last == std::string::npos) return full;
    size_t before = last == 0 ? std::string::npos : full.rfind("::", last - 1);
    return before == std::string::npos ? full : full.substr(before + 2);
}

template <typename T> struct Spell;

template <typename T>
std::string spell() {
    return Spell<std::remove_cv_t<std::remove_reference_t<T>>>::name();
}

template <typename T> struct Spell {
    static std::string name() {
        if constexpr (std::is_same<T, bool>::value) return "bool";
        else if constexpr (std::is_same<T, int8_t>::value) return "int8_t";
        else if constexpr (std::is_same<T, uint8_t>::value) return "uint8_t";
        else if constexpr (std::is_same<T, int16_t>::value) return "int16_t";
        else if constexpr (std::is_same<T, uint16_t>::value) return "uint16_t";
        else if constexpr (std::is_same<T, int32_t>::value) return "int32_t";
        else if constexpr (std::is_same<T, uint32_t>::value) return "uint32_t";
        else if constexpr (std::is_same<T, int64_t>::value) return "int64_t";
        else if constexpr (std::is_same<T, uint64_t>::value) return "uint64_t";
        else if constexpr (std::is_same<T, float>::value) return "float";
        else if constexpr (std::is_same<T, double>::value) return "double";
        else if constexpr (std::is_same<T, ::android::hardware::hidl_string>::value) return "hidl_string";
        else if constexpr (std::is_same<T, ::android::hardware::hidl_handle>::value) return "hidl_handle";
        else {
            static_assert(std::is_class<T>::value || std::is_enum<T>::value, "no HIDL spelling for this type");
            return namedType<T>();
        }
    }
};
template <typename E> struct Spell<::android::hardware::hidl_vec<E>> {
    static std::string name() { return "hidl_vec<" + spell<E>() + ">"; }
};
template <typename E, size_t N> struct Spell<::android::hardware::hidl_array<E, N>> {
    static std::string name() { return "hidl_array<" + spell<E>() + ", " + std::to_string(N) + ">"; }
};
template <typename I> struct Spell<::android::sp<I>> {
    static std::string name() { return "sp<" + spell<I>() + ">"; }
};

template <typename... T>
std::string list() {
    std::string out = "(";
    bool first = true;
    ((out += (first ? "" : ", ") + spell<T>(), first = false), ...);
    return out + ")";
}

// A parameter is an argument, or the synchronous callback whose parameters are the results.
template <typename P> struct IsCallback : std::false_type {};
template <typename... A> struct IsCallback<std::function<void(A...)>> : std::true_type {
    static std::string results() { return list<A...>(); }
};

template <typename... P> struct Params;
template <> struct Params<> {
    static void add(std::string&) {}
    static std::string results() { return ""; }
};
template <typename P, typename... Rest> struct Params<P, Rest...> {
    typedef std::remove_cv_t<std::remove_reference_t<P>> T;
    static void add(std::string& out) {
        if constexpr (!IsCallback<T>::value) out += (out.size() > 1 ? ", " : "") + spell<T>();
        Params<Rest...>::add(out);
    }
    static std::string results() {
        if constexpr (IsCallback<T>::value) return IsCallback<T>::results();
        else return Params<Rest...>::results();
    }
};

template <typename R> struct ReturnResults {
    static std::string results() { return ""; }
};
template <typename T> struct ReturnResults<::android::hardware::Return<T>> {
    static std::string results() {
        if constexpr (std::is_void<T>::value) return "";
        else return "(" + spell<T>() + ")";
    }
};

}  // namespace golden_detail

// The golden line of one method as the compiled interface has it.
template <typename C, typename R, typename... P>
std::string goldenLine(uint32_t code, const std::string& name, bool oneway, R (C::*)(P...)) {
    std::string args = "(";
    golden_detail::Params<P...>::add(args);
    args += ")";
    std::string results = golden_detail::Params<P...>::results();
    if (results.empty()) results = golden_detail::ReturnResults<R>::results();
    return std::to_string(code) + " " + name + " " + (oneway ? "oneway" : "twoway") + " " + C::descriptor + " " + args +
           (results.empty() ? "" : " -> " + results);
}

// The method lines of a golden file (comments and blank lines dropped); throws when the file
// cannot be read.
std::vector<std::string> readGoldenList(const std::string& path);

// "" when `lines` equal the method lines of the golden file at `path`; otherwise one line of
// report per difference ("code N: table has ..., golden list has ...").
std::string compareWithGolden(const std::vector<std::string>& lines, const std::string& path);

}  // namespace testing
}  // namespace hostplatform
