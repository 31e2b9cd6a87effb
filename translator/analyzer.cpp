/*
 * Decides whether a RenderScript module can be translated, running its checks in a fixed order and
 * returning the first error met. The metadata check comes first because it fills kernels_, which
 * the declaration, kernel-use and built-in checks read. Many checks print the offending value
 * before returning. Memo tables keep the recursive type walks linear: one records which structures
 * hold 64-bit types, one which global structures are supported, and a set records values already
 * proven free of 64-bit types.
 */
#include "analyzer.h"

#include <algorithm>

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/InstVisitor.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/TypeFinder.h>

#include "ir_utils.h"
#include "metadata_reader.h"
#include "rs_builtin_analyzer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// RenderScript graphics and reflection object types; any structure whose name begins with
// one of these is refused.
constexpr llvm::StringLiteral kUnsupportedTypePrefixes[] = {
    "struct.rs_font", "struct.rs_mesh",    "struct.rs_path",    "struct.rs_program",
    "struct.rs_script", "struct.rs_type", "struct.rs_element",
};

// Declarations a script may call besides its kernels and the built-ins.
constexpr llvm::StringLiteral kAllowedDeclarationPrefixes[] = {
    "llvm.memcpy", "llvm.memset", "llvm.lifetime.",
};

// The built-ins of the kernels the translation is made for: every kernel calls all six and
// no other built-in.
constexpr llvm::StringLiteral kAntutuBuiltins[] = {
    "_Z3madDv2_fS_S_",
    "_Z5rsqrtf",
    "_Z4sqrtf",
    "_Z4atanf",
    "_Z8rsSample13rs_allocation10rs_samplerDv2_f",
    "_Z17rsPackColorTo8888Dv4_f",
};

// An empty prefix list matches no name.
bool StartsWithAny(llvm::StringRef name, llvm::ArrayRef<llvm::StringLiteral> prefixes) {
  return llvm::any_of(prefixes, [&](llvm::StringRef p) { return name.startswith(p); });
}

// Global variables, then functions, then aliases, each in module order: the first one
// `refused` accepts is printed and its code returned.
template <typename Refused>
std::error_code CheckGlobalValues(llvm::Module& module, Refused refused, TranslationError code) {
  // The comma operator prints the refused value and then returns `code`.
  for (llvm::GlobalVariable& g : module.globals())
    if (refused(g)) return ShowErrorMsg(g), code;
  for (llvm::Function& f : module)
    if (refused(f)) return ShowErrorMsg(f), code;
  for (llvm::GlobalAlias& a : module.aliases())
    if (refused(a)) return ShowErrorMsg(a), code;
  return {};
}

// Refuses the instructions that the translation cannot carry over. Each visit returns
// "unsupported instruction" for a refused instruction and success otherwise.
class InstGuard : public llvm::InstVisitor<InstGuard, std::error_code> {
 public:
  // Visits every instruction of every function in module order; the first one refused is
  // printed.
  std::error_code CheckUnsupportedInst(llvm::Module& module) {
    // Declarations have no instructions and pass.
    for (llvm::Function& f : module) {
      for (llvm::Instruction& inst : llvm::instructions(f)) {
        if (std::error_code ec = visit(inst)) {
          ShowErrorMsg(inst);
          return ec;
        }
      }
    }
    return {};
  }

  std::error_code visitInstruction(llvm::Instruction&) { return {}; }
  std::error_code visitLoadInst(llvm::LoadInst& load) { return RefusedIf(load.isAtomic()); }
  std::error_code visitStoreInst(llvm::StoreInst& store) {
    // Atomic stores are refused, as is a store of one global straight into another global.
    return RefusedIf(store.isAtomic() ||
                     (llvm::isa<llvm::GlobalVariable>(store.getValueOperand()) &&
                      llvm::isa<llvm::GlobalVariable>(store.getPointerOperand())));
  }
  // Intrinsic calls arrive here too. Only direct calls of a function are allowed.
  std::error_code visitCallInst(llvm::CallInst& call) {
    // Any callee that is not itself a function, including a function reached through a cast, is
    // refused.
    return RefusedIf(!llvm::isa<llvm::Function>(call.getCalledOperand()));
  }
  std::error_code visitCallBrInst(llvm::CallBrInst& call) {
    return RefusedIf(!llvm::isa<llvm::Function>(call.getCalledOperand()));
  }

  std::error_code visitAtomicCmpXchgInst(llvm::AtomicCmpXchgInst& i) { return Refuse(i); }
  std::error_code visitAtomicRMWInst(llvm::AtomicRMWInst& i) { return Refuse(i); }
  std::error_code visitFenceInst(llvm::FenceInst& i) { return Refuse(i); }
  std::error_code visitIndirectBrInst(llvm::IndirectBrInst& i) { return Refuse(i); }
  std::error_code visitIntToPtrInst(llvm::IntToPtrInst& i) { return Refuse(i); }
  std::error_code visitInvokeInst(llvm::InvokeInst& i) { return Refuse(i); }
  std::error_code visitLandingPadInst(llvm::LandingPadInst& i) { return Refuse(i); }
  std::error_code visitPtrToIntInst(llvm::PtrToIntInst& i) { return Refuse(i); }
  std::error_code visitResumeInst(llvm::ResumeInst& i) { return Refuse(i); }
  std::error_code visitVAArgInst(llvm::VAArgInst& i) { return Refuse(i); }

 private:
  static std::error_code Refuse(llvm::Instruction&) {
    return TranslationError::kUnsupportedInstruction;
  }
  static std::error_code RefusedIf(bool refused) {
    return refused ? std::error_code(TranslationError::kUnsupportedInstruction)
                   : std::error_code();
  }
};

}  // namespace

Analyzer::Analyzer(bool disallow64BitOperations, llvm::Module& module)
    : disallow64BitOperations_(disallow64BitOperations), module_(module) {}

std::error_code Analyzer::CheckTranslationRequirements() {
  // ValidateRSMetadata fills kernels_, which later checks depend on.
  MetadataReader reader(module_);
  if (std::error_code ec = reader.ValidateRSMetadata(kernels_)) return ec;
  // The 64-bit check runs only when asked for.
  if (disallow64BitOperations_)
    if (std::error_code ec = Check64BitOperations()) return ec;
  if (std::error_code ec = CheckSupportedTypes()) return ec;
  if (std::error_code ec = CheckLinkage()) return ec;
  if (std::error_code ec = CheckVisibility()) return ec;
  if (std::error_code ec = CheckParamsAttributes()) return ec;
  if (std::error_code ec = CheckSupportedFunctions()) return ec;
  if (std::error_code ec = InstGuard().CheckUnsupportedInst(module_)) return ec;
  if (std::error_code ec = CheckKernelUsage()) return ec;
  RSGlobalVariableAnalyzer globals(module_);
  if (std::error_code ec = globals.CheckSupportedTypes()) return ec;
  if (std::error_code ec = globals.CheckGlobalNames()) return ec;
  if (std::error_code ec = globals.CheckGlobalDefinitions()) return ec;
  // The kernel built-in check runs last and its result is returned as is.
  return CheckAntutuRSSupportFeatures();
}

// Returns on the first instruction reaching a 64-bit type, without printing it.
std::error_code Analyzer::Check64BitOperations() {
  for (llvm::Function& f : module_)
    for (llvm::Instruction& inst : llvm::instructions(f))
      if (Search64BitOperations(inst)) return TranslationError::kDisallowed64BitOperation;
  return {};
}

bool Analyzer::Contains64BitType(llvm::Type* type) {
  if (type->isIntegerTy(64) || type->isDoubleTy()) return true;
  if (auto* pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
    // Opaque pointers and pointers outside space 0 never count; otherwise only a direct 64-bit
    // pointee counts, so i64* counts but {i64}* does not.
    if (pointer->isOpaque() || pointer->getAddressSpace() != 0) return false;
    llvm::Type* pointee = pointer->getNonOpaquePointerElementType();
    return pointee->isIntegerTy(64) || pointee->isDoubleTy();
  }
  if (auto* vector = llvm::dyn_cast<llvm::VectorType>(type))
    return Contains64BitType(vector->getElementType());
  if (auto* array = llvm::dyn_cast<llvm::ArrayType>(type))
    return Contains64BitType(array->getElementType());
  if (auto* structure = llvm::dyn_cast<llvm::StructType>(type)) {
    // A structure holds other structures only by value, so this ends; the memo keeps
    // structures nested many times over linear.
    auto found = struct64_.find(structure);
    if (found != struct64_.end()) return found->second;
    bool result = llvm::any_of(structure->elements(),
                               [&](llvm::Type* element) { return Contains64BitType(element); });
    struct64_[structure] = result;
    return result;
  }
  // Other types, function types included, count as free of 64-bit types.
  return false;
}

bool Analyzer::Search64BitOperations(const llvm::User& user) {
  if (free64_.count(&user)) return false;
  // Depth-first over operands, each value once. A query that finds nothing has proven
  // every value it visited free of 64-bit types, so later queries stop at them; operand
  // cycles through global initialisers end at the visited set.
  llvm::SmallPtrSet<const llvm::Value*, 32> visited;
  llvm::SmallVector<const llvm::User*, 32> stack;
  visited.insert(&user);
  stack.push_back(&user);
  while (!stack.empty()) {
    const llvm::User* current = stack.pop_back_val();
    if (Contains64BitType(current->getType())) return true;
    // A phi's operands are not followed, so a loop through a phi ends there; only the phi's own
    // type is checked.
    if (llvm::isa<llvm::PHINode>(current)) continue;
    for (const llvm::Value* operand : current->operands()) {
      if (Contains64BitType(operand->getType())) return true;
      // Arguments, blocks and metadata are checked by type only and never walked.
      if (!llvm::isa<llvm::Instruction>(operand) && !llvm::isa<llvm::Constant>(operand)) continue;
      if (free64_.count(operand) || !visited.insert(operand).second) continue;
      stack.push_back(llvm::cast<llvm::User>(operand));
    }
  }
  free64_.insert(visited.begin(), visited.end());
  return false;
}

std::error_code Analyzer::CheckSupportedTypes() {
  llvm::TypeFinder finder;
  // Only named structures are found, so literal structures are never tested against the prefixes.
  finder.run(module_, /*onlyNamed=*/true);
  for (llvm::StructType* type : finder) {
    if (StartsWithAny(type->getName(), kUnsupportedTypePrefixes)) {
      ShowErrorMsg(*type);
      return TranslationError::kUnsupportedRenderScriptType;
    }
  }
  return {};
}

std::error_code Analyzer::CheckLinkage() {
  return CheckGlobalValues(
      module_,
      [](const llvm::GlobalValue& value) {
        // Every other linkage, such as weak, linkonce, external weak or appending, is refused.
        switch (value.getLinkage()) {
          case llvm::GlobalValue::ExternalLinkage:
          case llvm::GlobalValue::AvailableExternallyLinkage:
          case llvm::GlobalValue::InternalLinkage:
          case llvm::GlobalValue::PrivateLinkage:
          case llvm::GlobalValue::CommonLinkage:
            return false;
          default:
            return true;
        }
      },
      TranslationError::kUnsupportedLinkageType);
}

std::error_code Analyzer::CheckVisibility() {
  // Hidden and protected visibility are refused.
  return CheckGlobalValues(
      module_, [](const llvm::GlobalValue& value) { return !value.hasDefaultVisibility(); },
      TranslationError::kUnsupportedVisibility);
}

std::error_code Analyzer::CheckParamsAttributes() {
  for (llvm::Function& f : module_) {
    // Declarations are checked as well as definitions.
    for (unsigned i = 0, e = f.arg_size(); i != e; ++i) {
      if (f.hasParamAttribute(i, llvm::Attribute::InReg) ||
          f.hasParamAttribute(i, llvm::Attribute::Nest)) {
        ShowErrorMsg(f);
        return TranslationError::kUnsupportedParameterAttribute;
      }
    }
  }
  return {};
}

std::error_code Analyzer::CheckSupportedFunctions() {
  for (llvm::Function& f : module_) {
    // A declaration passes only as a kernel, a built-in or a listed intrinsic:
    // llvm.memcpy.p0i8.p0i8.i32 passes by its prefix, llvm.memmove does not.
    if (f.empty() && !llvm::is_contained(kernels_, &f) && !RSBuiltinAnalyzer::IsRSBuiltin(f) &&
        !StartsWithAny(f.getName(), kAllowedDeclarationPrefixes)) {
      ShowErrorMsg(f);
      return TranslationError::kUnsupportedExternalFunction;
    }
    // Every function, declared or defined, is also tested against the list of refused function
    // attributes.
    if (llvm::any_of(kUnsupportedFunctionAttributes,
                     [&](llvm::Attribute::AttrKind kind) { return f.hasFnAttribute(kind); })) {
      ShowErrorMsg(f);
      return TranslationError::kUnsupportedFunctionAttribute;
    }
  }
  return {};
}

std::error_code Analyzer::CheckKernelUsage() const {
  // A kernel with any use, such as a call from another function, is refused, without printing.
  for (const llvm::Function* kernel : kernels_)
    if (!kernel->use_empty()) return TranslationError::kKernelUsedByOtherFunctions;
  return {};
}

std::error_code Analyzer::CheckAntutuRSSupportFeatures() const {
  for (const llvm::Function* kernel : kernels_) {
    // Each kernel must be a single block; only the calls in that block are examined.
    if (kernel->size() != 1) return TranslationError::kUnsupportedAntutuRSFeatures;
    llvm::StringSet<> found;
    for (const llvm::Instruction& inst : kernel->front()) {
      const auto* call = llvm::dyn_cast<llvm::CallInst>(&inst);
      if (call == nullptr) continue;
      const auto* callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand());
      // Calls of anything that is not a built-in are ignored here.
      if (callee == nullptr || !RSBuiltinAnalyzer::IsRSBuiltin(*callee)) continue;
      if (!llvm::is_contained(kAntutuBuiltins, callee->getName())) {
        ShowErrorMsg(*kernel);
        return TranslationError::kUnsupportedAntutuRSFeatures;
      }
      found.insert(callee->getName());
    }
    // `found` is a set, so a built-in called twice counts once: a kernel calling only five of the
    // six listed built-ins, however often, fails here.
    if (found.size() != std::size(kAntutuBuiltins)) {
      ShowErrorMsg(*kernel);
      return TranslationError::kUnsupportedAntutuRSFeatures;
    }
  }
  return {};
}

std::error_code RSGlobalVariableAnalyzer::CheckSupportedTypes() {
  for (llvm::GlobalVariable& global : module_.globals()) {
    llvm::Type* type = global.getValueType();
    bool refused = false;
    // A global holding a pointer is refused when the pointee is itself a pointer or a refused
    // structure; opaque pointers pass.
    if (auto* pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
      if (!pointer->isOpaque()) {
        llvm::Type* pointee = pointer->getNonOpaquePointerElementType();
        auto* structure = llvm::dyn_cast<llvm::StructType>(pointee);
        refused = pointee->isPointerTy() || (structure && !CheckSupportedStructType(structure));
      }
    } else if (auto* structure = llvm::dyn_cast<llvm::StructType>(type)) {
      // Structures named with the allocation or sampler prefixes pass; all other structures,
      // unnamed ones included, are checked.
      const llvm::StringRef name = structure->hasName() ? structure->getName() : "";
      if (!name.startswith("struct.rs_allocation") && !name.startswith("struct.rs_sampler"))
        refused = !CheckSupportedStructType(structure);
    }
    if (refused) {
      ShowErrorMsg(global);
      return TranslationError::kUnsupportedPointerTypeGlobalVariable;
    }
  }
  return {};
}

// The result is stored after the walk; a structure can contain itself only through a pointer,
// which refuses it before any recursion.
bool RSGlobalVariableAnalyzer::CheckSupportedStructType(llvm::StructType* type) {
  auto found = supported_.find(type);
  if (found != supported_.end()) return found->second;
  bool supported = true;
  for (llvm::Type* element : type->elements()) {
    // Arrays are looked through one level, to their element type.
    if (auto* array = llvm::dyn_cast<llvm::ArrayType>(element)) element = array->getElementType();
    auto* nested = llvm::dyn_cast<llvm::StructType>(element);
    if (element->isPointerTy() || (nested && !CheckSupportedStructType(nested))) {
      supported = false;
      break;
    }
  }
  supported_[type] = supported;
  return supported;
}

std::error_code RSGlobalVariableAnalyzer::CheckGlobalNames() {
  for (llvm::GlobalVariable& global : module_.globals()) {
    // Unnamed constants pass; an unnamed variable that is not constant is refused.
    if (!global.isConstant() && !global.hasName()) {
      ShowErrorMsg(global);
      return TranslationError::kGlobalVariableWithoutName;
    }
  }
  return {};
}

std::error_code RSGlobalVariableAnalyzer::CheckGlobalDefinitions() {
  for (llvm::GlobalVariable& global : module_.globals()) {
    // Every global needs an initializer, so an external declaration of a global fails with the
    // transform error code.
    if (!global.hasInitializer()) {
      ShowErrorMsg(global);
      return TranslationError::kFailedToTransformRSFunction;
    }
  }
  return {};
}

}  // namespace ostrel
