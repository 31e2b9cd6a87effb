#include "ir_checks.h"

#include <string>

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

namespace ostrel {
namespace {

// True when `pointer` has a typed pointer type (or a vector of them) to `pointee`.
bool PointsTo(const llvm::Value* pointer, const llvm::Type* pointee) {
  const auto* type = llvm::dyn_cast<llvm::PointerType>(pointer->getType()->getScalarType());
  return type != nullptr && (type->isOpaque() || type->getPointerElementType() == pointee);
}

llvm::Type* ElementType(const llvm::ConstantAggregate& aggregate, unsigned i) {
  llvm::Type* type = aggregate.getType();
  if (auto* structType = llvm::dyn_cast<llvm::StructType>(type))
    return structType->getElementType(i);
  if (auto* arrayType = llvm::dyn_cast<llvm::ArrayType>(type))
    return arrayType->getElementType();
  return llvm::cast<llvm::VectorType>(type)->getElementType();
}

class TypedPointerChecker {
 public:
  explicit TypedPointerChecker(llvm::raw_ostream& os) : os_(os) {}

  // Reports the first offence; false when there is none.
  bool Check(const llvm::Module& module) {
    for (const llvm::GlobalVariable& global : module.globals())
      if (global.hasInitializer() && CheckConstant(global.getInitializer())) return true;
    for (const llvm::Function& function : module) {
      for (const llvm::BasicBlock& block : function) {
        for (const llvm::Instruction& inst : block) {
          if (CheckInstruction(inst)) return true;
          for (const llvm::Value* operand : inst.operands())
            if (const auto* constant = llvm::dyn_cast<llvm::Constant>(operand))
              if (CheckConstant(constant)) return true;
        }
      }
    }
    return false;
  }

 private:
  // In the verifier's form: an instruction as its line, anything else as an operand.
  bool Report(const char* what, const llvm::Value& value) {
    os_ << what << "\n";
    if (llvm::isa<llvm::Instruction>(value))
      value.print(os_);
    else
      value.printAsOperand(os_, /*PrintType=*/true);
    os_ << "\n";
    return true;
  }

  bool CheckInstruction(const llvm::Instruction& inst) {
    if (const auto* load = llvm::dyn_cast<llvm::LoadInst>(&inst)) {
      if (!PointsTo(load->getPointerOperand(), load->getType()))
        return Report("Loaded type does not match the pointee type of the address!", inst);
    } else if (const auto* gep = llvm::dyn_cast<llvm::GetElementPtrInst>(&inst)) {
      if (!PointsTo(gep->getPointerOperand(), gep->getSourceElementType()))
        return Report("GEP source type does not match the pointee type of the address!", inst);
    }
    return false;
  }

  // Walks a constant and the constants it is made of, each once.
  bool CheckConstant(const llvm::Constant* root) {
    llvm::SmallVector<const llvm::Constant*, 16> work{root};
    while (!work.empty()) {
      const llvm::Constant* constant = work.pop_back_val();
      // Globals are walked through their own initialisers, not through their uses.
      // A block address names a function and one of its blocks, which is no constant.
      // Plain data (numbers, null, undefined, zero) has no operands: nothing to check, and
      // no need to remember it.
      if (llvm::isa<llvm::GlobalValue>(constant) || llvm::isa<llvm::BlockAddress>(constant) ||
          llvm::isa<llvm::ConstantData>(constant) || !seen_.insert(constant).second)
        continue;
      if (const auto* gep = llvm::dyn_cast<llvm::GEPOperator>(constant)) {
        if (!PointsTo(gep->getPointerOperand(), gep->getSourceElementType()))
          return Report("GEP source type does not match the pointee type of the address!",
                        *constant);
      }
      const auto* aggregate = llvm::dyn_cast<llvm::ConstantAggregate>(constant);
      for (unsigned i = 0; i < constant->getNumOperands(); ++i) {
        const auto* inner = llvm::dyn_cast<llvm::Constant>(constant->getOperand(i));
        if (inner == nullptr)
          return Report("Constant expression with an operand that is not a constant!",
                        *constant);
        if (aggregate != nullptr && inner->getType() != ElementType(*aggregate, i))
          return Report("Constant aggregate element does not have the element type!",
                        *constant);
        work.push_back(inner);
      }
    }
    return false;
  }

  llvm::raw_ostream& os_;
  llvm::SmallPtrSet<const llvm::Constant*, 32> seen_;
};

}  // namespace

bool HasTypedPointerMismatch(const llvm::Module& module, llvm::raw_ostream& report) {
  return TypedPointerChecker(report).Check(module);
}

std::error_code CheckTypedPointers(const llvm::Module& module, TranslationError code) {
  std::string report;
  llvm::raw_string_ostream os(report);
  if (!HasTypedPointerMismatch(module, os)) return {};
  os.flush();
  llvm::errs() << "FATAL ERROR: " << llvm::StringRef(report).rtrim() << "\n";
  llvm::errs().flush();
  return code;
}

bool ReportIfBroken(const llvm::Module& module) {
  std::string report;
  llvm::raw_string_ostream os(report);
  if (!llvm::verifyModule(module, &os) && !HasTypedPointerMismatch(module, os)) return false;
  os.flush();
  llvm::errs() << "FATAL ERROR: " << llvm::StringRef(report).rtrim() << "\n";
  llvm::errs().flush();
  return true;
}

}  // namespace ostrel
