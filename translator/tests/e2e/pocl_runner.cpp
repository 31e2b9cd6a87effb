/*
 * Builds an adapted SPIR 1.2 binary on the first device of the first OpenCL platform and runs its
 * kernels with arguments bound in the order its reflection record lists them. The constructor
 * makes the device, context and queue held in State, and Available reports whether all three were
 * made. Load must succeed before Run: it reads the file's reflection info and replaces any program
 * built before. Run turns host Allocations (descriptor plus data) and byte vectors into buffers,
 * launches a 2D range, waits for it, then copies every buffer back into the host object it came
 * from.
 */
#include "pocl_runner.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <utility>

namespace ostrel::e2e {
namespace {

// Eight 32-bit header words; Bytes writes exactly this many bytes before the data, and Run skips
// them again when it copies an allocation back.
constexpr size_t kDescriptorBytes = 32;

std::string Failed(const std::string& what, cl_int code) {
  return what + " failed with OpenCL error " + std::to_string(code);
}

}  // namespace

// A stride of 0 means rows are exactly x elements long. The size is computed in size_t from the
// member stride, already defaulted because it is declared before data; e.g. (4, 7, 5, 1, 8) gives
// 8*5*1*4 = 160 bytes, padding included, all zero.
Allocation::Allocation(uint32_t elementSize, uint32_t x, uint32_t y, uint32_t z, uint32_t stride)
    : elementSize(elementSize), dimX(x), dimY(y), dimZ(z), stride(stride == 0 ? x : stride),
      data(size_t{this->stride} * y * z * elementSize) {}

std::vector<uint8_t> Allocation::Bytes() const {
  const uint32_t header[8] = {elementSize, dimX, dimY, dimZ, stride, yuvFormat, 0, 0};
  std::vector<uint8_t> bytes(kDescriptorBytes + data.size());
  std::memcpy(bytes.data(), header, sizeof header);
  // Skips the copy for an empty allocation, so data.data() is never used as a source when there is
  // nothing to copy.
  if (!data.empty()) std::memcpy(bytes.data() + kDescriptorBytes, data.data(), data.size());
  return bytes;
}

// Handles are null until made; the constructor can stop part way, so the destructor releases only
// what exists, in the reverse of creation order.
struct PoclRunner::State {
  ~State() {
    if (program != nullptr) clReleaseProgram(program);
    if (queue != nullptr) clReleaseCommandQueue(queue);
    if (context != nullptr) clReleaseContext(context);
  }
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_command_queue queue = nullptr;
  cl_program program = nullptr;
};

// Each failure returns at once and leaves the later handles null, so Available is false whenever
// any step failed.
PoclRunner::PoclRunner() : state_(std::make_unique<State>()) {
  cl_platform_id platform = nullptr;
  cl_uint platforms = 0;
  // Only one platform is asked for; a successful call that finds none is treated the same as an
  // error.
  if (clGetPlatformIDs(1, &platform, &platforms) != CL_SUCCESS || platforms == 0) return;
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &state_->device, nullptr) != CL_SUCCESS)
    return;
  cl_int error = CL_SUCCESS;
  state_->context = clCreateContext(nullptr, 1, &state_->device, nullptr, nullptr, &error);
  if (error != CL_SUCCESS) return;
  state_->queue = clCreateCommandQueue(state_->context, state_->device, 0, &error);
}

PoclRunner::~PoclRunner() = default;

// The queue is made last, so a non-null queue implies the device and context exist too.
bool PoclRunner::Available() const { return state_->queue != nullptr; }

bool PoclRunner::Load(const std::string& path, std::string& error) {
  std::string file;
  if (!ReadFile(path, file)) {
    error = "cannot read " + path;
    return false;
  }
  // The reflection is replaced before the program is built, so a later build failure leaves the
  // new reflection with no matching program.
  if (!ReadReflection(file, reflection_, error)) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const size_t size = file.size();
  cl_int status = CL_SUCCESS, code = CL_SUCCESS;
  // Releases the previous program so that repeated Loads (one per optimisation level in the tests)
  // do not leak.
  if (state_->program != nullptr) clReleaseProgram(state_->program);
  state_->program =
      clCreateProgramWithBinary(state_->context, 1, &state_->device, &size, &bytes, &status, &code);
  if (code != CL_SUCCESS) {
    error = Failed("clCreateProgramWithBinary", code);
    return false;
  }
  // The options tell the compiler the binary is SPIR at version 1.2 rather than OpenCL C source.
  code = clBuildProgram(state_->program, 1, &state_->device, "-x spir -spir-std=1.2", nullptr,
                        nullptr);
  if (code != CL_SUCCESS) {
    size_t logSize = 0;
    // The build log is read in two calls: the first asks for its size, the second fills a string
    // of that size.
    clGetProgramBuildInfo(state_->program, state_->device, CL_PROGRAM_BUILD_LOG, 0, nullptr,
                          &logSize);
    std::string log(logSize, '\0');
    clGetProgramBuildInfo(state_->program, state_->device, CL_PROGRAM_BUILD_LOG, logSize,
                          log.data(), nullptr);
    error = Failed("clBuildProgram", code) + ": " + log;
    return false;
  }
  return true;
}

// Every argument index is taken from a single counter in a fixed order: global context, pointer
// globals, allocation globals, 1D images, 2D images, samplers, the launch's parameters, then the
// output. That order must match the kernel's parameter list, or arguments land in the wrong slots.
bool PoclRunner::Run(const std::string& name, Launch& launch, std::string& error) {
  const KernelRecord* record = reflection_.Kernel(name);
  if (record == nullptr || name.empty()) {
    error = "no kernel record " + name;
    return false;
  }
  cl_int code = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(state_->program, name.c_str(), &code);
  if (code != CL_SUCCESS) {
    error = Failed("clCreateKernel " + name, code);
    return false;
  }
  // Everything made here is released on every path out.
  std::vector<cl_mem> objects;
  // Exactly one of allocation and bytes is set, saying where the buffer's contents go after the
  // run.
  struct Readback {
    cl_mem buffer;
    Allocation* allocation;
    std::vector<uint8_t>* bytes;
  };
  std::vector<Readback> readbacks;
  // Declared after objects, so it is destroyed first and its reference stays valid; every return
  // below therefore releases the buffers, images and the kernel.
  struct Release {
    cl_kernel kernel;
    std::vector<cl_mem>& objects;
    ~Release() {
      for (cl_mem object : objects) clReleaseMemObject(object);
      clReleaseKernel(kernel);
    }
  } release{kernel, objects};

  cl_uint index = 0;
  // The contents are copied into the buffer at creation, so the temporary vector can go out of
  // scope. On failure it returns null and leaves the error in code for setMemory to report.
  auto buffer = [&](const std::vector<uint8_t>& bytes, cl_mem_flags flags) -> cl_mem {
    std::vector<uint8_t> contents = bytes;
    if (contents.empty()) contents.push_back(0);  // OpenCL has no empty buffers
    cl_mem object = clCreateBuffer(state_->context, flags | CL_MEM_COPY_HOST_PTR, contents.size(),
                                   contents.data(), &code);
    if (code != CL_SUCCESS) return nullptr;
    objects.push_back(object);
    return object;
  };
  // A null object consumes no argument index; the message uses the code left by the failed
  // creation.
  auto setMemory = [&](cl_mem object, const std::string& what) {
    if (object == nullptr) {
      error = Failed("buffer for " + what, code);
      return false;
    }
    code = clSetKernelArg(kernel, index++, sizeof object, &object);
    if (code != CL_SUCCESS) error = Failed("argument " + what, code);
    return code == CL_SUCCESS;
  };
  // Each allocation gets its own read-write buffer holding descriptor and data, registered for
  // readback.
  auto setAllocation = [&](Allocation* allocation, const std::string& what) {
    if (allocation == nullptr) {
      error = "no allocation for " + what;
      return false;
    }
    cl_mem object = buffer(allocation->Bytes(), CL_MEM_READ_WRITE);
    if (object != nullptr) readbacks.push_back({object, allocation, nullptr});
    return setMemory(object, what);
  };

  // The context buffer starts zeroed and each reflected field is copied to its offset. A value
  // must be present with exactly the reflected size and must fit; the sum is taken in 64 bits so a
  // large offset cannot wrap. Bytes covered by no field stay zero, and the buffer is read-only and
  // never read back.
  if (record->usesGlobalContext) {
    std::vector<uint8_t> context(reflection_.globalContextSize);
    for (const GlobalContextField& field : reflection_.globalContext) {
      auto it = launch.globals.find(field.name);
      if (it == launch.globals.end() || it->second.size() != field.size ||
          uint64_t{field.offset} + field.size > context.size()) {
        error = "no value of the reflected size for global " + field.name;
        return false;
      }
      std::memcpy(context.data() + field.offset, it->second.data(), field.size);
    }
    if (!setMemory(buffer(context, CL_MEM_READ_ONLY), "global context")) return false;
  }
  auto allocationNamed = [&](const std::string& global) -> Allocation* {
    auto it = launch.allocations.find(global);
    return it == launch.allocations.end() ? nullptr : it->second;
  };
  // Pointer globals are bound before allocation globals, and each name must be in
  // launch.allocations.
  for (const auto* names : {&record->pointers, &record->allocations})
    for (const std::string& global : *names)
      if (!setAllocation(allocationNamed(global), global)) return false;
  for (const auto& [names, type] : {std::make_pair(&record->images1D, CL_MEM_OBJECT_IMAGE1D),
                                    std::make_pair(&record->images2D, CL_MEM_OBJECT_IMAGE2D)}) {
    for (const std::string& global : *names) {
      const Allocation* source = allocationNamed(global);
      // Only 4-byte elements (read as RGBA UNORM_INT8) and 16-byte elements (RGBA FLOAT) can
      // become images.
      if (source == nullptr || (source->elementSize != 4 && source->elementSize != 16)) {
        error = "no uchar4 or float4 allocation for image " + global;
        return false;
      }
      const cl_image_format format = {
          CL_RGBA, static_cast<cl_channel_type>(source->elementSize == 4 ? CL_UNORM_INT8 : CL_FLOAT)};
      cl_image_desc desc = {};
      desc.image_type = type;
      desc.image_width = source->dimX;
      desc.image_height = type == CL_MEM_OBJECT_IMAGE2D ? source->dimY : 0;
      // The row pitch is in bytes and includes padding; e.g. a width of 7 with stride 8 and 4-byte
      // elements gives 32. A 1D image needs height and pitch 0.
      desc.image_row_pitch = type == CL_MEM_OBJECT_IMAGE2D ? size_t{source->stride} * source->elementSize : 0;
      std::vector<uint8_t> pixels = source->data;
      cl_mem image = clCreateImage(state_->context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                   &format, &desc, pixels.data(), &code);
      // Only a created image is recorded, so Release never sees a null handle; images are never
      // read back.
      if (code == CL_SUCCESS) objects.push_back(image);
      if (!setMemory(code == CL_SUCCESS ? image : nullptr, "image " + global)) return false;
    }
  }
  for (const std::string& global : record->samplers) {
    auto it = launch.samplers.find(global);
    if (it == launch.samplers.end()) {
      error = "no sampler " + global;
      return false;
    }
    // A sampler is passed as a plain 32-bit integer argument, not as a cl_sampler object.
    const cl_uint bits = it->second;
    code = clSetKernelArg(kernel, index++, sizeof bits, &bits);
    if (code != CL_SUCCESS) {
      error = Failed("argument " + global, code);
      return false;
    }
  }
  // The allocation whose X and Y size the launch when width or height is 0: the output if there is
  // one, otherwise the last allocation parameter.
  Allocation* last = launch.output;
  for (size_t i = 0; i < launch.parameters.size(); ++i) {
    const Parameter& parameter = launch.parameters[i];
    const std::string what = "parameter " + std::to_string(i);
    if (parameter.allocation != nullptr) {
      if (!setAllocation(parameter.allocation, what)) return false;
      if (launch.output == nullptr) last = parameter.allocation;
    } else if (parameter.bytes != nullptr) {
      // User bytes get their own buffer with no descriptor, read back into the same vector.
      cl_mem object = buffer(*parameter.bytes, CL_MEM_READ_WRITE);
      if (object != nullptr) readbacks.push_back({object, nullptr, parameter.bytes});
      if (!setMemory(object, what)) return false;
    } else {
      error = what + " is empty";
      return false;
    }
  }
  // The output is always the last argument, after all parameters.
  if (launch.output != nullptr && !setAllocation(launch.output, "output")) return false;

  // Example: the user-data launch gives width 6, height 0 and no output, so last is its final
  // allocation parameter (dimY 1) and the range is 6 x 1.
  size_t global[2] = {launch.width, launch.height};
  if (global[0] == 0 && last != nullptr) global[0] = last->dimX;
  if (global[1] == 0) global[1] = last != nullptr ? last->dimY : 1;
  // No offset and no local size, so the implementation picks the work-group size.
  code = clEnqueueNDRangeKernel(state_->queue, kernel, 2, nullptr, global, nullptr, 0, nullptr,
                                nullptr);
  // Waits for the kernel so the readbacks below see its results.
  if (code == CL_SUCCESS) code = clFinish(state_->queue);
  if (code != CL_SUCCESS) {
    error = Failed("running " + name, code);
    return false;
  }
  // Each allocation is read back in full, descriptor included, into a vector of Bytes()'s size,
  // but only the data part is copied home, so anything the kernel wrote to the descriptor is
  // dropped. An empty byte vector was uploaded as one padding byte and is skipped here, so it
  // stays empty.
  for (const Readback& r : readbacks) {
    std::vector<uint8_t> bytes = r.allocation != nullptr ? r.allocation->Bytes() : *r.bytes;
    if (bytes.empty()) continue;
    code = clEnqueueReadBuffer(state_->queue, r.buffer, CL_TRUE, 0, bytes.size(), bytes.data(), 0,
                               nullptr, nullptr);
    if (code != CL_SUCCESS) {
      error = Failed("reading back", code);
      return false;
    }
    if (r.allocation != nullptr)
      std::memcpy(r.allocation->data.data(), bytes.data() + kDescriptorBytes,
                  r.allocation->data.size());
    else
      *r.bytes = std::move(bytes);
  }
  return true;
}

}  // namespace ostrel::e2e
