// Runs the kernels of an adapted ostrel output file (see spir_adapter) on the first OpenCL
// platform, setting the kernel arguments from the file's reflection info the way a host of
// translated scripts must: the global context, then the globals by class, then the kernel's
// own parameters, then the output of a kernel that returns its value.
#ifndef OSTREL_TESTS_E2E_POCL_RUNNER_H
#define OSTREL_TESTS_E2E_POCL_RUNNER_H

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reflect_reader.h"

namespace ostrel::e2e {

// An allocation as translated code sees it: a 32-byte descriptor (element size, X, Y, Z,
// row stride in elements, YUV format, 0, 0) followed by the data, row after row of `stride`
// elements, Y rows per slice, Z slices.
struct Allocation {
  Allocation() = default;
  Allocation(uint32_t elementSize, uint32_t x, uint32_t y = 1, uint32_t z = 1,
             uint32_t stride = 0);

  template <typename T>
  T Get(uint32_t x, uint32_t y = 0, uint32_t z = 0) const {
    T value;
    std::memcpy(&value, data.data() + Offset(x, y, z), sizeof(T));
    return value;
  }
  template <typename T>
  void Set(const T& value, uint32_t x, uint32_t y = 0, uint32_t z = 0) {
    std::memcpy(data.data() + Offset(x, y, z), &value, sizeof(T));
  }
  size_t Offset(uint32_t x, uint32_t y, uint32_t z) const {
    return ((size_t{z} * dimY + y) * stride + x) * elementSize;
  }
  // The descriptor followed by the data.
  std::vector<uint8_t> Bytes() const;

  uint32_t elementSize = 0, dimX = 0, dimY = 0, dimZ = 0, stride = 0, yuvFormat = 0;
  std::vector<uint8_t> data;
};

// A kernel's own parameter: an allocation (the input, output or a descriptor the test
// passes) or plain bytes in a buffer of their own (user data).
struct Parameter {
  Allocation* allocation = nullptr;
  std::vector<uint8_t>* bytes = nullptr;
};

struct Launch {
  // Global-context members by name: the bytes of each value (size as reflected).
  std::map<std::string, std::vector<uint8_t>> globals;
  // Pointer and allocation globals by name; sampled images are made from the allocation of
  // their name (uchar4 elements as RGBA UNORM_INT8, float4 as RGBA FLOAT).
  std::map<std::string, Allocation*> allocations;
  // Sampler globals by name: the 32-bit kernel-side sampler bits.
  std::map<std::string, uint32_t> samplers;
  std::vector<Parameter> parameters;
  // The output of a kernel that returns its value.
  Allocation* output = nullptr;
  // Work items in X and Y; when 0, the output's (or the last parameter allocation's) X and Y.
  size_t width = 0, height = 0;
};

class PoclRunner {
 public:
  PoclRunner();
  ~PoclRunner();
  PoclRunner(const PoclRunner&) = delete;
  PoclRunner& operator=(const PoclRunner&) = delete;

  // False when there is no OpenCL platform with a device.
  bool Available() const;
  // Builds the program of an adapted output file, in place of the one built before.
  bool Load(const std::string& path, std::string& error);
  // Runs one kernel over the launch's work items and reads every allocation and byte buffer
  // it was given back into the launch's objects.
  bool Run(const std::string& kernel, Launch& launch, std::string& error);

  const Reflection& reflection() const { return reflection_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  Reflection reflection_;
};

// The kernel-side sampler bits: unnormalised coordinates, clamp to edge, nearest.
constexpr uint32_t kNearestClampSampler = 0x02 | 0x10;

template <typename T>
std::vector<uint8_t> BytesOf(const T& value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

}  // namespace ostrel::e2e

#endif  // OSTREL_TESTS_E2E_POCL_RUNNER_H
