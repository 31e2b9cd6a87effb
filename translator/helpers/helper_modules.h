// The four helper bitcode modules the translator carries: matrix and YUV, each for the
// 32-bit and the 64-bit SPIR target. They are made at build time from matrix.cl and yuv.cl
// by clang and helper_fixup, and embedded into the program; nothing is read from disk when
// a script is translated.
#ifndef OSTREL_HELPERS_HELPER_MODULES_H
#define OSTREL_HELPERS_HELPER_MODULES_H

#include <string>

#include <llvm/ADT/StringRef.h>

#include "compiler.h"

namespace llvm {
class Module;
}

namespace ostrel {

enum class HelperKind { kMatrix, kYuv };

// The bytes of the four modules, each a whole bitcode file. The built-in lowering takes
// them through this struct, so that tests can hand it other modules.
struct HelperModules {
  llvm::StringRef matrixSpir32, matrixSpir64, yuvSpir32, yuvSpir64;

  // The module of `kind` for the target: the 64-bit one for spir64, else the 32-bit one.
  llvm::StringRef Get(HelperKind kind, TargetID target) const {
    const bool wide = target == TargetID::kSpir64;
    if (kind == HelperKind::kMatrix) return wide ? matrixSpir64 : matrixSpir32;
    return wide ? yuvSpir64 : yuvSpir32;
  }
};

// The modules embedded in the program.
const HelperModules& EmbeddedHelperModules();

// The external kernel of each module that calls every helper, so that linking brings them
// all over; no script can name a function so in its source.
inline constexpr const char* kMatrixAnchorName = "ostrel.matrix.anchor";
inline constexpr const char* kYuvAnchorName = "ostrel.yuv.anchor";

// Names of the YUV helpers and of the two weight vectors of the RGBA conversion.
inline constexpr const char* kYuvHelperNames[] = {
    "_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj",
    "_ZL25rsGetElementAtYuv_uchar_U13rs_allocationjj",
    "_ZL25rsGetElementAtYuv_uchar_V13rs_allocationjj",
    "_ZL18rsYuvToRGBA_float4hhh",
    "_ZL18rsYuvToRGBA_uchar4hhh",
};
inline constexpr const char* kYuvWeightNames[] = {"yuv_U_values_ostrel", "yuv_V_values_ostrel"};

// The one value of the matrix map that no module defines (a 3x3 matrix times a float4).
inline constexpr const char* kUndefinedMatrixHelper =
    "_ZL16rsMatrixMultiplyP21rs_matrix3x3_internalDv4_f";

// Empty when `module` is a proper helper module of `kind` for `target`; otherwise one line
// per finding. A proper module has the target's triple and data layout exactly; defines
// every helper of its kind (for the matrix module: every value of the matrix map but
// kUndefinedMatrixHelper) with internal linkage and the SPIR function calling convention,
// and nothing else but its anchor, an external kernel; declares only the OpenCL built-ins
// its helpers call (each kept as it is by the translation and usable on every device) and,
// for the matrix module, memset; has no noinline, optnone or lifetime markers; and, for
// the YUV module, holds the two weight vectors as constants in the constant space, aligned
// to 16 bytes.
std::string CheckHelperModule(const llvm::Module& module, HelperKind kind, TargetID target);

}  // namespace ostrel

#endif  // OSTREL_HELPERS_HELPER_MODULES_H
