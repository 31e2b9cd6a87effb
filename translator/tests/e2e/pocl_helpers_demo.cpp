// Runs the matrix-and-YUV script (e2e_matrix_yuv.ll) translated for spir64 and adapted for
// PoCL: prints a matrix, its inverse and their product as computed on PoCL by the matrix
// helpers, and the colours that the YUV helpers make of an NV21 frame, each checked against
// the same computation on the CPU.
//   ostrel_pocl_helpers_demo ADAPTED_FILE
// Exit status 0 when every result matches, 1 when one does not or the run fails, 77 when
// the machine has no OpenCL platform.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pocl_runner.h"

namespace {

using ostrel::e2e::Allocation;

constexpr uint32_t kInWidth = 52, kOutWidth = 433;
// Slots of 16 floats in a row of gOut (see the script): A x B and the inverse of A.
constexpr uint32_t kProductSlot = 1, kInverseSlot = 4;

void PrintMatrix(const char* title, const float* m) {
  std::printf("%s\n", title);
  for (int r = 0; r < 4; ++r) {
    std::printf("   ");
    for (int c = 0; c < 4; ++c) std::printf(" %9.4f", m[c * 4 + r]);
    std::printf("\n");
  }
}

// The matrix product of column-major 4x4 matrices.
void Multiply(const float* a, const float* b, float* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = sum;
    }
}

bool Matrices(ostrel::e2e::PoclRunner& runner, std::string& error, int& mismatches) {
  Allocation image(4, 1, 1), in(4, 1), out(4, 1);
  Allocation gIn(4, kInWidth, 1), gOut(4, kOutWidth, 1);
  const float a[16] = {4, 1, 0, 2, -1, 3, 1, 0, 0.5f, 0, 2, 1, 1, 2, -1, 5};
  const float b[16] = {1, 0, 2, 0, 0, 2, 0, 1, 1, 1, 1, 0, 0, 0, 3, 1};
  for (uint32_t k = 0; k < 16; ++k) gIn.Set(a[k], k), gIn.Set(b[k], 16 + k);
  ostrel::e2e::Launch launch;
  launch.allocations = {{"gImage", &image}, {"gIn", &gIn}, {"gOut", &gOut}};
  launch.samplers = {{"gSampler", ostrel::e2e::kNearestClampSampler}};
  launch.parameters = {{&in, nullptr}};
  launch.output = &out;
  if (!runner.Run("matrices", launch, error)) return false;

  float product[16], inverse[16], cpuProduct[16], identity[16];
  for (uint32_t k = 0; k < 16; ++k) {
    product[k] = gOut.Get<float>(16 * kProductSlot + k);
    inverse[k] = gOut.Get<float>(16 * kInverseSlot + k);
  }
  PrintMatrix("matrix A (column-major in memory, printed by rows):", a);
  PrintMatrix("rsMatrixInverse(A), on PoCL:", inverse);
  Multiply(a, inverse, identity);
  PrintMatrix("A x inverse, on the CPU (the identity):", identity);
  Multiply(a, b, cpuProduct);
  for (int k = 0; k < 16; ++k) {
    if (std::fabs(identity[k] - (k % 5 == 0 ? 1.0f : 0.0f)) > 1e-5f) ++mismatches;
    if (std::fabs(product[k] - cpuProduct[k]) > 1e-5f * std::max(1.0f, std::fabs(cpuProduct[k])))
      ++mismatches;
  }
  std::printf("rsMatrixLoadMultiply(A, B) on PoCL %s the CPU's product\n",
              mismatches == 0 ? "equals" : "DIFFERS FROM");
  return true;
}

bool Yuv(ostrel::e2e::PoclRunner& runner, std::string& error, int& mismatches) {
  constexpr uint32_t W = 4, H = 4;
  Allocation frame(1, W, H);
  frame.yuvFormat = 17;  // NV21: the luma plane, then rows of interleaved V and U
  frame.data.resize(W * H * 3 / 2);
  const uint8_t luma[] = {16, 60, 110, 160, 40, 90, 140, 190, 70, 120, 170, 220, 100, 150, 200, 235};
  const uint8_t chroma[] = {240, 90, 128, 128, 90, 240, 60, 60};  // V, U pairs
  std::copy(std::begin(luma), std::end(luma), frame.data.begin());
  std::copy(std::begin(chroma), std::end(chroma), frame.data.begin() + W * H);
  Allocation image(4, 1, 1), in(4, W, H), out(4, W, H), raw(4, W, H), rgba(16, W, H);
  ostrel::e2e::Launch launch;
  launch.allocations = {{"gImage", &image}, {"gFrame", &frame}, {"gRaw", &raw}, {"gRgbaF", &rgba}};
  launch.samplers = {{"gSampler", ostrel::e2e::kNearestClampSampler}};
  launch.parameters = {{&in, nullptr}};
  launch.output = &out;
  if (!runner.Run("yuv", launch, error)) return false;

  std::printf("NV21 frame %ux%u to RGBA with rsYuvToRGBA_uchar4 on PoCL (RRGGBB):\n", W, H);
  for (uint32_t y = 0; y < H; ++y) {
    std::printf("  ");
    for (uint32_t x = 0; x < W; ++x) {
      const int Y = luma[y * W + x], V = chroma[(y / 2) * W + (x / 2) * 2],
                U = chroma[(y / 2) * W + (x / 2) * 2 + 1];
      const int c = 298 * (Y - 16) + 128;
      const int expected[3] = {(c + 409 * (V - 128)) >> 8,
                               (c - 100 * (U - 128) - 208 * (V - 128)) >> 8,
                               (c + 516 * (U - 128)) >> 8};
      const uint32_t pixel = out.Get<uint32_t>(x, y);
      for (int k = 0; k < 3; ++k)
        if (int((pixel >> (8 * k)) & 0xFF) != std::clamp<int>(int16_t(expected[k]), 0, 255))
          ++mismatches;
      std::printf(" %02X%02X%02X", pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF);
    }
    std::printf("\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (ostrel::e2e::AsksForHelp(argc, argv)) {
    std::printf(
        "usage: ostrel_pocl_helpers_demo ADAPTED_FILE\n"
        "Runs the matrix-and-YUV script (translator/tests/fixtures/ll/e2e_matrix_yuv.ll),\n"
        "translated by ostrel -spir64 and adapted by spir_adapter, on the OpenCL runtime,\n"
        "prints what the matrix and YUV helpers computed and checks it against the same\n"
        "computation on the CPU.\n"
        "Exit status 0 when every result matches, 1 when one does not or the run fails, 77\n"
        "when the machine has no OpenCL platform.\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: ostrel_pocl_helpers_demo ADAPTED_FILE\n");
    return 2;
  }
  ostrel::e2e::PoclRunner runner;
  if (!runner.Available()) {
    std::printf("no OpenCL platform: the run is skipped\n");
    return 77;
  }
  std::string error;
  int mismatches = 0;
  if (!runner.Load(argv[1], error) || !Matrices(runner, error, mismatches) ||
      !Yuv(runner, error, mismatches)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (mismatches != 0) {
    std::printf("MISMATCH: %d values differ from the CPU reference\n", mismatches);
    return 1;
  }
  std::printf("every matrix value and colour matches the CPU reference\n");
  return 0;
}
