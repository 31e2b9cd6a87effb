#include "function_signature_fixer.h"

#include <cctype>
#include <optional>
#include <vector>

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "ir_utils.h"
#include "rs_object_transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The types of the fixer's rows (tables/rs_builtin_tables.def).
enum class TypeCode { V2I8, V2I16, V4I8, V4I16, V4F32, M2, M3, M4 };

struct FixRow {
  char table;  // 'A': every input; 'B': 64-bit inputs
  unsigned argument;
  const char* name;
  TypeCode type;
};

constexpr FixRow kFixRows[] = {
#define RS_FIX(table, arg, name, type) {#table[0], arg, name, TypeCode::type},
#include "tables/rs_builtin_tables.def"
};

// The widths of the vector parameters that an Itanium-mangled free function's name gives
// ("_Z5clampDv3_cS_S_": 3, 3, 3), 0 for a parameter that is not a vector; nothing when the
// name is not understood. Enough of the mangling for the OpenCL built-ins: builtin types,
// vectors, pointers with qualifiers and address spaces, named types and back-references.
class ParameterWidths {
 public:
  static std::optional<std::vector<unsigned>> Of(llvm::StringRef name) {
    ParameterWidths parser(name);
    return parser.Parse();
  }

 private:
  explicit ParameterWidths(llvm::StringRef name) : rest_(name) {}

  std::optional<std::vector<unsigned>> Parse() {
    if (!rest_.consume_front("_Z")) return std::nullopt;
    if (!SkipSourceName()) return std::nullopt;
    std::vector<unsigned> widths;
    if (rest_ == "v") return widths;  // no parameters
    while (!rest_.empty()) {
      std::optional<unsigned> width = Type();
      if (!width) return std::nullopt;
      widths.push_back(*width);
    }
    return widths;
  }

  bool SkipSourceName() {
    unsigned length = 0;
    if (rest_.consumeInteger(10, length) || length == 0 || length > rest_.size()) return false;
    rest_ = rest_.drop_front(length);
    return true;
  }

  // The width of the type at the front (0 when it is no vector); substitution candidates
  // are recorded on the way.
  std::optional<unsigned> Type() {
    if (rest_.consume_front("Dv")) {
      unsigned width = 0;
      if (rest_.consumeInteger(10, width) || !rest_.consume_front("_") || !Type())
        return std::nullopt;
      candidates_.push_back(width);
      return width;
    }
    if (rest_.consume_front("Dh")) return 0u;
    if (rest_.consume_front("P")) {
      bool qualified = false;
      while (true) {
        if (rest_.consume_front("K") || rest_.consume_front("V") || rest_.consume_front("r")) {
          qualified = true;
        } else if (rest_.consume_front("U")) {
          if (!SkipSourceName()) return std::nullopt;
          qualified = true;
        } else {
          break;
        }
      }
      if (!Type()) return std::nullopt;
      if (qualified) candidates_.push_back(0);
      candidates_.push_back(0);
      return 0u;
    }
    if (rest_.consume_front("S")) {
      unsigned index = 0;
      if (!rest_.consume_front("_")) {
        size_t digits = 0;
        while (digits < rest_.size() &&
               (std::isdigit(static_cast<unsigned char>(rest_[digits])) ||
                std::isupper(static_cast<unsigned char>(rest_[digits]))))
          ++digits;
        if (digits == 0 || rest_.substr(digits, 1) != "_") return std::nullopt;
        if (rest_.substr(0, digits).getAsInteger(36, index)) return std::nullopt;
        ++index;
        rest_ = rest_.drop_front(digits + 1);
      }
      if (index >= candidates_.size()) return std::nullopt;
      return candidates_[index];
    }
    if (!rest_.empty() && std::isdigit(static_cast<unsigned char>(rest_.front()))) {
      if (!SkipSourceName()) return std::nullopt;
      candidates_.push_back(0);
      return 0u;
    }
    if (!rest_.empty() && llvm::StringRef("vbchastijlmxyfd").contains(rest_.front())) {
      rest_ = rest_.drop_front();
      return 0u;
    }
    return std::nullopt;
  }

  llvm::StringRef rest_;
  std::vector<unsigned> candidates_;
};

// `vector` shuffled into `width` elements: the first three of four, or three widened to
// four with an undefined last element.
llvm::Value* Reshuffle(llvm::IRBuilder<>& builder, llvm::Value* vector, unsigned width) {
  llvm::SmallVector<int, 4> mask = {0, 1, 2};
  if (width == 4) mask.push_back(-1);
  return builder.CreateShuffleVector(vector, mask);
}

}  // namespace

FunctionSignatureFixer::FunctionSignatureFixer(llvm::Module& module)
    : module_(module), builder_(module.getContext()) {
  llvm::LLVMContext& context = module.getContext();
  llvm::Type* vectors[] = {
      llvm::FixedVectorType::get(builder_.getInt8Ty(), 2),
      llvm::FixedVectorType::get(builder_.getInt16Ty(), 2),
      llvm::FixedVectorType::get(builder_.getInt8Ty(), 4),
      llvm::FixedVectorType::get(builder_.getInt16Ty(), 4),
      llvm::FixedVectorType::get(builder_.getFloatTy(), 4),
  };
  // Made anew by every fixer; LLVM numbers a name already taken.
  llvm::Type* matrices[3];
  for (unsigned k = 2; k <= 4; ++k) {
    auto* matrix = llvm::StructType::create(
        context, {llvm::ArrayType::get(builder_.getFloatTy(), k * k)},
        "struct.rs_matrix" + std::to_string(k) + "x" + std::to_string(k) + "_internal");
    matrices[k - 2] = llvm::PointerType::get(matrix, 0);
  }
  auto typeOf = [&](TypeCode code) -> llvm::Type* {
    switch (code) {
      case TypeCode::V2I8: return vectors[0];
      case TypeCode::V2I16: return vectors[1];
      case TypeCode::V4I8: return vectors[2];
      case TypeCode::V4I16: return vectors[3];
      case TypeCode::V4F32: return vectors[4];
      case TypeCode::M2: return matrices[0];
      case TypeCode::M3: return matrices[1];
      case TypeCode::M4: return matrices[2];
    }
    return nullptr;
  };
  const bool vectorTable = InputIs64Bit(module);
  for (const FixRow& row : kFixRows)
    if (row.table == 'A' || vectorTable)
      argumentTypes_[row.argument].emplace(row.name, typeOf(row.type));
}

std::error_code FunctionSignatureFixer::ValidateFuncSignatureAndUsage() {
  std::vector<llvm::Function*> external;
  for (llvm::Function& function : module_)
    if (function.hasExternalLinkage()) external.push_back(&function);
  for (llvm::Function* function : external) {
    bool listed = false;
    bool fits = true;
    for (unsigned k = 0; k < 3; ++k) {
      if (argumentTypes_[k].count(function->getName()) == 0) continue;
      listed = true;
      fits = fits && k < function->arg_size();
    }
    // A declaration too short for its listed positions is no built-in of the input ABI.
    if (!listed || !fits) continue;
    for (unsigned k = 0; k < 3; ++k) {
      auto it = argumentTypes_[k].find(function->getName());
      if (it == argumentTypes_[k].end()) continue;
      if (std::error_code ec = FixFuncArgType(function, k, it->second)) return ec;
    }
    FixFuncSignature(function);
  }
  return {};
}

std::error_code FunctionSignatureFixer::FixFuncArgType(llvm::Function* function,
                                                       unsigned index, llvm::Type* type) {
  for (llvm::Use& use : function->uses()) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
    if (call == nullptr || !call->isCallee(&use)) continue;
    if (call->arg_size() <= index ||
        !llvm::CastInst::castIsValid(llvm::Instruction::BitCast, call->getArgOperand(index),
                                     type)) {
      ShowErrorMsg(*call);
      return TranslationError::kFailedToTransformRSFunction;
    }
    llvm::Value* argument = call->getArgOperand(index);
    if (argument->getType() == type) continue;
    builder_.SetInsertPoint(call);
    llvm::Value* cast = builder_.CreateBitCast(argument, type);
    for (llvm::Use& arg : call->args())
      if (arg.get() == argument) arg.set(cast);
  }
  return {};
}

void FunctionSignatureFixer::FixFuncSignature(llvm::Function* function) {
  llvm::SmallVector<llvm::Type*, 8> params(function->getFunctionType()->param_begin(),
                                           function->getFunctionType()->param_end());
  for (unsigned k = 0; k < 3; ++k) {
    auto it = argumentTypes_[k].find(function->getName());
    if (it != argumentTypes_[k].end()) params[k] = it->second;
  }
  auto* type = llvm::FunctionType::get(function->getReturnType(), params, /*isVarArg=*/false);
  llvm::Function* replacement =
      llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "", module_);
  CopyFunctionAttributes(*function, *replacement);
  ReplaceFunction(*function, *replacement);
  replacement->takeName(function);
  function->eraseFromParent();
}

void NarrowVector3Declarations(llvm::Module& module) {
  std::vector<llvm::Function*> declarations;
  for (llvm::Function& function : module)
    if (function.isDeclaration() && !function.isIntrinsic()) declarations.push_back(&function);
  llvm::IRBuilder<> builder(module.getContext());
  for (llvm::Function* function : declarations) {
    std::optional<std::vector<unsigned>> widths = ParameterWidths::Of(function->getName());
    if (!widths || widths->size() != function->arg_size()) continue;
    auto narrowed = [](llvm::Type* type) -> llvm::Type* {
      auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
      return vector != nullptr && vector->getNumElements() == 4
                 ? llvm::FixedVectorType::get(vector->getElementType(), 3)
                 : nullptr;
    };
    llvm::SmallVector<llvm::Type*, 8> params(function->getFunctionType()->param_begin(),
                                           function->getFunctionType()->param_end());
    llvm::SmallVector<bool, 8> changed(params.size(), false);
    bool any = false;
    for (unsigned i = 0; i < params.size(); ++i) {
      llvm::Type* three = (*widths)[i] == 3 ? narrowed(params[i]) : nullptr;
      if (three == nullptr) continue;
      params[i] = three;
      changed[i] = any = true;
    }
    if (!any) continue;
    llvm::Type* result = function->getReturnType();
    llvm::Type* narrowedResult = narrowed(result);
    auto* type = llvm::FunctionType::get(narrowedResult != nullptr ? narrowedResult : result,
                                         params, function->isVarArg());
    llvm::Function* replacement = llvm::Function::Create(type, function->getLinkage(), "");
    module.getFunctionList().insert(function->getIterator(), replacement);
    CopyFunctionAttributes(*function, *replacement);
    for (llvm::Use& use : llvm::make_early_inc_range(function->uses())) {
      auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
      if (call == nullptr || !call->isCallee(&use)) continue;
      builder.SetInsertPoint(call);
      llvm::SmallVector<llvm::Value*, 8> args;
      for (unsigned i = 0; i < call->arg_size(); ++i)
        args.push_back(i < changed.size() && changed[i]
                           ? Reshuffle(builder, call->getArgOperand(i), 3)
                           : call->getArgOperand(i));
      llvm::CallInst* narrowCall = builder.CreateCall(replacement, args);
      narrowCall->setCallingConv(call->getCallingConv());
      llvm::Value* value = narrowCall;
      if (narrowedResult != nullptr) value = Reshuffle(builder, narrowCall, 4);
      value->takeName(call);
      call->replaceAllUsesWith(value);
      call->eraseFromParent();
    }
    ReplaceFunction(*function, *replacement);
    replacement->takeName(function);
    function->eraseFromParent();
  }
}

}  // namespace ostrel
