// Self-check of the radio method tables, their chains and the type lists.
//
// At compile time: every chain runs from code 1 without a gap and grows by each version's own
// methods under that version's namespace; the version lists name each parent version once; each row's arity matches its argument types, which must
// all be declared; only IRadio has two-way rows (1, 137, 138) and one-way rows with callbacks
// (181, 275), and exactly the rows that carry an interface are of those kinds; the fixed layouts
// hold their sizes and offsets.
// At run time: each 2.9 chain's (code, name) list equals its golden file; every type is declared by
// exactly one package list, and every declared type is used by a row or a field.
//
// The HIDL types are stood in by minimal definitions of the same size and alignment, so this file
// checks the data alone and builds without the runtime.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace android {
template <class T> class sp;
namespace hardware {
struct hidl_string {
    union {
        const char* ptr;
        uint64_t pad;
    } buffer;
    uint32_t size;
    bool owns;
    uint8_t reserved[3];
};
template <class T> struct hidl_vec {
    union {
        T* ptr;
        uint64_t pad;
    } buffer;
    uint32_t size;
    bool owns;
    uint8_t reserved[3];
};
static_assert(sizeof(hidl_string) == 16 && alignof(hidl_string) == 8, "hidl_string is 16 bytes");
}  // namespace hardware
}  // namespace android

#include "../android.hardware.radio@1.0/types.def.h"
#include "../android.hardware.radio@1.1/types.def.h"
#include "../vendor.corvexa.hardware.radio@2.0/types.def.h"
#include "../vendor.corvexa.hardware.radio@2.5/types.def.h"
#include "../../../../radio/common/chains_2_9.h"

// ---- declarations and fixed layouts --------------------------------------------------------------

#define CK_UNPAREN(...) __VA_ARGS__
#define CK_F1(M, a) M a
#define CK_F2(M, a, ...) M a CK_F1(M, __VA_ARGS__)
#define CK_F3(M, a, ...) M a CK_F2(M, __VA_ARGS__)
#define CK_F4(M, a, ...) M a CK_F3(M, __VA_ARGS__)
#define CK_F5(M, a, ...) M a CK_F4(M, __VA_ARGS__)
#define CK_F6(M, a, ...) M a CK_F5(M, __VA_ARGS__)
#define CK_F7(M, a, ...) M a CK_F6(M, __VA_ARGS__)
#define CK_F8(M, a, ...) M a CK_F7(M, __VA_ARGS__)
#define CK_F9(M, a, ...) M a CK_F8(M, __VA_ARGS__)
#define CK_F10(M, a, ...) M a CK_F9(M, __VA_ARGS__)
#define CK_F11(M, a, ...) M a CK_F10(M, __VA_ARGS__)
#define CK_F12(M, a, ...) M a CK_F11(M, __VA_ARGS__)

#define CK_DECL_ENUM(n) enum class n : int32_t;
#define CK_DECL_STRUCT(n) struct n;
#define CK_DECL_IFACE(n, kind) struct n;
#define CK_DECL_FIXED(n, ...) struct n;

#define CK_MEMBER3(type, field, offset) type field;
#define CK_OFFSET3(type, field, offset) && offsetof(Self, field) == (offset)
#define CK_MEMBER2(type, field) type field;
#define CK_DEF_FIXED(n, size, align, count, ...)                                               \
    struct n {                                                                                  \
        CK_F##count(CK_MEMBER3, __VA_ARGS__)                                                    \
    };                                                                                          \
    namespace layout_##n {                                                                      \
    using Self = n;                                                                             \
    static_assert(sizeof(Self) == (size) && alignof(Self) == (align), #n ": size or alignment"); \
    static_assert(true CK_F##count(CK_OFFSET3, __VA_ARGS__), #n ": field offsets");              \
    }
#define CK_DEF_SHAPED(n, count, ...)         \
    struct n {                               \
        CK_F##count(CK_MEMBER2, __VA_ARGS__) \
    };

namespace android::hardware::radio::V1_0 {
HX_TYPES_RADIO_1_0(CK_DECL_ENUM, CK_DECL_STRUCT, CK_DECL_IFACE)
HX_FIXED_RADIO_1_0(CK_DEF_FIXED)
HX_SHAPED_RADIO_1_0(CK_DEF_SHAPED)
}  // namespace android::hardware::radio::V1_0
namespace android::hardware::radio::V1_1 {
HX_TYPES_RADIO_1_1(CK_DECL_ENUM, CK_DECL_STRUCT, CK_DECL_IFACE)
HX_FIXED_RADIO_1_1(CK_DEF_FIXED)
HX_SHAPED_RADIO_1_1(CK_DEF_SHAPED)
}  // namespace android::hardware::radio::V1_1
namespace vendor::corvexa::hardware::radio::V2_0 {
HX_TYPES_VCVX_2_0(CK_DECL_ENUM, CK_DECL_STRUCT, CK_DECL_IFACE)
HX_FIXED_VCVX_2_0(CK_DEF_FIXED)
HX_SHAPED_VCVX_2_0(CK_DEF_SHAPED)
}  // namespace vendor::corvexa::hardware::radio::V2_0
namespace vendor::corvexa::hardware::radio::V2_5 {
HX_TYPES_VCVX_2_5(CK_DECL_ENUM, CK_DECL_STRUCT, CK_DECL_IFACE)
HX_FIXED_VCVX_2_5(CK_DEF_FIXED)
HX_SHAPED_VCVX_2_5(CK_DEF_SHAPED)
}  // namespace vendor::corvexa::hardware::radio::V2_5

// ---- rows ----------------------------------------------------------------------------------------

namespace {

enum Kind { kTWOWAY, kONEWAY_CB, kONEWAY };

template <class T> struct IsSp : std::false_type {};
template <class T> struct IsSp<android::sp<T>> : std::true_type {};

// Naming the argument types here requires each of them to be declared.
template <class... T> struct Types {
    static constexpr int count = sizeof...(T);
    static constexpr bool carriesInterface = (false || ... || IsSp<T>::value);
};

struct Row {
    uint32_t code;
    const char* name;
    Kind kind;
    int arity;
    int typeCount;
    bool carriesInterface;
    const char* ns;
    const char* types;
};

#define CK_ROW(ns, code, name, kind, arity, types)                                             \
    Row{code, #name, k##kind, arity, Types<CK_UNPAREN types>::count,                          \
        Types<CK_UNPAREN types>::carriesInterface, #ns, #types},

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A chain: its rows and the namespace whose methods it adds to its parent's chain.
struct Chain {
    const Row* rows;
    size_t size;
    const char* ownNs;
};

template <size_t N> constexpr Chain chainOf(const Row (&rows)[N], const char* ownNs) {
    return Chain{rows, N, ownNs};
}

#define CK_CHAIN(name, MACRO) constexpr Row name[] = {MACRO(CK_ROW)};
#define CK_CHAINS(P, M)                                                                       \
    CK_CHAIN(P##10, M##_1_0) CK_CHAIN(P##11, M##_1_1) CK_CHAIN(P##20, M##_2_0)                \
    CK_CHAIN(P##21, M##_2_1) CK_CHAIN(P##22, M##_2_2) CK_CHAIN(P##23, M##_2_3)                \
    CK_CHAIN(P##24, M##_2_4) CK_CHAIN(P##25, M##_2_5) CK_CHAIN(P##26, M##_2_6)                \
    CK_CHAIN(P##27, M##_2_7) CK_CHAIN(P##28, M##_2_8) CK_CHAIN(P##29, M##_2_9)
#define CK_VERSIONS(P)                                                                        \
    {chainOf(P##10, "::hx::r10"), chainOf(P##11, "::hx::r11"), chainOf(P##20, "::hx::v20"),   \
     chainOf(P##21, "::hx::v21"), chainOf(P##22, "::hx::v22"), chainOf(P##23, "::hx::v23"),   \
     chainOf(P##24, "::hx::v24"), chainOf(P##25, "::hx::v25"), chainOf(P##26, "::hx::v26"),   \
     chainOf(P##27, "::hx::v27"), chainOf(P##28, "::hx::v28"), chainOf(P##29, "::hx::v29")}

CK_CHAINS(kRadio, HX_CHAIN_IRADIO)
CK_CHAINS(kInd, HX_CHAIN_IRADIOINDICATION)
CK_CHAINS(kResp, HX_CHAIN_IRADIORESPONSE)
CK_CHAIN(kIms20, HX_CHAIN_IIMSRADIORESPONSE_2_0)
CK_CHAIN(kIms29, HX_CHAIN_IIMSRADIORESPONSE_2_9)

// Version by version, root first, with the number of methods of each chain; a version that
// declares no method repeats its parent's count.
constexpr Chain kRadioChains[] = CK_VERSIONS(kRadio);
constexpr size_t kRadioCounts[] = {130, 136, 271, 271, 271, 273, 274, 276, 277, 277, 278, 279};
constexpr Chain kIndChains[] = CK_VERSIONS(kInd);
constexpr size_t kIndCounts[] = {45, 48, 112, 113, 114, 114, 115, 115, 115, 116, 117, 117};
constexpr Chain kRespChains[] = CK_VERSIONS(kResp);
constexpr size_t kRespCounts[] = {129, 135, 233, 233, 233, 233, 234, 234, 235, 235, 236, 236};
constexpr Chain kImsChains[] = {chainOf(kResp10, "::hx::r10"), chainOf(kResp11, "::hx::r11"),
                                chainOf(kIms20, "::hx::v20"), chainOf(kIms29, "::hx::v29")};
constexpr size_t kImsCounts[] = {129, 135, 183, 184};

// Codes 1..N without a gap, arity equal to the number of types, and each version's chain equal to
// its parent's followed by rows of its own namespace only.
template <size_t V>
constexpr bool chainsGrowByVersion(const Chain (&chains)[V], const size_t (&counts)[V]) {
    for (size_t v = 0; v < V; ++v) {
        const Chain& c = chains[v];
        if (c.size != counts[v]) return false;
        for (size_t i = 0; i < c.size; ++i) {
            const Row& r = c.rows[i];
            if (r.code != i + 1 || r.arity != r.typeCount) return false;
            if (v == 0 || i >= chains[v - 1].size) {
                if (!sameText(r.ns, c.ownNs)) return false;
            } else if (!sameText(r.name, chains[v - 1].rows[i].name) ||
                       !sameText(r.ns, chains[v - 1].rows[i].ns)) {
                return false;
            }
        }
    }
    return true;
}

static_assert(chainsGrowByVersion(kRadioChains, kRadioCounts), "IRadio chains");
static_assert(chainsGrowByVersion(kIndChains, kIndCounts), "IRadioIndication chains");
static_assert(chainsGrowByVersion(kRespChains, kRespCounts), "IRadioResponse chains");
static_assert(chainsGrowByVersion(kImsChains, kImsCounts), "IImsRadioResponse chains");

template <size_t N> constexpr bool codesOfKind(const Row (&rows)[N], Kind kind, std::initializer_list<uint32_t> codes) {
    size_t seen = 0;
    for (const Row& r : rows) {
        if (r.kind != kind) continue;
        bool listed = false;
        for (uint32_t c : codes) listed = listed || c == r.code;
        if (!listed) return false;
        ++seen;
    }
    return seen == codes.size();
}

// A row carries an interface exactly when it is two-way or a one-way row with callbacks.
template <size_t N> constexpr bool interfacesMatchKinds(const Row (&rows)[N]) {
    for (const Row& r : rows)
        if (r.carriesInterface != (r.kind != kONEWAY)) return false;
    return true;
}

static_assert(codesOfKind(kRadio29, kTWOWAY, {1, 137, 138}), "IRadio two-way rows");
static_assert(codesOfKind(kRadio29, kONEWAY_CB, {181, 275}), "IRadio one-way rows with callbacks");
static_assert(codesOfKind(kInd29, kTWOWAY, {}) && codesOfKind(kInd29, kONEWAY_CB, {}), "IRadioIndication kinds");
static_assert(codesOfKind(kResp29, kTWOWAY, {}) && codesOfKind(kResp29, kONEWAY_CB, {}), "IRadioResponse kinds");
static_assert(codesOfKind(kIms29, kTWOWAY, {}) && codesOfKind(kIms29, kONEWAY_CB, {}), "IImsRadioResponse kinds");
static_assert(interfacesMatchKinds(kRadio29) && interfacesMatchKinds(kInd29) && interfacesMatchKinds(kResp29) &&
                  interfacesMatchKinds(kIms29),
              "rows with interfaces");

// Every parent version is listed once, with its own namespace and package.
constexpr bool packageMatches(const char* ns, const char* package) {
    size_t n = 0, p = 0;
    while (ns[n] != '\0') ++n;
    while (package[p] != '\0') ++p;
    return n > 2 && p > 3 && ns[n - 2] == package[p - 3] && ns[n - 1] == package[p - 1];
}
#define CK_VERSION(ns, package, iface) +(packageMatches(#ns, package) ? 1 : 1000)
static_assert(0 HX_VERSIONS_IRADIO(CK_VERSION) == 11, "IRadio versions");
static_assert(0 HX_VERSIONS_IRADIOINDICATION(CK_VERSION) == 11, "IRadioIndication versions");
static_assert(0 HX_VERSIONS_IRADIORESPONSE(CK_VERSION) == 11, "IRadioResponse versions");
static_assert(0 HX_VERSIONS_IIMSRADIORESPONSE(CK_VERSION) == 3, "IImsRadioResponse versions");

// ---- run-time checks -----------------------------------------------------------------------------

int failures = 0;

void fail(const std::string& what) {
    std::fprintf(stderr, "tables_check: %s\n", what.c_str());
    ++failures;
}

template <size_t N> void checkGolden(const std::string& dir, const char* iface, const Row (&rows)[N]) {
    const std::string path = dir + "/" + iface + ".txt";
    std::ifstream in(path);
    if (!in) return fail("cannot read " + path);
    std::vector<std::string> golden;
    // Code and name, the first two fields of each method line (the format is in
    // hostplatform/testing/Golden.h; the radio tests compare the other fields).
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t name = line.find(' ');
        golden.push_back(line.substr(0, line.find(' ', name == std::string::npos ? name : name + 1)));
    }
    for (size_t i = 0; i < N || i < golden.size(); ++i) {
        const std::string mine = i < N ? std::to_string(rows[i].code) + " " + rows[i].name : "(none)";
        const std::string want = i < golden.size() ? golden[i] : "(none)";
        if (mine != want) return fail(std::string(iface) + " line " + std::to_string(i + 1) + ": table has \"" + mine +
                                      "\", golden list has \"" + want + "\"");
    }
}

struct Declared {
    std::string qualified;  // ::hx::r10::Dial
    std::string list;       // where it was declared
};

std::vector<Declared> declared;
std::vector<std::string> uses;  // stringified row types and field types

void declare(const char* alias, const char* list, const char* name) {
    declared.push_back({std::string(alias) + "::" + name, list});
}

bool mentions(const std::string& text, const std::string& qualified) {
    for (size_t at = text.find(qualified); at != std::string::npos; at = text.find(qualified, at + 1)) {
        const size_t end = at + qualified.size();
        if (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            return true;
    }
    return false;
}

void checkTypes() {
#define CK_NAME_ENUM(n) declare(alias, "ENUM", #n);
#define CK_NAME_STRUCT(n) declare(alias, "STRUCT", #n);
#define CK_NAME_IFACE(n, kind) declare(alias, #kind, #n);
#define CK_NAME_FIXED(n, ...) declare(alias, "FIXED/SHAPED", #n); uses.push_back(#__VA_ARGS__);
#define CK_NAMES(a, TAG)                                                        \
    {                                                                           \
        const char* alias = a;                                                  \
        HX_TYPES_##TAG(CK_NAME_ENUM, CK_NAME_STRUCT, CK_NAME_IFACE)             \
        HX_FIXED_##TAG(CK_NAME_FIXED)                                           \
        HX_SHAPED_##TAG(CK_NAME_FIXED)                                          \
    }
    CK_NAMES("::hx::r10", RADIO_1_0)
    CK_NAMES("::hx::r11", RADIO_1_1)
    CK_NAMES("::hx::v20", VCVX_2_0)
    CK_NAMES("::hx::v25", VCVX_2_5)

    for (const Row& r : kRadio29) uses.push_back(r.types);
    for (const Row& r : kInd29) uses.push_back(r.types);
    for (const Row& r : kResp29) uses.push_back(r.types);
    for (const Row& r : kIms29) uses.push_back(r.types);

    // A value type is declared once across all packages; an interface name once per package.
    std::map<std::string, int> valueNames, qualifiedNames;
    for (const Declared& d : declared) {
        if (++qualifiedNames[d.qualified] > 1) fail(d.qualified + " is declared twice");
        if (d.list != "CHAIN" && d.list != "SHELL") {
            const std::string bare = d.qualified.substr(d.qualified.rfind("::") + 2);
            if (++valueNames[bare] > 1) fail(bare + " is declared by more than one package");
        }
    }
    for (const Declared& d : declared) {
        bool used = false;
        for (const std::string& text : uses) used = used || mentions(text, d.qualified);
        if (!used) fail(d.qualified + " (" + d.list + ") is used by no row and no field");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string golden = argc > 1 ? argv[1] : "radio/tests/golden";
    checkGolden(golden, "IRadio", kRadio29);
    checkGolden(golden, "IRadioIndication", kInd29);
    checkGolden(golden, "IRadioResponse", kResp29);
    checkGolden(golden, "IImsRadioResponse", kIms29);
    checkTypes();
    if (failures == 0)
        std::printf("tables_check: %zu + %zu + %zu + %zu rows, %zu types: ok\n", std::size(kRadio29), std::size(kInd29),
                    std::size(kResp29), std::size(kIms29), declared.size());
    return failures == 0 ? 0 : 1;
}
