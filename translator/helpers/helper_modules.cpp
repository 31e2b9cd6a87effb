/*
 * Hands the four helper bitcode modules linked into the program to the translator as one
 * HelperModules value whose views point straight at the embedded arrays.
 */
#include "helpers/helper_modules.h"

#include <cstddef>

namespace ostrel {

// Written at build time (embed_bitcode.cmake) from the modules helper_fixup made.
extern const unsigned char kMatrixHelperSpir32[], kMatrixHelperSpir64[], kYuvHelperSpir32[],
    kYuvHelperSpir64[];
extern const std::size_t kMatrixHelperSpir32Size, kMatrixHelperSpir64Size, kYuvHelperSpir32Size,
    kYuvHelperSpir64Size;

namespace {

// Views the bytes without copying them; the view lives as long as the array it points at.
llvm::StringRef Bytes(const unsigned char* data, std::size_t size) {
  return llvm::StringRef(reinterpret_cast<const char*>(data), size);
}

}  // namespace

const HelperModules& EmbeddedHelperModules() {
  // Built once, on the first call, and shared by every later caller.
  static const HelperModules modules = {
      Bytes(kMatrixHelperSpir32, kMatrixHelperSpir32Size),
      Bytes(kMatrixHelperSpir64, kMatrixHelperSpir64Size),
      Bytes(kYuvHelperSpir32, kYuvHelperSpir32Size),
      Bytes(kYuvHelperSpir64, kYuvHelperSpir64Size),
  };
  return modules;
}

}  // namespace ostrel
