// What makes a helper module fit to be linked into a translation (helper_modules.h). The
// build runs these checks on every module it makes, and the tests on the embedded bytes.
#include <set>
#include <string>

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/CallingConv.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include "helpers/helper_modules.h"

namespace ostrel {
namespace {

using NameSet = std::set<llvm::StringRef>;

// The set is built once on first use from the RS_PASS rows, and the string literals outlive the
// StringRefs kept in it.
const NameSet& PassThroughNames() {
  static const NameSet names = {
#define RS_PASS(name) name,
#include "tables/rs_builtin_tables.def"
  };
  return names;
}

// Both blocking lists share one set, so a name blocked on either device counts as blocked.
const NameSet& BlockedNames() {
  static const NameSet names = {
#define RS_BLOCK_CPU(name) name,
#define RS_BLOCK_GPU(name) name,
#include "tables/rs_builtin_tables.def"
  };
  return names;
}

// The helpers a module of `kind` defines.
NameSet HelperNames(HelperKind kind) {
  if (kind == HelperKind::kYuv) return NameSet(std::begin(kYuvHelperNames), std::end(kYuvHelperNames));
  NameSet names = {
#define RS_MATRIX(key, helper) helper,
#include "tables/rs_builtin_tables.def"
  };
  // kUndefinedMatrixHelper is not demanded as a definition; instead, CheckDefinitions requires
  // that no function carries that name.
  names.erase(kUndefinedMatrixHelper);
  return names;
}

// The OpenCL built-ins the helpers of `kind` call.
NameSet CalledBuiltins(HelperKind kind) {
  // Any kind other than kMatrix gets the yuv list.
  if (kind == HelperKind::kMatrix)
    return {"_Z3cosf", "_Z3sinf", "_Z4sqrtf", "_Z3tanf", "_Z4fabsf"};
  return {"_Z5clampsss", "_Z14convert_uchar4Dv4_s", "_Z5clampDv4_fff"};
}

// Only function-level attributes are read, which works for a function's list and a call site's
// alike.
bool CarriesBlockingAttributes(llvm::AttributeList attributes) {
  return attributes.hasFnAttr(llvm::Attribute::NoInline) ||
         attributes.hasFnAttr(llvm::Attribute::OptimizeNone);
}

// Each finding is one line appended to out, and a sound module appends nothing. Every expected
// helper must be an internal spir_func definition and the anchor an external spir_kernel
// definition, and nothing else may be defined.
void CheckDefinitions(const llvm::Module& module, HelperKind kind, llvm::raw_ostream& out) {
  const NameSet helpers = HelperNames(kind);
  const llvm::StringRef anchorName = kind == HelperKind::kMatrix ? kMatrixAnchorName : kYuvAnchorName;
  for (llvm::StringRef name : helpers) {
    const llvm::Function* helper = module.getFunction(name);
    if (helper == nullptr || helper->isDeclaration())
      out << "helper " << name << " is not defined\n";
    else if (!helper->hasInternalLinkage() || helper->getCallingConv() != llvm::CallingConv::SPIR_FUNC)
      out << "helper " << name << " is not an internal spir_func function\n";
  }
  const llvm::Function* anchor = module.getFunction(anchorName);
  if (anchor == nullptr || anchor->isDeclaration() || !anchor->hasExternalLinkage() ||
      anchor->getCallingConv() != llvm::CallingConv::SPIR_KERNEL)
    out << "no external kernel " << anchorName << "\n";
  if (kind == HelperKind::kMatrix && module.getFunction(kUndefinedMatrixHelper) != nullptr)
    out << kUndefinedMatrixHelper << " must not exist\n";
  // Declarations are skipped here, since CheckDeclarations judges them.
  for (const llvm::Function& function : module) {
    if (!function.isDeclaration() && function.getName() != anchorName &&
        helpers.count(function.getName()) == 0)
      out << "unexpected definition " << function.getName() << "\n";
  }
}

void CheckDeclarations(const llvm::Module& module, HelperKind kind, llvm::raw_ostream& out) {
  const NameSet called = CalledBuiltins(kind);
  for (const llvm::Function& function : module) {
    if (!function.isDeclaration()) continue;
    const llvm::StringRef name = function.getName();
    // Intrinsics are allowed only as llvm.memset.* in a matrix module; any other intrinsic,
    // lifetime markers included, is reported.
    if (function.isIntrinsic()) {
      if (kind != HelperKind::kMatrix || !name.startswith("llvm.memset."))
        out << "unexpected intrinsic " << name << "\n";
    } else if (called.count(name) == 0) {
      out << "unexpected declaration " << name << "\n";
    } else if (PassThroughNames().count(name) == 0 || BlockedNames().count(name) != 0) {
      out << "declaration " << name << " is not kept as it is on every device\n";
    }
  }
}

void CheckBodies(const llvm::Module& module, llvm::raw_ostream& out) {
  for (const llvm::Function& function : module) {
    if (CarriesBlockingAttributes(function.getAttributes()))
      out << function.getName() << " is noinline or optnone\n";
    // A lifetime marker declaration is reported even with no call left, since the declaration
    // itself is what is looked at.
    if (function.isIntrinsic() &&
        (function.getIntrinsicID() == llvm::Intrinsic::lifetime_start ||
         function.getIntrinsicID() == llvm::Intrinsic::lifetime_end))
      out << "lifetime marker " << function.getName() << "\n";
    // Calls are checked one by one, so a function with three such calls reports three lines.
    for (const llvm::BasicBlock& block : function)
      for (const llvm::Instruction& inst : block)
        if (const auto* call = llvm::dyn_cast<llvm::CallBase>(&inst);
            call != nullptr && CarriesBlockingAttributes(call->getAttributes()))
          out << "a call in " << function.getName() << " is noinline or optnone\n";
  }
}

void CheckYuvWeights(const llvm::Module& module, llvm::raw_ostream& out) {
  for (const char* name : kYuvWeightNames) {
    // AllowInternal lets a weight global with internal linkage be found too.
    const llvm::GlobalVariable* weights = module.getGlobalVariable(name, /*AllowInternal=*/true);
    // type stays null for a missing global or a non-vector value type, and the null test on
    // weights comes first in the condition, so nothing null is dereferenced.
    const auto* type = weights == nullptr ? nullptr
                                          : llvm::dyn_cast<llvm::FixedVectorType>(weights->getValueType());
    if (weights == nullptr || !weights->isConstant() || !weights->hasInitializer() ||
        weights->getAddressSpace() != 2 || weights->getAlignment() != 16 || type == nullptr ||
        type->getNumElements() != 4 || !type->getElementType()->isFloatTy())
      out << "no constant float4 " << name << " aligned to 16 in the constant space\n";
  }
}

}  // namespace

// Returns an empty string when the module passes and one line per finding otherwise. The triple
// and data layout must equal the target's strings exactly, and the weights are checked only for
// yuv modules.
std::string CheckHelperModule(const llvm::Module& module, HelperKind kind, TargetID target) {
  std::string report;
  llvm::raw_string_ostream out(report);
  const Target expected(target);
  if (module.getTargetTriple() != expected.triple)
    out << "triple " << module.getTargetTriple() << " is not " << expected.triple << "\n";
  if (module.getDataLayoutStr() != expected.dataLayout)
    out << "data layout " << module.getDataLayoutStr() << " is not the target's\n";
  CheckDefinitions(module, kind, out);
  CheckDeclarations(module, kind, out);
  CheckBodies(module, out);
  if (kind == HelperKind::kYuv) CheckYuvWeights(module, out);
  // Flushing makes sure everything written through out is in report before it is returned.
  out.flush();
  return report;
}

}  // namespace ostrel
