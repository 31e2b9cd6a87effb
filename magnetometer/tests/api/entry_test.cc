// Entry points and export table, exported symbols, getter records, isolation of
// library copies and the absence of heap allocation in operation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "driver.h"
#include "lib_instance.h"
#include "synthetic_device.h"

using namespace velmor_test;

namespace {

// Runs a shell command through popen and returns its standard output as lines with trailing CR and
// LF removed. If popen fails the result is empty, so a caller sees no lines rather than an error.
std::vector<std::string> Lines(const std::string& command) {
    std::vector<std::string> out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        out.push_back(s);
    }
    pclose(p);
    return out;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& lib) {
    std::set<std::string> names;
    // nm -D --defined-only prints address, type and name per symbol, so awk keeps the third field.
    // The library path is single-quoted for the shell.
    for (const auto& l : Lines("nm -D --defined-only '" + lib + "' | awk '{print $3}'")) names.insert(l);
    return names;
}

// The first field of the table must be the library name, followed by the fourteen entry points in
// the order listed below. Each is compared with the address dlsym-style lookup returns for the
// matching exported name.
TEST(VelmorEntry, ExportTableBindsTheEntryPointsInOrder) {
    LibInstance lib;
    const MagLibApiInterface& t = lib.api();
    EXPECT_STREQ(t.name, "velmormag");
    const void* words[] = {
        reinterpret_cast<void*>(t.Init),           reinterpret_cast<void*>(t.GetOffset),
        reinterpret_cast<void*>(t.SetOffset),      reinterpret_cast<void*>(t.SetGyroData),
        reinterpret_cast<void*>(t.SetAccData),     reinterpret_cast<void*>(t.SetMagData),
        reinterpret_cast<void*>(t.Calibrating),    reinterpret_cast<void*>(t.GetGravity),
        reinterpret_cast<void*>(t.GetRotationVector), reinterpret_cast<void*>(t.GetOrientation),
        reinterpret_cast<void*>(t.GetLinearaccel), reinterpret_cast<void*>(t.GetGameRotationVector),
        reinterpret_cast<void*>(t.GetGeoMagnetic), reinterpret_cast<void*>(t.GetVirtualGyro),
    };
    const char* names[] = {"VELMOR_Init",          "VELMOR_GetOffset",
                           "VELMOR_SetOffset",     "VELMOR_SetGyroData",
                           "VELMOR_SetAccData",    "VELMOR_SetMagData",
                           "VELMOR_Calibrating",   "VELMOR_GetGravity",
                           "VELMOR_GetRotationVector", "VELMOR_GetOrientation",
                           "VELMOR_GetLinearaccel", "VELMOR_GetGameRotationVector",
                           "VELMOR_GetGeoMagnetic", "VELMOR_GetVirtualGyro"};
    // Fifteen words are the name pointer plus fourteen function pointers. Adding or removing a
    // member changes the size and fails the build, so the loop below cannot silently skip one.
    static_assert(sizeof(MagLibApiInterface) == 15 * sizeof(void*), "15 words");
    // Word numbers start at 1 because word 0 is the name.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(words[i], lib.symbol(names[i])) << "word " << i + 1;
}

TEST(VelmorEntry, DynamicSymbolsAndDependencies) {
    std::set<std::string> expected;
    std::ifstream in(std::string(VELMOR_TEST_DATA_DIR) + "/exported_symbols.txt");
    for (std::string s; std::getline(in, s);)
        if (!s.empty()) expected.insert(s);
    // Guards the comparison below: an unreadable or truncated list file would leave the set empty
    // or short and fail here first.
    ASSERT_EQ(expected.size(), 94u);

    EXPECT_EQ(DefinedDynamicSymbols(VELMOR_LIB_PATH), expected);
    // The test build must export exactly the shipped set plus the three test hooks, nothing more.
    std::set<std::string> test = expected;
    test.insert("velmor_test_set_calib_path");
    test.insert("velmor_test_set_start_acc_err");
    test.insert("velmor_test_set_save_hook");
    EXPECT_EQ(DefinedDynamicSymbols(VELMOR_TEST_LIB_PATH), test);

    // The library's own code needs only liblog, libm and libc, and no allocator.
    const std::set<std::string> allowed = {"liblog.so", "libm.so.6", "libc.so.6"};
    // The sed expression keeps only the bracketed library name of each NEEDED entry. Sanitizer
    // runtimes are let through so instrumented builds still pass.
    for (const auto& l : Lines(std::string("readelf -d '") + VELMOR_LIB_PATH + "' | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'")) {
        const bool sanitizer = l.find("asan") != std::string::npos || l.find("ubsan") != std::string::npos;
        EXPECT_TRUE(allowed.count(l) || sanitizer) << l;
    }
    const std::set<std::string> allocators = {"malloc", "calloc", "realloc", "free", "_Znwm", "_Znam",
                                              "_Znwj", "_Znaj", "aligned_alloc", "posix_memalign"};
    // Undefined symbols have no address column, so the name is the second field.
    for (const auto& l : Lines(std::string("nm -D --undefined-only '") + VELMOR_LIB_PATH + "' | awk '{print $2}'")) {
        const std::string name = l.substr(0, l.find('@'));
        EXPECT_EQ(allocators.count(name), 0u) << name;
    }
    // The shipped library has no way to move its calibration file.
    void* h = dlopen(VELMOR_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    // ASSERT ends the test before dlsym or dlclose could be handed a null handle.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dlsym(h, "velmor_test_set_calib_path"), nullptr);
    EXPECT_EQ(dlsym(h, "velmor_test_set_start_acc_err"), nullptr);
    EXPECT_EQ(dlsym(h, "velmor_test_set_save_hook"), nullptr);
    dlclose(h);
}

TEST(VelmorEntry, GettersFillTheirPlacesAndStampTheAccelerometerTime) {
    LibInstance lib;
    const MagLibApiInterface& api = lib.api();
    // The sentinel values and accuracy 99 let the check tell which fields a getter actually wrote.
    const float kSentinel = -12345.0f;
    auto sentinel = [&] {
        MagLibEvent e;
        e.timestamp = -1;
        for (float& d : e.data) d = kSentinel;
        e.accuracy = 99;
        return e;
    };
    // places is how many leading data slots the getter fills; accuracy true means it overwrites
    // accuracy with 0.
    struct Case {
        const char* name;
        int (*getter)(MagLibEvent*);
        int places;
        bool accuracy;
    } cases[] = {
        {"GeoMagnetic", api.GetGeoMagnetic, 6, false},  {"Gravity", api.GetGravity, 3, false},
        {"Linearaccel", api.GetLinearaccel, 3, false},  {"RotationVector", api.GetRotationVector, 4, false},
        {"GameRotationVector", api.GetGameRotationVector, 4, false},
        {"Orientation", api.GetOrientation, 3, true},   {"VirtualGyro", api.GetVirtualGyro, 3, false},
    };
    auto check = [&](int64_t stamp) {
        for (const Case& c : cases) {
            MagLibEvent e = sentinel();
            EXPECT_EQ(c.getter(&e), 0);
            EXPECT_EQ(e.timestamp, stamp) << c.name;
            for (int i = 0; i < 6; ++i) {
                if (i < c.places)
                    EXPECT_NE(e.data[i], kSentinel) << c.name << " " << i;
                else
                    EXPECT_EQ(e.data[i], kSentinel) << c.name << " " << i;
            }
            EXPECT_EQ(e.accuracy, c.accuracy ? 0 : 99) << c.name;
        }
    };
    // With no accelerometer sample yet, every getter stamps 0 and still fills its places.
    check(0);  // before any accelerometer sample
    lib.init();
    MagLibEvent acc = {};
    // 777 differs from the magnetometer stamp 5000, so check(777) proves results take the
    // accelerometer time.
    acc.timestamp = 777;
    acc.data[0] = 9.8f;  // device x: library -y
    api.SetAccData(&acc);
    MagLibEvent mag = {};
    mag.timestamp = 5000;
    mag.data[1] = 0.4f;
    mag.data[2] = -0.3f;
    // The same record as input and output must keep its own timestamp and get accuracy 0.
    api.Calibrating(&mag, &mag);  // in and out may be one record
    EXPECT_EQ(mag.timestamp, 5000);
    EXPECT_EQ(mag.accuracy, 0);
    check(777);  // also for the magnetic results

    // Accelerometer axes and the 9.8 scaling: device (9.8, 0, 0) is library (0, -1, 0) g.
    MagLibEvent g = {};
    api.GetGravity(&g);
    EXPECT_EQ(g.data[0], 0.0f);
    EXPECT_EQ(g.data[1], -9.8f);
    EXPECT_EQ(g.data[2], 0.0f);
    MagLibEvent lin = {};
    api.GetLinearaccel(&lin);
    EXPECT_EQ(lin.data[1], 0.0f);
    // The game rotation vector is the rotation vector.
    MagLibEvent rv = {}, grv = {};
    api.GetRotationVector(&rv);
    api.GetGameRotationVector(&grv);
    // Compared bytewise, so even NaN or signed-zero differences would fail.
    EXPECT_EQ(0, std::memcmp(rv.data, grv.data, sizeof rv.data));
}

TEST(VelmorEntry, OffsetEntryPoints) {
    LibInstance lib;
    // The first three numbers, times 100, become the offsets: 0.25 gives 25.0, -0.5 gives -50.0.
    // The fourth value is not examined here.
    lib.writeCalib("0.250000 -0.500000 0.125000 0.450000\r\n");
    lib.init();
    float off[3];
    EXPECT_EQ(lib.api().GetOffset(off), 0);
    EXPECT_EQ(off[0], 25.0f);
    EXPECT_EQ(off[1], -50.0f);
    EXPECT_EQ(off[2], 12.5f);
    // SetOffset hands the caller its values / 100 and installs nothing.
    float v[3] = {100.0f, -50.0f, 0.0f};
    // SetOffset returns 0 and rewrites its argument in place: 100 becomes 1.0.
    EXPECT_EQ(lib.api().SetOffset(v), 0);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -0.5f);
    EXPECT_EQ(v[2], 0.0f);
    // GetOffset still returning 25.0 shows SetOffset changed nothing inside the library.
    lib.api().GetOffset(off);
    EXPECT_EQ(off[0], 25.0f);
    MagLibEvent e = {};
    // SetMagData and SetGyroData accept an all-zero record and return 0.
    EXPECT_EQ(lib.api().SetMagData(&e), 0);
    EXPECT_EQ(lib.api().SetGyroData(&e), 0);
}

TEST(VelmorEntry, CopiesDoNotShareState) {
    LibInstance a, b;
    // References into b are taken before a is initialised and fed, so they show b's storage
    // directly throughout.
    float& rovB = VDATA(b, fOutRov)[3];
    DataBuffer& rawB = VDATA(b, bfMagRaw);
    SyntheticDevice dev(kFieldA);
    Driver d(a);
    a.init();
    for (int k = 0; k < 40; ++k) d.Feed(dev.At(Attitude(30.0), k));
    EXPECT_GT(VDATA(a, fOutRov)[3], 0.5f);
    EXPECT_EQ(VDATA(a, bfMagRaw).length, 3);
    EXPECT_EQ(rovB, 0.0f);
    EXPECT_EQ(rawB.length, 0);
    // b's raw magnetometer buffer has never been given storage.
    EXPECT_EQ(rawB.data, nullptr);
}

TEST(VelmorEntry, NoHeapAllocationAfterInit) {
    // The library imports no allocator (see DynamicSymbolsAndDependencies). In operation
    // it logs nothing, so no allocation at all happens in the process: the calibration
    // with its intermediate fits, refit collection and every getter.
    LibInstance lib;
    lib.init();
    SyntheticDevice dev(kFieldA);
    Driver d(lib);
    const auto tumble = TumbleAttitudes(kFieldA);
    // Counting starts after init and after the attitudes are built, so setup allocations are
    // excluded.
    AllocCountingBegin();
    for (int k = 0; k < 35; ++k) d.Feed(dev.At(tumble[k], k));
    EXPECT_EQ(AllocCountingEnd(), 0);
    // Sample 35 completes the tumble and triggers the save, which logs; it is fed outside both
    // counted windows.
    d.Feed(dev.At(tumble[35], 35));  // the save step logs three lines
    AllocCountingBegin();
    // Each of 300 steps feeds a slowly turning attitude, 0.3 per step, and calls every getter
    // under the counter.
    for (int k = 0; k < 300; ++k) {
        d.Feed(dev.At(Attitude(0.3 * k), k));
        d.Orientation();
        d.Gravity();
        d.LinearAccel();
        d.RotationVector();
        d.VirtualGyro();
        d.GeoMagnetic();
    }
    const long allocations = AllocCountingEnd();
    EXPECT_EQ(allocations, 0);
    // A non-empty calibration file confirms the uncounted step really ran the save.
    EXPECT_FALSE(lib.readCalib().empty());  // the save step was part of the run
}

}  // namespace
