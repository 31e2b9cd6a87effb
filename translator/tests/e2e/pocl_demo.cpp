// Runs the demonstration script (demo_heatmap.ll) translated for spir64 and adapted for
// PoCL, prints what it computed and checks it against the same computation on the CPU.
//   ostrel_pocl_demo ADAPTED_FILE
// Exit status 0 when every result matches, 1 when one does not or the run fails, 77 when
// the machine has no OpenCL platform.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pocl_runner.h"

namespace {

using ostrel::e2e::Allocation;

constexpr uint32_t kWidth = 8, kHeight = 4;

// Converts a channel in [0,1] to a byte with rounding and clamping. For example, 0.5 gives 127.5 +
// 0.5 = 128, and 1.2 clamps to 255.
uint8_t Pack(float c) {
  return static_cast<uint8_t>(std::fmin(std::fmax(c * 255.0f + 0.5f, 0.0f), 255.0f));
}

// Returns the fractional part, capped just below 1. For example, -0.4 gives -0.4 - (-1) = 0.6.
float Frac(float v) {
  return std::fmin(v - static_cast<float>(static_cast<int32_t>(std::floor(v))), 0.99999994f);
}

}  // namespace

int main(int argc, char** argv) {
  if (ostrel::e2e::AsksForHelp(argc, argv)) {
    std::printf(
        "usage: ostrel_pocl_demo ADAPTED_FILE\n"
        "Runs the heat-map script (translator/tests/fixtures/ll/demo_heatmap.ll), translated\n"
        "by ostrel -spir64 and adapted by spir_adapter, on the OpenCL runtime, prints what it\n"
        "computed and checks it against the same computation on the CPU.\n"
        "Exit status 0 when every result matches, 1 when one does not or the run fails, 77\n"
        "when the machine has no OpenCL platform.\n");
    return 0;
  }
  // Status 2 marks a usage error, distinct from the 1 of a failed run.
  if (argc != 2) {
    std::fprintf(stderr, "usage: ostrel_pocl_demo ADAPTED_FILE\n");
    return 2;
  }
  ostrel::e2e::PoclRunner runner;
  if (!runner.Available()) {
    std::printf("no OpenCL platform: the run is skipped\n");
    return 77;
  }
  std::string error;
  if (!runner.Load(argv[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  const float threshold = 40.0f;
  Allocation temps(4, kWidth, kHeight, 1, kWidth + 3), hot(4, 1);
  Allocation palette(4, kWidth, kHeight), out(4, kWidth, kHeight, 1, kWidth + 1);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Temperatures rise by 7.5 per column and 3 per row from -4. For example, cell (7,3) is 52.5
      // + 9 - 4 = 57.5, which is above the threshold.
      temps.Set(7.5f * x + 3.0f * y - 4.0f, x, y);
      const uint8_t blue = static_cast<uint8_t>(32 * y);
      // Blue sits in bits 16 to 23 as 32*y, so row 3 gives 96.
      palette.Set(uint32_t{blue} << 16, x, y);
    }
  }
  ostrel::e2e::Launch launch;
  launch.globals = {{"gThreshold", ostrel::e2e::BytesOf(threshold)}};
  launch.allocations = {{"gTemps", &temps}, {"gHot", &hot}, {"gPalette", &palette}};
  launch.samplers = {{"gSampler", ostrel::e2e::kNearestClampSampler}};
  launch.output = &out;
  // Any failure message from the run comes back in error.
  if (!runner.Run("root", launch, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::printf("temperatures (gTemps, %ux%u, row stride %u):\n", kWidth, kHeight, temps.stride);
  for (uint32_t y = 0; y < kHeight; ++y) {
    std::printf("  ");
    for (uint32_t x = 0; x < kWidth; ++x) std::printf("%6.1f", temps.Get<float>(x, y));
    std::printf("\n");
  }
  std::printf("colours returned by root (RRGGBB; red rises, green falls within each band of ten "
              "degrees, blue from the sampled palette):\n");
  int mismatches = 0, expectedHot = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    std::printf("  ");
    for (uint32_t x = 0; x < kWidth; ++x) {
      const float t = temps.Get<float>(x, y);
      // In the reference, red follows the fraction of t/10 and green its complement. For example,
      // t = 57.5 gives f = 0.75, so red is 191 and green is 64.
      const float f = Frac(t / 10.0f);
      const uint8_t expected[3] = {Pack(f), Pack(1.0f - f), static_cast<uint8_t>(32 * y)};
      const uint32_t pixel = out.Get<uint32_t>(x, y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(int((pixel >> (8 * c)) & 0xFF) - int(expected[c])) > 1) ++mismatches;
      // Cells strictly above the threshold are counted, and the device's atomic count must equal
      // this number.
      if (t > threshold) ++expectedHot;
      std::printf(" %02X%02X%02X", pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF);
    }
    std::printf("\n");
  }
  // The device's count is read as the first int32 of gHot.
  const int32_t counted = hot.Get<int32_t>(0);
  std::printf("cells above %.1f degrees, counted with rsAtomicInc: %d (CPU: %d)\n", threshold,
              counted, expectedHot);
  if (mismatches != 0 || counted != expectedHot) {
    std::printf("MISMATCH: %d colour channels differ from the CPU reference\n", mismatches);
    return 1;
  }
  std::printf("every colour and the count match the CPU reference\n");
  return 0;
}
