// The built-ins served by the helper bitcode modules: the matrix built-ins, whose calls go
// to the helper of the address spaces they use, and the YUV getters and conversions.
#include <memory>
#include <string>

#include <llvm/ADT/MapVector.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_builtin.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The matrix map: call key to helper name.
constexpr std::pair<llvm::StringLiteral, llvm::StringLiteral> kMatrixRows[] = {
#define RS_MATRIX(key, helper) {key, helper},
#include "tables/rs_builtin_tables.def"
};

// Named structures are cut to this length in keys: "struct.rs_matrix4x4_internal" and any
// numbered variant of it become "struct.rs_matrix4x4".
constexpr size_t kMatrixTypeKeyLength = 19;

constexpr llvm::StringLiteral kYuvGetterPrefix = "_Z25rsGetElementAtYuv_uchar_";

// The linker gives a helper module's matrix types to the first structure of the script
// with the same body, which may be the script's own matrix type rather than the internal
// one its calls pass. A pointer to one stands for a pointer to the other.
bool SameMatrixPointer(llvm::Type* have, llvm::Type* want) {
  if (have == want) return true;
  auto* a = llvm::dyn_cast<llvm::PointerType>(have);
  auto* b = llvm::dyn_cast<llvm::PointerType>(want);
  if (a == nullptr || b == nullptr || a->getAddressSpace() != b->getAddressSpace()) return false;
  auto* s = llvm::dyn_cast<llvm::StructType>(a->getPointerElementType());
  auto* t = llvm::dyn_cast<llvm::StructType>(b->getPointerElementType());
  return s != nullptr && t != nullptr && !s->isOpaque() && !t->isOpaque() &&
         s->isLayoutIdentical(t);
}

// True when `call` passes the operands `type` takes, up to matrix pointers of the same
// layout, and returns what it returns.
bool CallFits(const llvm::CallBase& call, llvm::FunctionType* type) {
  if (call.getType() != type->getReturnType() || call.arg_size() != type->getNumParams())
    return false;
  for (unsigned i = 0, e = call.arg_size(); i != e; ++i)
    if (!SameMatrixPointer(call.getArgOperand(i)->getType(), type->getParamType(i)))
      return false;
  return true;
}

// Points `call` at `helper`, casting each matrix pointer to the helper's matrix type.
void CallHelper(llvm::CallBase& call, llvm::Function& helper) {
  llvm::FunctionType* type = helper.getFunctionType();
  for (unsigned i = 0, e = call.arg_size(); i != e; ++i) {
    llvm::Value* argument = call.getArgOperand(i);
    if (argument->getType() != type->getParamType(i))
      call.setArgOperand(i, new llvm::BitCastInst(argument, type->getParamType(i), "", &call));
  }
  RetargetCall(call, helper);
}

}  // namespace

std::error_code RSBuiltin::LinkBitcode(llvm::StringRef bytes) {
  std::unique_ptr<llvm::MemoryBuffer> buffer =
      llvm::MemoryBuffer::getMemBuffer(bytes, "", /*RequiresNullTerminator=*/false);
  if (!buffer) return std::make_error_code(std::errc::not_enough_memory);
  // Loaded lazily: the linker reads each body as it brings it over, which costs less
  // than parsing the whole module first (see the helper-link benchmark).
  llvm::Expected<std::unique_ptr<llvm::Module>> helper =
      llvm::getLazyBitcodeModule(buffer->getMemBufferRef(), module_->getContext());
  if (!helper) {
    llvm::errs() << "FATAL ERROR: failed to parse helper bitcode";
    llvm::errs().flush();
    return ErrorToCode(helper.takeError());
  }
  // The linker reports its errors as diagnostics, which by default end the process; here
  // they are dropped and the failure is the code.
  llvm::LLVMContext& context = module_->getContext();
  std::unique_ptr<llvm::DiagnosticHandler> previous = context.getDiagnosticHandler();
  context.setDiagnosticHandler(SilentDiagnostics());
  const bool failed = llvm::Linker::linkModules(*module_, std::move(*helper));
  context.setDiagnosticHandler(std::move(previous));
  if (failed) return TranslationError::kFailedToLinkHelperFunctions;
  return {};
}

std::string RSBuiltin::MatrixCallKey(const llvm::CallBase& call) {
  // The plain name: the mangled one without "_Z" and its two-digit length, the "K" of the
  // first "PK" removed, cut at the first "P1".
  std::string plain = call.getCalledOperand()->getName().drop_front(4).str();
  if (const size_t constant = plain.find("PK"); constant != std::string::npos)
    plain.erase(constant + 1, 1);
  std::string key = plain.substr(0, plain.find("P1"));
  llvm::raw_string_ostream out(key);
  for (const llvm::Use& argument : call.args()) {
    out << "_";
    llvm::Type* type = argument->getType();
    auto* pointer = llvm::dyn_cast<llvm::PointerType>(type);
    if (pointer == nullptr) {
      type->print(out);
      continue;
    }
    llvm::Type* pointee = pointer->getPointerElementType();
    auto* structure = llvm::dyn_cast<llvm::StructType>(pointee);
    if (structure != nullptr && structure->hasName())
      out << structure->getName().take_front(kMatrixTypeKeyLength);
    else
      pointee->print(out);
    out << "AS" << pointer->getAddressSpace() << "P";
  }
  return out.str();
}

llvm::Function* RSBuiltin::GetRsMatrixFuncWithAS(llvm::User* user) {
  auto* call = llvm::dyn_cast<llvm::CallBase>(user);
  if (call == nullptr) return nullptr;
  const auto it = matrixFuncNames_.find(MatrixCallKey(*call));
  if (it == matrixFuncNames_.end()) return nullptr;
  llvm::Function* helper = module_->getFunction(it->second);
  return helper == nullptr || helper->isDeclaration() ? nullptr : helper;
}

std::error_code RSBuiltin::rsMatrix(llvm::Function* F) {
  if (!isMatrixHelperLinked_) {
    if (std::error_code ec = LinkBitcode(helperModules_.Get(HelperKind::kMatrix, target_.id)))
      return ec;
    matrixFuncNames_.insert(std::begin(kMatrixRows), std::end(kMatrixRows));
    isMatrixHelperLinked_ = true;
  }
  // Every call finds its helper before any call changes.
  llvm::MapVector<llvm::CallBase*, llvm::Function*> plan;
  for (llvm::Use& use : F->uses()) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
    if (call == nullptr || !call->isCallee(&use)) return Refuse(*use.getUser());
    if (matrixFuncNames_.count(MatrixCallKey(*call)) == 0) {
      // No helper for the address spaces of this call (rsMatrixSet outside private memory).
      ShowErrorMsg(*call);
      return TranslationError::kUnsupportedAddressSpaceUsage;
    }
    // A key without a defined helper (a 3x3 matrix times a float4), or a helper of another
    // type than the call.
    llvm::Function* helper = GetRsMatrixFuncWithAS(call);
    if (helper == nullptr || !CallFits(*call, helper->getFunctionType())) return Refuse(*call);
    plan.insert({call, helper});
  }
  for (const auto& [call, helper] : plan) CallHelper(*call, *helper);
  // The clean-up that ends the lowering keeps what a kernel once reached, so F, now
  // without calls, goes here: no declaration of a matrix built-in reaches the output.
  return EraseChecked(*F, TranslationError::kFailedToTransformRSFunction);
}

std::error_code RSBuiltin::rsYuv(llvm::Function* F) {
  if (!isYuvHelperLinked_) {
    if (std::error_code ec = LinkBitcode(helperModules_.Get(HelperKind::kYuv, target_.id)))
      return ec;
    isYuvHelperLinked_ = true;
  }
  // The helper's name is that of an internal function: "_Z18…" becomes "_ZL18…".
  std::string name = F->getName().str();
  name.insert(2, "L");
  llvm::Function* helper = module_->getFunction(name);
  if (helper == nullptr || helper->isDeclaration()) {
    ShowErrorMsg(*F);
    return TranslationError::kFailedToLinkHelperFunctions;
  }
  // The getters take the translator's allocation descriptor. The module declares that very
  // type, so the linker has given it to them; any other type is refused.
  if (F->getName().startswith(kYuvGetterPrefix)) {
    llvm::Type* i32 = builder_.getInt32Ty();
    auto* getterType = llvm::FunctionType::get(builder_.getInt8Ty(),
                                               {AllocationPointerType(), i32, i32}, false);
    if (helper->getFunctionType() != getterType) return Refuse(*helper);
  }
  if (std::error_code ec = CheckCallsFit(*F, helper->getFunctionType())) return ec;
  CopyFunctionAttributes(*F, *helper);
  // Still an internal function, local to the module.
  helper->setDSOLocal(true);
  ReplaceCalls(*F, *helper, /*takeName=*/false);
  return {};
}

}  // namespace ostrel
