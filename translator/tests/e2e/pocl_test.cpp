// ostrel's spir64 output run on PoCL: fixtures translated by the program, adapted by
// spir_adapter and run by PoclRunner, results compared with references computed here.
// Every test is skipped when the machine has no OpenCL platform.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "pocl_runner.h"

// posix_spawn takes the environment explicitly; this passes the test's own environment on to the
// children.
extern char** environ;

namespace ostrel::e2e {
namespace {

// Runs a program; its error stream goes to `log`. True when it exits with status 0.
bool Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  // posix_spawn takes a non-const argv; the strings are not modified and outlive the call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 (stderr) of the child is opened on the log file, truncated each time, so the log
  // holds only the last program's messages.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // argv[0] is used as a path, not searched for in PATH, so the tool paths must be complete.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Spawn failure, a wait failure, death by a signal or a non-zero exit all count as failure.
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class PoclTest : public ::testing::Test {
 protected:
  // Skipping here skips the whole test, so the test bodies never run without a device.
  void SetUp() override {
    if (!runner_.Available()) GTEST_SKIP() << "no OpenCL platform";
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created directory's
    // name.
    char pattern[] = "/tmp/ostrel_pocl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // dir_ stays empty after a skip, so nothing is removed then.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Translates the assembled fixture for spir64 at the given level (ostrel's default when
  // empty), adapts and loads it.
  void Load(const std::string& fixture, const std::string& level = "") {
    // The level is part of the file name, so the -O0 and -O2 builds in one test do not overwrite
    // each other.
    const std::string output = dir_ + "/" + fixture + level + ".spir64";
    const std::string adapted = output + ".pocl";
    const std::string log = dir_ + "/stderr";
    std::string messages;
    std::vector<std::string> command = {
        OSTREL_PATH, std::string(FIXTURE_DIR) + "/" + fixture + ".bc", "-spir64", output};
    if (!level.empty()) command.push_back(level);
    // gtest evaluates the streamed message only on failure, so the log is read only when the step
    // failed. An ASSERT here returns only from Load, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Spawn(command, log)) << (ReadFile(log, messages), messages);
    ASSERT_TRUE(Spawn({SPIR_ADAPTER_PATH, output, adapted}, log))
        << (ReadFile(log, messages), messages);
    std::string error;
    ASSERT_TRUE(runner_.Load(adapted, error)) << error;
  }

  void Run(const std::string& kernel, Launch& launch) {
    std::string error;
    ASSERT_TRUE(runner_.Run(kernel, launch, error)) << error;
  }

  PoclRunner runner_;
  std::string dir_;
};

// Host layouts of one float4 and one uchar4 element, used with Allocation::Get and Set.
struct Float4 {
  float v[4];
};
struct UChar4 {
  uint8_t v[4];
};

// Rounds half up by adding 0.5 before truncation and clamps to [0, 255]; e.g. 0.5 gives 128.0, so
// 128.
uint8_t Pack(float c) {
  const float scaled = std::fmin(std::fmax(c * 255.0f + 0.5f, 0.0f), 255.0f);
  return static_cast<uint8_t>(scaled);
}

// Script globals of four kinds reach the kernels through the global context, a sampled
// allocation through its image and the sampler; the kernels' own allocations have a row
// stride larger than their width.
TEST_F(PoclTest, GlobalsAndKernelAllocations) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_gate"));
  // Each allocation has a different row stride, so a kernel that ignored the descriptor's stride
  // would read or write the wrong cells.
  constexpr uint32_t W = 7, H = 5;
  const float scale = 0.5f, gain = 0.25f;
  const int32_t offset = 3;
  const Float4 bias = {{0.1f, 0.2f, 0.3f, 1.0f}};

  Allocation image(4, W, H, 1, W + 1);
  Allocation in(4, W, H, 1, W + 3), out(4, W, H, 1, W + 2);
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      image.Set(UChar4{{uint8_t(x * 16), uint8_t(y * 32), uint8_t((x + y) * 8), 255}}, x, y);
      in.Set(UChar4{{uint8_t(x * 5), uint8_t(y * 7), 100, 200}}, x, y);
    }
  }
  Launch launch;
  // gGain is given as a double, 8 bytes, so the reflected size of that global must be 8 or Run
  // fails.
  launch.globals = {{"gScale", BytesOf(scale)},
                    {"gBias", BytesOf(bias)},
                    {"gOffset", BytesOf(offset)},
                    {"gGain", BytesOf(double{gain})}};
  // Run looks gImage up in this map whether the record lists it as an allocation or as an image;
  // with 4-byte elements an image is read as UNORM_INT8.
  launch.allocations = {{"gImage", &image}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.parameters = {{&in, nullptr}};
  // With an output set, the launch covers the output's 7 x 5 items.
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("root", launch));
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const UChar4 t = image.Get<UChar4>(x, y), i = in.Get<UChar4>(x, y);
      const UChar4 got = out.Get<UChar4>(x, y);
      for (int c = 0; c < 4; ++c) {
        const float expected = t.v[c] / 255.0f * scale + bias.v[c] +
                               i.v[c] * (gain / 255.0f) + offset / 255.0f;
        // A tolerance of 1 allows for different rounding on the device.
        EXPECT_NEAR(got.v[c], Pack(expected), 1) << "pixel " << x << "," << y << " lane " << c;
      }
    }
  }

  // The second kernel has no output, so the work size comes from fout, the last allocation
  // parameter.
  Allocation fin(16, W, H, 1, W + 2), fout(16, W, H, 1, W + 4);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      fin.Set(Float4{{0.5f * x, 0.5f * y, float(x * y), -1.0f}}, x, y);
  Launch scaled;
  scaled.globals = launch.globals;
  scaled.allocations = launch.allocations;
  scaled.samplers = launch.samplers;
  scaled.parameters = {{&fin, nullptr}, {&fout, nullptr}};
  ASSERT_NO_FATAL_FAILURE(Run("scale", scaled));
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const Float4 v = fin.Get<Float4>(x, y), got = fout.Get<Float4>(x, y);
      for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(got.v[c], v.v[c] * scale + bias.v[c]) << x << "," << y << " lane " << c;
    }
  }
  // The padding of each row beyond the width is untouched.
  EXPECT_EQ(fout.Get<Float4>(W, 0).v[0], 0.0f);
}

// Host layout of a float3 element: three lanes padded to four, 16 bytes.
struct Float3 {  // a float3 element: three lanes in a 16-byte slot
  float v[4];
};
// Host layout of a long3 element: 32 bytes with a fourth padding lane.
struct Long3 {  // a long3 element: three lanes in a 32-byte slot
  int64_t v[4];
};

// Typed, untyped and vector access on 1D, 2D and 3D allocations whose rows are longer than
// their width; results byte for byte.
TEST_F(PoclTest, ElementAccess) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_access"));
  constexpr uint32_t W = 6, H = 4;
  // A one-pixel uchar4 allocation is enough to give gImage a valid image; the same small
  // allocation recurs in the tests below.
  Allocation image(4, 1, 1), ints(4, W, H, 1, W + 2), intsOut(4, W, H, 1, W + 1);
  Allocation f3(16, W, H, 1, W + 3), f3Out(16, W, H, 1, W + 2);
  Allocation l3(32, W, H, 1, W + 1), l3Out(32, W, H, 1, W + 2), l3Line(32, W);
  Allocation bytes(8, W, H, 1, W + 2), bytesOut(8, W, H, 1, W + 3);
  // A 1D allocation of 3W + 2 elements; the expectations set only the first 3W.
  Allocation floats(4, 3 * W + 2), floatsOut(4, 3 * W + 2);
  Allocation cube(4, W, H, 2, W + 2), cubeOut(4, W, H, 2, W + 2);
  Allocation pointer(4, W), out(4, W, H);
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      ints.Set<int32_t>(100 * y + x, x, y);
      f3.Set(Float3{{x + 0.5f, y + 0.25f, -1.0f * x, 99.0f}}, x, y);
      l3.Set(Long3{{int64_t{1} << 40 | x, -int64_t(y), 5, 77}}, x, y);
      bytes.Set<uint64_t>(0x0102030405060700ull + 16 * y + x, x, y);
      cube.Set<int32_t>(1000 + x, x, y, 0);
      cube.Set<int32_t>(2000 + 10 * y + x, x, y, 1);
    }
  }
  for (uint32_t i = 0; i < floats.dimX; ++i) floats.Set(0.5f * i - 3.0f, i);
  for (uint32_t x = 0; x < W; ++x) pointer.Set<int32_t>(7 * x, x);

  Launch launch;
  launch.allocations = {{"gImage", &image},   {"gInt", &ints},        {"gIntOut", &intsOut},
                        {"gF3", &f3},         {"gF3Out", &f3Out},     {"gL3", &l3},
                        {"gL3Out", &l3Out},   {"gL3Line", &l3Line},   {"gBytes", &bytes},
                        {"gBytesOut", &bytesOut}, {"gFloats", &floats}, {"gFloatsOut", &floatsOut},
                        {"gInt3D", &cube},    {"gInt3DOut", &cubeOut}, {"gPtr", &pointer}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("access", launch));

  // The expected copies are taken after the run, so only the cells Set below are really compared;
  // every other cell matches itself.
  Allocation expectInts = intsOut, expectF3 = f3Out, expectL3 = l3Out, expectLine = l3Line;
  Allocation expectBytes = bytesOut, expectFloats = floatsOut, expectCube = cubeOut;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      expectInts.Set<int32_t>(ints.Get<int32_t>(x, y) * 3 + 7 * int32_t(x), x, y);
      Float3 f = f3.Get<Float3>(x, y);
      expectF3.Set(Float3{{f.v[0] + 1, f.v[1] + 2, f.v[2] + 3, 0.0f}}, x, y);
      Long3 l = l3.Get<Long3>(x, y);
      expectL3.Set(Long3{{l.v[0] + x, l.v[1] + y, l.v[2] + 7, 0}}, x, y);
      expectLine.Set(Long3{{x, 2 * int64_t(x), 3 * int64_t(x), 0}}, x);
      expectBytes.Set<uint64_t>(bytes.Get<uint64_t>(x, y) ^ 255, x, y);
      expectCube.Set<int32_t>(-cube.Get<int32_t>(x, y, 1), x, y, 1);
      // For W = 6 and H = 4 every work item must write 60402.
      EXPECT_EQ(out.Get<int32_t>(x, y), int32_t(W * 10000 + H * 100 + 2));
    }
    for (uint32_t i = 0; i < 3 * W; ++i) expectFloats.Set(2.0f * floats.Get<float>(i), i);
  }
  // Only three lanes of a float3 or long3 are written; the fourth keeps its zero.
  EXPECT_EQ(intsOut.data, expectInts.data);
  EXPECT_EQ(f3Out.data, expectF3.data);
  EXPECT_EQ(l3Out.data, expectL3.data);
  EXPECT_EQ(l3Line.data, expectLine.data);
  EXPECT_EQ(bytesOut.data, expectBytes.data);
  EXPECT_EQ(floatsOut.data, expectFloats.data);
  EXPECT_EQ(cubeOut.data, expectCube.data);

  // The old-style kernel with user data: out = in * the user's float.
  Allocation in(4, W), scaled(4, W);
  for (uint32_t x = 0; x < W; ++x) in.Set(1.5f * x, x);
  std::vector<uint8_t> user = BytesOf(2.5f);
  Launch usr;
  usr.allocations = {{"gImage", &image}};
  usr.samplers = launch.samplers;
  usr.parameters = {{&in, nullptr}, {&scaled, nullptr}, {nullptr, &user}};
  // Height stays 0 and no output is set, so Run takes Y from scaled (dimY 1), giving 6 x 1 work
  // items.
  usr.width = W;
  ASSERT_NO_FATAL_FAILURE(Run("usr", usr));
  for (uint32_t x = 0; x < W; ++x) EXPECT_EQ(scaled.Get<float>(x), 1.5f * x * 2.5f) << x;
}

// A pointer global read by a helper below another helper: each level reads the table
// through the allocation passed on for the global.
TEST_F(PoclTest, PointerGlobalTwoHelpersDown) {
  constexpr uint32_t W = 9;
  // The table has W + 1 entries because item x also reads entry x + 1; e.g. x = 0 expects 1 + 100
  // * 4 = 401.
  Allocation image(4, 1, 1), table(4, W + 1);
  for (uint32_t i = 0; i <= W; ++i) table.Set<int32_t>(3 * i * i + 1, i);
  // Each Load replaces the program, and out is made fresh per level, so a result left by -O0
  // cannot pass -O2.
  for (const char* level : {"-O0", "-O2"}) {
    SCOPED_TRACE(level);
    ASSERT_NO_FATAL_FAILURE(Load("e2e_pointer_depth", level));
    Allocation out(4, W);
    Launch launch;
    launch.allocations = {{"gIn", &image}, {"gLut", &table}};
    launch.samplers = {{"gSampler", kNearestClampSampler}};
    launch.output = &out;
    ASSERT_NO_FATAL_FAILURE(Run("root", launch));
    for (uint32_t x = 0; x < W; ++x)
      EXPECT_EQ(out.Get<int32_t>(x), table.Get<int32_t>(x) + 100 * table.Get<int32_t>(x + 1))
          << x;
  }
}

// Untyped element copies between allocations whose rows are longer than their width: the
// element size comes from the descriptor, the rows' padding stays as it was.
TEST_F(PoclTest, UntypedCopyBetweenAllocations) {
  // A 12-byte element, a size that matches no built-in vector type.
  struct Element {
    uint8_t bytes[12];
  };
  constexpr uint32_t W = 5, H = 3;
  Allocation image(4, 1, 1), src(12, W, H, 1, W + 2), line(8, W);
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      Element e;
      // E.g. y = 1, x = 2, i = 0 gives 40 + 24 + 0 + 1 = 65.
      for (uint32_t i = 0; i < 12; ++i) e.bytes[i] = uint8_t(40 * y + 12 * x + i + 1);
      src.Set(e, x, y);
    }
  }
  for (uint32_t x = 0; x < W; ++x) line.Set<uint64_t>(0x1122334455667700ull + x, x);
  for (const char* level : {"-O0", "-O2"}) {
    SCOPED_TRACE(level);
    ASSERT_NO_FATAL_FAILURE(Load("e2e_untyped_copy", level));
    Allocation dst(12, W, H, 1, W + 3), lineOut(8, W), out(4, W, H);
    // Filling with 0xAB before the expected copy is taken makes the padding part of the
    // comparison, so any write outside the width fails.
    std::fill(dst.data.begin(), dst.data.end(), uint8_t{0xAB});
    Allocation expectDst = dst, expectLine = lineOut;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) expectDst.Set(src.Get<Element>(x, y), x, y);
    for (uint32_t x = 0; x < W; ++x) expectLine.Set(line.Get<uint64_t>(x), x);

    Launch launch;
    launch.allocations = {{"gIn", &image},   {"gSrc", &src},  {"gDst", &dst},
                          {"gLine", &line}, {"gLineOut", &lineOut}};
    launch.samplers = {{"gSampler", kNearestClampSampler}};
    launch.output = &out;
    ASSERT_NO_FATAL_FAILURE(Run("copy", launch));
    EXPECT_EQ(dst.data, expectDst.data);
    EXPECT_EQ(lineOut.data, expectLine.data);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) EXPECT_EQ(out.Get<int32_t>(x, y), int32_t(100 * y + x));
  }
}

// Every work item adds to shared cells through the global-memory atomics.
TEST_F(PoclTest, AtomicsOverManyWorkItems) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_atomic"));
  constexpr uint32_t W = 16, H = 8, N = W * H;
  // out sets the range to 16 x 8 = 128 work items, and cells holds three independent counters.
  Allocation image(4, 1, 1), cells(4, 3), counter(4, 1), out(4, W, H);
  Launch launch;
  launch.allocations = {{"gImage", &image}, {"gCells", &cells}, {"gCounter", &counter}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("count", launch));
  EXPECT_EQ(counter.Get<int32_t>(0), int32_t(N));  // rsAtomicAdd
  EXPECT_EQ(cells.Get<int32_t>(0), int32_t(N));    // rsAtomicInc
  EXPECT_EQ(cells.Get<int32_t>(1), int32_t(N));    // rsAtomicCas loop
  // Each item adds 2 to the unsigned cell, so it ends at 256.
  EXPECT_EQ(cells.Get<uint32_t>(2), 2 * N);        // unsigned rsAtomicAdd
}

float HostFrac(float v) {
  // Takes the floor, truncates it through int32, then caps the difference at 0.99999994f, the
  // largest float below 1. For v = -1e-8 the floor is -1 and v + 1 rounds to 1.0f in float, so the
  // cap yields 0.99999994.
  const float whole = static_cast<float>(static_cast<int32_t>(std::floor(v)));
  return std::fmin(v - whole, 0.99999994f);
}

// Math and colour built-ins against the host's libm, each within its tolerance.
TEST_F(PoclTest, MathAndColour) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_math"));
  const std::vector<float> inputs = {-0.25f, -1e-8f, 0.0f, 0.5f, 1.75f, -3.3f, 7.0f, 100.25f,
                                     2.5e-3f, -0.999f, 0.75f, 12.5f};
  const uint32_t N = static_cast<uint32_t>(inputs.size());
  // Each input x owns row x: 24 result columns in results and 6 in global.
  Allocation image(4, 1, 1), in(4, N), out(4, N), results(4, 24, N), global(4, 6, N);
  for (uint32_t x = 0; x < N; ++x) in.Set(inputs[x], x);
  Launch launch;
  launch.allocations = {{"gImage", &image}, {"gResults", &results}, {"gGlobal", &global}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.parameters = {{&in, nullptr}};
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("math", launch));

  // Relative tolerance with an absolute floor of the same size below magnitude 1; a NaN or
  // infinite reference must be matched exactly.
  auto near = [](float got, float want, float relative) {
    if (std::isnan(want)) return std::isnan(got);
    if (std::isinf(want)) return got == want;
    return std::fabs(got - want) <= relative * std::fmax(1.0f, std::fabs(want));
  };
  for (uint32_t x = 0; x < N; ++x) {
    const float v = inputs[x];
    auto r = [&](uint32_t column) { return results.Get<float>(column, x); };
    SCOPED_TRACE("v = " + std::to_string(v));
    const float whole = std::floor(v);
    EXPECT_EQ(r(0), std::fmin(v - whole, 0x1.fffffep-1f));
    EXPECT_EQ(r(1), whole);
    EXPECT_EQ(r(2), r(0));
    EXPECT_EQ(global.Get<float>(0, x), whole);
    float integral = 0;
    EXPECT_EQ(r(3), std::modf(v, &integral));
    EXPECT_EQ(r(4), integral);
    EXPECT_EQ(global.Get<float>(1, x), integral);
    EXPECT_TRUE(near(r(5), std::sin(v), 1e-6f)) << r(5);
    EXPECT_TRUE(near(r(6), std::cos(v), 1e-6f)) << r(6);
    EXPECT_EQ(global.Get<float>(2, x), r(6));
    int exponent = 0;
    EXPECT_EQ(r(7), std::frexp(v, &exponent));
    EXPECT_EQ(r(8), float(exponent));
    EXPECT_EQ(global.Get<int32_t>(3, x), exponent);
    int sign = 0;
    // lgammaf_r also returns the sign of gamma through sign.
    const float lgamma = lgammaf_r(v, &sign);
    EXPECT_TRUE(near(r(9), lgamma, 1e-5f)) << r(9) << " vs " << lgamma;
    // At 0.0, one of the inputs, lgamma is infinite, so the sign lanes are not compared there.
    if (std::isfinite(lgamma)) {
      EXPECT_EQ(r(10), float(sign));
      EXPECT_EQ(global.Get<int32_t>(4, x), sign);
    }
    int quotient = 0;
    EXPECT_EQ(r(11), std::remquo(v, 1.5f, &quotient));
    // The sign and the low three bits of the quotient are all both sides promise.
    EXPECT_EQ(int(r(12)) % 8, quotient % 8);
    EXPECT_EQ(global.Get<int32_t>(5, x) % 8, quotient % 8);
    // E.g. v = 1.75 gives trunc(17.5) = 17, clamped to 5.
    EXPECT_EQ(r(13), float(std::min(5, std::max(-5, int32_t(v * 10)))));
    EXPECT_TRUE(near(r(14), std::atan2(v, 2.0f), 1e-6f)) << r(14);
    EXPECT_TRUE(near(r(15), std::hypot(v, 3.0f), 1e-6f)) << r(15);
    EXPECT_TRUE(near(r(16), std::cbrt(v), 1e-6f)) << r(16);
    EXPECT_EQ(r(17), v > 0.5f ? 0.0f : 1.0f);
    EXPECT_EQ(r(18), 1.0f);  // the NaN lane
    EXPECT_EQ(r(19), HostFrac(v));
    EXPECT_EQ(out.Get<float>(x), HostFrac(v));
    // Truncates |v * 10| and narrows to 8 bits, wrapping; e.g. 100.25 gives 1002, which wraps to
    // 234.
    const uint8_t lane0 = static_cast<uint8_t>(static_cast<uint32_t>(std::fabs(v * 10)));
    EXPECT_FLOAT_EQ(r(20), lane0 * 0.003921569f);
    EXPECT_FLOAT_EQ(r(21), 128 * 0.003921569f);
    // Conversion through int64 truncates toward zero; e.g. v = 1.75 gives -1.
    EXPECT_EQ(r(22), float(int64_t(-v)));
    EXPECT_EQ(r(23), float(int64_t(2 * v)));
  }
  // rsFrac at the two points that show its form.
  EXPECT_EQ(out.Get<float>(0), 0.75f);
  // Input 1 is -1e-8, which reaches the cap traced in HostFrac.
  EXPECT_EQ(out.Get<float>(1), 0.99999994f);
}

// char3 arguments of a 64-bit input reach OpenCL's char3 built-ins as three lanes.
TEST_F(PoclTest, ThreeElementVectorsOfA64BitInput) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_narrow64"));
  constexpr uint32_t N = 6;
  Allocation image(4, 1, 1), results(4, 6, N), out(4, N);
  Launch launch;
  launch.allocations = {{"gImage", &image}, {"gResults", &results}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("narrow", launch));
  for (uint32_t x = 0; x < N; ++x) {
    // Lanes are clamped to [-3, 3]; e.g. x = 5 gives 5, -5, 10, which become 3, -3, 3.
    const int8_t lanes[3] = {int8_t(x), int8_t(-int(x)), int8_t(2 * x)};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(results.Get<int32_t>(i, x), std::min(3, std::max(-3, int(lanes[i])))) << x;
    EXPECT_EQ(results.Get<int32_t>(3, x), int(x));
    EXPECT_EQ(results.Get<int32_t>(4, x), -int(x));
    EXPECT_EQ(results.Get<int32_t>(5, x), 100);
  }
}

// Within `ulps` units in the last place of the larger of |want| and `scale` (the size of
// the terms a result is made of, where they cancel).
::testing::AssertionResult WithinUlps(float got, float want, int ulps, float scale = 0.0f) {
  const float size = std::max(std::fabs(want), std::fabs(scale));
  // One ulp of the larger magnitude, taken with nextafter; e.g. 1.0f gives 2^-23, so 4 ulps is
  // about 4.8e-7.
  const float ulp = std::nextafter(size, INFINITY) - size;
  if (std::fabs(got - want) <= ulps * ulp) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " instead of " << want;
}

// Vector arguments of a 64-bit input in the shapes of its ABI (float3 in <4 x i32>, short3
// in <2 x i32>, char2 in i16, long3, ulong4 and double4 by reference) reach OpenCL's
// built-ins as the vectors their names say: geometric and math functions of float3, the
// pointer-output math with private and global outputs, a renamed native function, the
// large-type wrappers and conversions of 64-bit vectors.
TEST_F(PoclTest, CoercedVectorArgumentsOfA64BitInput) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_coerced64"));
  constexpr uint32_t N = 8;
  Allocation image(4, 1, 1), out(4, N), global3(16, N);
  // Strides 29, 9, 8 and 5 all exceed the widths, so each row has padding.
  Allocation results(4, 26, N, 1, 29), ints(4, 8, N, 1, 9), longs(8, 7, N, 1, 8);
  Allocation doubles(8, 4, N, 1, 5);
  Launch launch;
  launch.allocations = {{"gImage", &image}, {"gResults", &results}, {"gInts", &ints},
                        {"gLongs", &longs}, {"gDoubles", &doubles}, {"gGlobal3", &global3}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("coerced", launch));
  for (uint32_t x = 0; x < N; ++x) {
    SCOPED_TRACE("work item " + std::to_string(x));
    auto r = [&](uint32_t column) { return results.Get<float>(column, x); };
    // v runs from -1.125 in steps of 0.375, reaching 0 at x = 3.
    const float v = 0.375f * x - 1.125f;
    const float a[3] = {v, v + 0.5f, -2.0f * v}, b[3] = {0.25f, -1.5f, 0.125f * x + 0.75f};
    // References are summed in double; terms, the sum of |a_i * b_i|, sets the tolerance when the
    // dot product cancels.
    double dot = 0, sumSquares = 0, terms = 0;
    for (int i = 0; i < 3; ++i) {
      dot += double(a[i]) * b[i];
      terms += std::fabs(double(a[i]) * b[i]);
      sumSquares += double(a[i]) * a[i];
    }
    EXPECT_TRUE(WithinUlps(r(0), float(dot), 4, float(terms))) << "dot";
    const double length = std::sqrt(sumSquares);
    EXPECT_TRUE(WithinUlps(r(1), float(length), 4)) << "length";
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("lane " + std::to_string(i));
      // The normalised lanes are at most 1 in magnitude, so a scale of 1 sets the tolerance floor.
      EXPECT_TRUE(WithinUlps(r(2 + i), float(a[i] / length), 4, 1.0f)) << "normalize";
      const float sine = std::sin(a[i]), cosine = std::cos(a[i]);
      EXPECT_TRUE(WithinUlps(r(5 + i), sine, 4)) << "sin";
      EXPECT_TRUE(WithinUlps(r(8 + i), sine, 4)) << "sincos";
      EXPECT_TRUE(WithinUlps(r(11 + i), cosine, 4)) << "sincos, private cosine";
      EXPECT_TRUE(WithinUlps(r(14 + i), sine, 4)) << "sincos to global memory";
      EXPECT_TRUE(WithinUlps(global3.Get<Float3>(x).v[i], cosine, 4)) << "global cosine";
      int quotient = 0;
      EXPECT_EQ(r(17 + i), std::remquo(a[i], b[i], &quotient)) << "remquo";
      // The sign and the low three bits of the quotient are all both sides promise.
      EXPECT_EQ(ints.Get<int32_t>(5 + i, x) % 8, quotient % 8) << "remquo quotient";
      // |a| is at most 2.25, so a / 4 stays inside acos's domain [-1, 1].
      EXPECT_TRUE(WithinUlps(r(20 + i), std::acos(a[i] / 4), 4)) << "native_acos";
    }
    const int64_t la[3] = {3 * int64_t(x) - 5, (int64_t{1} << 40) + x, -int64_t(x)};
    const int64_t lb[3] = {2, int64_t{1} << 40, int64_t(x) - 3};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r(23 + i), float(la[i])) << "convert_float3, lane " << i;
      EXPECT_EQ(longs.Get<int64_t>(i, x), std::min(la[i], lb[i])) << "min, lane " << i;
    }
    const uint64_t ua[4] = {1000u * x, 5, uint64_t{1} << 50, x};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(longs.Get<uint64_t>(3 + i, x), std::clamp<uint64_t>(ua[i], 10, uint64_t{1} << 45))
          << "clamp, lane " << i;
    // 1e300 lies beyond float range, so that lane is only right if the conversion is done in
    // double.
    const double da[4] = {v, 2.0 * v, 1e300, -double(v)};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(doubles.Get<double>(i, x), da[i]) << "convert_double4, lane " << i;
    const int16_t shorts[3] = {int16_t(3 - int(x)), -7, int16_t(-300 * int(x))};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ints.Get<int32_t>(i, x), std::abs(int(shorts[i]))) << "abs(short3), lane " << i;
    EXPECT_EQ(ints.Get<int32_t>(3, x), std::max(int(int8_t(2 - int(x))), -1)) << "max(char2)";
    EXPECT_EQ(ints.Get<int32_t>(4, x), -90) << "max(char2)";
  }
}

// Relative closeness for the matrix results, with an absolute floor of the same size near 0.
::testing::AssertionResult Close(float got, float want) {
  // Relative tolerance of 1e-5 with an absolute floor of 1e-5 when |want| is below 1.
  if (std::fabs(got - want) <= 1e-5f * std::max(1.0f, std::fabs(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " instead of " << want;
}

// Every matrix operation on private and global matrices, in place (destination also a
// source), on constant matrices and on a singular matrix, against glm. Case x reads its
// inputs from row x of gIn and writes one 16-float slot per result into row x of gOut.
TEST_F(PoclTest, MatrixBuiltins) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_matrix_yuv"));
  // Each gIn row holds A in columns 0-15, B in 16-31, parameters from 32 and a vector at 48-51.
  // gOut's 433 columns are 27 slots of 16 floats (432) plus a final float.
  constexpr uint32_t kCases = 4, kInWidth = 52, kOutWidth = 433;
  Allocation image(4, 1, 1), in(4, kCases), out(4, kCases);
  Allocation gIn(4, kInWidth, kCases, 1, kInWidth + 3), gOut(4, kOutWidth, kCases, 1, kOutWidth + 1);
  for (uint32_t x = 0; x < kCases; ++x) {
    float row[kInWidth] = {};
    for (int k = 0; k < 16; ++k) {
      // Diagonally dominant, so well conditioned; case 1 gets two equal columns.
      row[k] = (k % 5 == 0 ? 6.0f + x : 0.0f) + 0.25f * ((k * 7 + x * 3) % 9) - 1.0f;
      row[16 + k] = (k % 5 == 0 ? 3.0f : 0.0f) + 0.5f * ((k * 5 + x) % 7) - 1.5f;
    }
    if (x == 1)
      for (int r = 0; r < 4; ++r) row[4 + r] = row[r];
    const float params[] = {30.0f + 20.0f * x, 1.0f, 2.0f, 2.0f,       // angle, axis
                            1.5f, -2.0f, 0.5f + x,                     // scale or translation
                            -1.0f - x, 2.0f, -1.5f, 1.0f, 0.5f, 20.0f,  // planes
                            60.0f + 5.0f * x, 1.25f};                  // fovy, aspect
    std::copy(std::begin(params), std::end(params), row + 32);
    if (x == 2) row[33] = 0.0f, row[34] = 0.0f, row[35] = 1.0f;  // a unit axis, not normalised
    const float v[] = {0.5f, -1.0f, 2.0f + x, 1.5f};
    std::copy(std::begin(v), std::end(v), row + 48);
    for (uint32_t k = 0; k < kInWidth; ++k) gIn.Set(row[k], k, x);
    // Prefilling with -99 makes any result slot the kernel never wrote fail the comparison.
    for (uint32_t k = 0; k < kOutWidth; ++k) gOut.Set(-99.0f, k, x);
    in.Set(float(x), x);
  }
  Launch launch;
  launch.allocations = {{"gImage", &image}, {"gIn", &gIn}, {"gOut", &gOut}};
  launch.samplers = {{"gSampler", kNearestClampSampler}};
  launch.parameters = {{&in, nullptr}};
  launch.output = &out;
  ASSERT_NO_FATAL_FAILURE(Run("matrices", launch));

  for (uint32_t x = 0; x < kCases; ++x) {
    SCOPED_TRACE("case " + std::to_string(x));
    float row[kInWidth], res[kOutWidth];
    for (uint32_t k = 0; k < kInWidth; ++k) row[k] = gIn.Get<float>(k, x);
    for (uint32_t k = 0; k < kOutWidth; ++k) res[k] = gOut.Get<float>(k, x);
    const glm::mat4 A = glm::make_mat4(row), B = glm::make_mat4(row + 16);
    const glm::mat3 A3 = glm::make_mat3(row), B3 = glm::make_mat3(row + 16);
    const glm::mat2 A2 = glm::make_mat2(row), B2 = glm::make_mat2(row + 16);
    const float* p = row + 32;
    const glm::vec3 axis(p[1], p[2], p[3]), s(p[4], p[5], p[6]);
    const glm::mat4 R = glm::rotate(glm::mat4(1.0f), glm::radians(p[0]), axis);
    const bool singular = x == 1;
    glm::mat4 marked(1.0f);
    // glm indexes [column][row]; these two entries come from the angle and the axis's x.
    marked[1][2] = p[0];
    marked[3][0] = p[1];
    // K is column-major 1..16, so K[2][3] (res[432]) is element 11, value 12.
    const glm::mat4 K = glm::make_mat4(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                          13, 14, 15, 16}.data());
    const std::pair<int, glm::mat4> mat4s[] = {
        {0, A * B}, {1, A * B}, {2, A * A}, {3, A * A},
        {4, singular ? A : glm::inverse(A)}, {5, singular ? A : glm::transpose(glm::inverse(A))},
        {6, glm::transpose(A)}, {7, R}, {8, A * R},
        {9, glm::scale(glm::mat4(1.0f), s)}, {10, glm::scale(A, s)},
        {11, glm::translate(glm::mat4(1.0f), s)}, {12, glm::translate(A, s)},
        {13, glm::frustum(p[7], p[8], p[9], p[10], p[11], p[12])},
        {14, glm::ortho(p[7], p[8], p[9], p[10], p[11], p[12])},
        {15, glm::perspective(glm::radians(p[13]), p[14], p[11], p[12])},
        {16, marked}, {17, B}, {22, glm::mat4(A3)}, {23, glm::mat4(A2)}, {26, K}};
    for (const auto& [slot, m] : mat4s)
      for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(Close(res[16 * slot + k], glm::value_ptr(m)[k])) << "slot " << slot << " [" << k << "]";
    const std::pair<int, glm::mat3> mat3s[] = {{18, glm::transpose(A3 * B3)}, {19, A3 * B3}};
    for (const auto& [slot, m] : mat3s)
      for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(Close(res[16 * slot + k], glm::value_ptr(m)[k])) << "slot " << slot << " [" << k << "]";
    const std::pair<int, glm::mat2> mat2s[] = {{20, glm::transpose(A2 * B2)}, {21, glm::transpose(A2)}};
    for (const auto& [slot, m] : mat2s)
      for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(Close(res[16 * slot + k], glm::value_ptr(m)[k])) << "slot " << slot << " [" << k << "]";

    const glm::vec4 v = glm::make_vec4(row + 48);
    std::vector<float> expected;
    auto add = [&](const float* values, int n) { expected.insert(expected.end(), values, values + n); };
    // v3 and v2 replace the missing components with 1 and with 0, 1, matching the shorter vector
    // forms.
    const glm::vec4 v4 = A * v, v3 = A * glm::vec4(v.x, v.y, v.z, 1), v2 = A * glm::vec4(v.x, v.y, 0, 1);
    const glm::vec3 w3 = A3 * glm::vec3(v), w2 = A3 * glm::vec3(v.x, v.y, 0);
    const glm::vec2 u2 = A2 * glm::vec2(v);
    add(glm::value_ptr(v4), 4), add(glm::value_ptr(v3), 4), add(glm::value_ptr(v2), 4);
    add(glm::value_ptr(w3), 3), add(glm::value_ptr(w2), 3), add(glm::value_ptr(u2), 2);
    const float scalars[] = {A[1][2], A3[2][1], A2[1][0], glm::transpose(A3 * B3)[0][2],
                             singular ? 0.0f : 1.0f, singular ? 0.0f : 1.0f};
    add(scalars, 6);
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_TRUE(Close(res[16 * 24 + k], expected[k])) << "vector result " << k;
    EXPECT_EQ(res[432], K[2][3]);
    EXPECT_EQ(out.Get<float>(x), float(x));
  }
}

// A 4x4 frame of each layout: luma rows of stride S, then NV21's interleaved V/U rows or
// YV12's V plane and U plane of stride S/2.
struct YuvFrame {
  uint32_t format;
  Allocation frame;
};

uint8_t YuvAt(const Allocation& f, int plane, uint32_t x, uint32_t y) {
  // n is the luma size in bytes. Format 17 is read as interleaved chroma rows of stride s, V then
  // U; any other format as a V plane then a U plane, each with rows of s/2. E.g. with S = 6 and H
  // = 4 (n = 24), U for pixel (3, 2) is at 33 when interleaved and at 34 when planar.
  const uint32_t s = f.stride, n = s * f.dimY, cx = x >> 1, cy = y >> 1;
  if (plane == 0) return f.data[y * s + x];
  if (f.yuvFormat == 17) return f.data[n + cy * s + 2 * cx + (plane == 1 ? 1 : 0)];
  return f.data[n + cy * (s / 2) + (plane == 1 ? n / 4 : 0) + cx];
}

// The YUV getters on NV21 and YV12 frames and both conversions, against the formulas.
TEST_F(PoclTest, YuvBuiltins) {
  ASSERT_NO_FATAL_FAILURE(Load("e2e_matrix_yuv"));
  constexpr uint32_t W = 4, H = 4, S = 6;
  for (const uint32_t format : {17u, 0x32315659u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    Allocation frame(1, W, H, 1, S);
    frame.yuvFormat = format;
    // Luma plus half as much chroma: 6 * 4 * 3 / 2 = 36 bytes, which replaces the 24-byte data
    // made by the constructor.
    frame.data.resize(S * H * 3 / 2);
    // A byte pattern that wraps mod 256, so neighbouring samples differ.
    for (size_t k = 0; k < frame.data.size(); ++k) frame.data[k] = uint8_t(k * 37 + 11);
    Allocation image(4, 1, 1), in(4, W, H), out(4, W, H, 1, W + 1);
    Allocation raw(4, W, H), rgba(16, W, H, 1, W + 2);
    Launch launch;
    launch.allocations = {{"gImage", &image}, {"gFrame", &frame}, {"gRaw", &raw}, {"gRgbaF", &rgba}};
    launch.samplers = {{"gSampler", kNearestClampSampler}};
    launch.parameters = {{&in, nullptr}};
    launch.output = &out;
    ASSERT_NO_FATAL_FAILURE(Run("yuv", launch));
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
        const int Y = YuvAt(frame, 0, x, y), U = YuvAt(frame, 1, x, y), V = YuvAt(frame, 2, x, y);
        const UChar4 got = raw.Get<UChar4>(x, y);
        EXPECT_EQ(got.v[0], Y);
        EXPECT_EQ(got.v[1], U);
        EXPECT_EQ(got.v[2], V);
        // Fixed-point conversion: 128 rounds before the shift by 8; e.g. Y = 16, U = V = 128 gives
        // c = 128 and all three lanes 0.
        const int c = 298 * (Y - 16) + 128;
        const int rgb[] = {(c + 409 * (V - 128)) >> 8,
                           (c - 100 * (U - 128) - 208 * (V - 128)) >> 8,
                           (c + 516 * (U - 128)) >> 8};
        const UChar4 px = out.Get<UChar4>(x, y);
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(px.v[k], std::clamp<int>(int16_t(rgb[k]), 0, 255)) << "lane " << k;
        EXPECT_EQ(px.v[3], 255);
        // The float conversion scales luma by about 1/255 and centres chroma on 128; each lane is
        // clamped to [0, 1], and alpha is the luma itself.
        const float l = Y * 0.00392156886f, u = U - 128.0f, w = V - 128.0f;
        const float want[] = {l + w * 0.00628627511f, l - u * 0.0015372549f - w * 0.00319607859f,
                              l + u * 0.00792156905f, l};
        const Float4 f = rgba.Get<Float4>(x, y);
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(f.v[k], std::clamp(want[k], 0.0f, 1.0f), 1e-6f) << "lane " << k;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::e2e
