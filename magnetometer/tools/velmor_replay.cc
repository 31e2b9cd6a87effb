// velmor_replay: drives libvelmormag over recorded samples, as a sensor stack would.
//
// The library is loaded with dlopen and its entry points are bound through the export
// table by position. Input lines (CSV, '#' starts a comment):
//   A,<timestamp ns>,<x>,<y>,<z>   accelerometer, m/s^2, device axes
//   M,<timestamp ns>,<x>,<y>,<z>   magnetometer, gauss
// For every M line one CSV line is printed with the step's accuracy and all results.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velmormag.h"

namespace {

// Printed to standard error, so standard output carries only the CSV; main shows it with status 0
// for -h or --help and with status 2 for any argument it cannot place.
void Usage() {
    std::fprintf(stderr,
                 "usage: velmor_replay [--lib PATH] [--calib PATH] [--orientation-every N] [FILE]\n"
                 "  Replays accelerometer (A) and magnetometer (M) samples from FILE or standard\n"
                 "  input through libvelmormag and prints one CSV line per magnetometer sample.\n"
                 "  --lib PATH               library to load (default: libvelmormag.so beside\n"
                 "                           this program, or in ../lib)\n"
                 "  --calib PATH             calibration file (only with the test variant)\n"
                 "  --orientation-every N    run the orientation step every Nth sample (default 1)\n");
}

std::string ExeDir() {
    char buf[PATH_MAX];
    // readlink does not add a terminator, so one byte of the buffer is held back for the one
    // written below; a failed or empty read falls back to the current directory.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string s(buf);
    const size_t slash = s.rfind('/');
    // The directory is everything before the last slash: "/opt/tools/velmor_replay" gives
    // "/opt/tools", and a name with no slash gives ".".
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string DefaultLib() {
    const std::string dir = ExeDir();
    // The copy beside the program is tried before the one in ../lib, and the first readable one
    // wins.
    for (const std::string& candidate : {dir + "/libvelmormag.so", dir + "/../lib/libvelmormag.so"})
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    // With neither readable, the path beside the program is returned anyway, and the failure
    // surfaces later as dlopen's error naming that path.
    return dir + "/libvelmormag.so";
}

// Parses "<kind>,<int64>,<float>,<float>,<float>"; false on anything else.
bool ParseLine(const char* line, char* kind, long long* t, float v[3]) {
    char k = 0;
    int used = 0;
    // A space in the format matches any run of whitespace, so " M , 5 ,1,2,3" parses; %n stores
    // how many characters were consumed and is not counted in sscanf's result, so 5 means every
    // field converted.
    if (std::sscanf(line, " %c , %lld , %f , %f , %f %n", &k, t, &v[0], &v[1], &v[2], &used) != 5) return false;
    // Anything left after the last number, such as a sixth field, stops used short of the
    // terminator and the line is refused.
    if (line[used] != '\0') return false;
    if (k != 'A' && k != 'M') return false;
    *kind = k;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string libPath = DefaultLib();
    const char* calib = nullptr;
    const char* input = nullptr;
    long orientationEvery = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given as the last argument, with no value after it, falls through to the final
        // branch and ends with usage and status 2.
        if ((a == "--lib" || a == "--calib" || a == "--orientation-every") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--lib") {
                libPath = v;
            } else if (a == "--calib") {
                calib = v;
            } else {
                char* end = nullptr;
                errno = 0;
                // errno catches a value out of range, a non-empty end catches trailing characters,
                // and values below 1 are refused because N is used as a modulus in the sample
                // loop.
                orientationEvery = std::strtol(v, &end, 10);
                if (errno || *end || orientationEvery < 1) {
                    std::fprintf(stderr, "velmor_replay: bad --orientation-every: %s\n", v);
                    return 2;
                }
            }
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] != '-' && input == nullptr) {
            input = argv[i];
        } else {
            Usage();
            return 2;
        }
    }

    // RTLD_NOW binds every symbol at load time, so a library with unresolved symbols fails here
    // instead of during the replay; RTLD_LOCAL keeps its symbols from resolving later loads.
    void* lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "velmor_replay: cannot load %s: %s\n", libPath.c_str(), dlerror());
        return 2;
    }
    const auto* api = static_cast<const MagLibApiInterface*>(dlsym(lib, "MAG_LIB_API_INTERFACE"));
    // The table must exist and its name must read "velmormag" before any entry point in it is
    // called.
    if (api == nullptr || api->name == nullptr || std::strcmp(api->name, "velmormag") != 0) {
        std::fprintf(stderr, "velmor_replay: %s has no velmormag export table\n", libPath.c_str());
        return 2;
    }
    if (calib != nullptr) {
        using SetPath = void (*)(const char*);
        // This setter is looked up by its own symbol, not through the export table, and runs
        // before Init.
        auto set = reinterpret_cast<SetPath>(dlsym(lib, "velmor_test_set_calib_path"));
        if (set == nullptr) {
            std::fprintf(stderr, "velmor_replay: --calib needs the test variant of the library\n");
            return 2;
        }
        set(calib);
    }

    FILE* in = stdin;
    if (input != nullptr && (in = std::fopen(input, "r")) == nullptr) {
        std::fprintf(stderr, "velmor_replay: cannot open %s: %s\n", input, std::strerror(errno));
        return 2;
    }

    const MagChipInfo chip = {0, 0};
    api->Init(&chip);

    std::printf("t_ns,accuracy,field_x_uT,field_y_uT,field_z_uT,offset_x_uT,offset_y_uT,offset_z_uT,"
                "azimuth,pitch,roll,rv_x,rv_y,rv_z,rv_w,gravity_x,gravity_y,gravity_z,"
                "linear_x,linear_y,linear_z,gyro_x,gyro_y,gyro_z\n");
    // Kept across samples, so when the orientation step is skipped the previous angles are printed
    // again; they are zero until the first step runs.
    MagLibEvent orientation = {};
    char line[512];
    long lineNo = 0, magCount = 0;
    while (std::fgets(line, sizeof line, in)) {
        ++lineNo;
        const size_t len = std::strlen(line);
        // A buffer filled to its last byte without a newline means the line has more than 510
        // characters; it is refused rather than read in pieces.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            std::fprintf(stderr, "velmor_replay: line %ld: too long\n", lineNo);
            return 2;
        }
        // Cutting at the first CR or LF lets CRLF files parse; leading blanks are then skipped, so
        // indented comments and blank lines are ignored.
        line[std::strcspn(line, "\r\n")] = '\0';
        const char* p = line + std::strspn(line, " \t");
        if (*p == '\0' || *p == '#') continue;
        char kind;
        long long t;
        float v[3];
        if (!ParseLine(p, &kind, &t, v)) {
            std::fprintf(stderr, "velmor_replay: line %ld: expected A|M,timestamp_ns,x,y,z: %s\n", lineNo, line);
            return 2;
        }
        MagLibEvent ev = {};
        ev.timestamp = t;
        std::memcpy(ev.data, v, sizeof v);
        // Accelerometer samples only feed the library and print nothing.
        if (kind == 'A') {
            api->SetAccData(&ev);
            continue;
        }
        MagLibEvent out = {};
        api->Calibrating(&ev, &out);
        // magCount starts at 0, so the first magnetometer sample always runs the orientation step;
        // with N = 3 it runs on samples 0, 3, 6 and so on.
        if (magCount++ % orientationEvery == 0) api->GetOrientation(&orientation);
        MagLibEvent rv = {}, gravity = {}, linear = {}, gyro = {};
        // These four results are queried on every magnetometer sample, whatever N is.
        api->GetRotationVector(&rv);
        api->GetGravity(&gravity);
        api->GetLinearaccel(&linear);
        api->GetVirtualGyro(&gyro);
        std::printf("%lld,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.2f,%.2f,%.2f,%.5f,%.5f,%.5f,%.5f,"
                    "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                    static_cast<long long>(out.timestamp), out.accuracy, out.data[0], out.data[1], out.data[2],
                    out.data[3], out.data[4], out.data[5], orientation.data[0], orientation.data[1],
                    orientation.data[2], rv.data[0], rv.data[1], rv.data[2], rv.data[3], gravity.data[0],
                    gravity.data[1], gravity.data[2], linear.data[0], linear.data[1], linear.data[2],
                    gyro.data[0], gyro.data[1], gyro.data[2]);
    }
    if (in != stdin) std::fclose(in);
    std::fflush(stdout);
    // The library stays loaded until exit, as in a sensor stack.
    return 0;
}
