// The two SPIR targets: triple and data layout of each. A unit of its own, so that the
// build-time tool that prepares the helper modules gives them exactly these strings.
#include "compiler.h"

namespace ostrel {
namespace {

constexpr const char* kSpir32DataLayout =
    "e-p:32:32:32-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:64:64-f32:32:32-f64:64:64-v16:16:16-"
    "v24:32:32-v32:32:32-v48:64:64-v64:64:64-v96:128:128-v128:128:128-v192:256:256-"
    "v256:256:256-v512:512:512-v1024:1024:1024";
constexpr const char* kSpir64DataLayout =
    "e-p:64:64:64-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:64:64-f32:32:32-f64:64:64-v16:16:16-"
    "v24:32:32-v32:32:32-v48:64:64-v64:64:64-v96:128:128-v128:128:128-v192:256:256-"
    "v256:256:256-v512:512:512-v1024:1024:1024";

}  // namespace

Target::Target(TargetID target) : id(target) {
  switch (target) {
    case TargetID::kSpir32:
      triple = "spir-unknown-unknown";
      dataLayout = kSpir32DataLayout;
      break;
    case TargetID::kSpir64:
      triple = "spir64-unknown-unknown";
      dataLayout = kSpir64DataLayout;
      break;
  }
}

}  // namespace ostrel
