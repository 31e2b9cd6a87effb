#include "cleaner.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalAlias.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include "analyzer.h"

namespace ostrel {
namespace {

// A use of an unreached function that keeps it alive: one from an instruction of a kept
// function, directly or through constants. Uses from unreached bodies go with them, uses in
// global initialisers become null, and aliases are deleted with the function (they are
// collected into `aliases`). Returns the first such user, or null.
const llvm::User* LiveUser(llvm::Function& function, const Cleaner& cleaner,
                           llvm::SmallVectorImpl<llvm::GlobalAlias*>& aliases) {
  llvm::SmallVector<const llvm::Value*, 8> work{&function};
  llvm::SmallPtrSet<const llvm::Value*, 8> seen{&function};
  while (!work.empty()) {
    const llvm::Value* value = work.pop_back_val();
    for (const llvm::User* user : value->users()) {
      if (const auto* inst = llvm::dyn_cast<llvm::Instruction>(user)) {
        if (cleaner.IsReached(inst->getFunction())) return user;
      } else if (const auto* alias = llvm::dyn_cast<llvm::GlobalAlias>(user)) {
        if (seen.insert(alias).second) {
          aliases.push_back(const_cast<llvm::GlobalAlias*>(alias));
          work.push_back(alias);
        }
      } else if (llvm::isa<llvm::GlobalVariable>(user)) {
        continue;
      } else if (llvm::isa<llvm::Constant>(user) && !llvm::isa<llvm::GlobalValue>(user)) {
        if (seen.insert(user).second) work.push_back(user);
      } else {
        return user;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool Cleaner::IsReached(const llvm::Function* function) const {
  auto it = reached_.find(function);
  return it != reached_.end() && it->second == function;
}

Cleaner::Callees Cleaner::CallGraph() const {
  // Found from each function's uses, not by walking every instruction of the module: a
  // call of a function is a call whose called operand, stripped of pointer casts, is the
  // function, so it is a user of the function or of a value that strips to it (a bit or
  // address-space cast, a GEP of zero indices, the result of a call that returns that
  // argument).
  Callees callees;
  for (llvm::Function& function : module_) {
    llvm::SmallVector<const llvm::Value*, 8> work{&function};
    llvm::SmallPtrSet<const llvm::Value*, 8> seen{&function};
    while (!work.empty()) {
      const llvm::Value* value = work.pop_back_val();
      for (const llvm::Use& use : value->uses()) {
        const llvm::User* user = use.getUser();
        bool strips = false;
        if (const auto* call = llvm::dyn_cast<llvm::CallBase>(user)) {
          if (!call->isCallee(&use)) {
            strips = call->getReturnedArgOperand() == value;
          } else if (llvm::isa<llvm::CallInst>(call) && call->getParent() != nullptr &&
                     call->getFunction() != nullptr &&
                     (value == &function ||
                      call->getCalledOperand()->stripPointerCasts() == &function)) {
            callees[call->getFunction()].push_back(&function);
          }
        } else if (const auto* gep = llvm::dyn_cast<llvm::GEPOperator>(user)) {
          strips = gep->getPointerOperand() == value && gep->hasAllZeroIndices();
        } else {
          const unsigned opcode = llvm::Operator::getOpcode(user);
          strips = opcode == llvm::Instruction::BitCast ||
                   opcode == llvm::Instruction::AddrSpaceCast;
        }
        if (strips && seen.insert(user).second) work.push_back(user);
      }
    }
  }
  return callees;
}

void Cleaner::ReachedByKernel(llvm::Function* function) {
  llvm::SmallPtrSet<llvm::Function*, 32> walked;
  Reach(function, CallGraph(), walked);
}

void Cleaner::Reach(llvm::Function* function, const Callees& callees,
                    llvm::SmallPtrSetImpl<llvm::Function*>& walked) {
  if (function == nullptr || !walked.insert(function).second) return;
  // Each function is walked once per traversal, so call cycles end.
  llvm::SmallVector<llvm::Function*, 32> work{function};
  while (!work.empty()) {
    llvm::Function* current = work.pop_back_val();
    reached_[current] = current;
    auto it = callees.find(current);
    if (it == callees.end()) continue;
    for (llvm::Function* callee : it->second)
      if (walked.insert(callee).second) work.push_back(callee);
  }
}

bool Cleaner::CleanUnusedFuncs() {
  // One traversal from all kernels: what one kernel reaches is not walked again for the
  // next.
  const Callees callees = CallGraph();
  llvm::SmallPtrSet<llvm::Function*, 32> walked;
  for (llvm::Function* kernel : kernels_) Reach(kernel, callees, walked);

  llvm::SmallVector<llvm::Function*, 32> unreached;
  for (llvm::Function& function : module_)
    if (!IsReached(&function)) unreached.push_back(&function);
  if (unreached.empty()) return true;

  // Everything is checked before anything changes.
  llvm::SmallVector<llvm::GlobalAlias*, 4> aliases;
  for (llvm::Function* function : unreached) {
    if (const llvm::User* user = LiveUser(*function, *this, aliases)) {
      ShowErrorMsg(*user);
      return false;
    }
  }
  // Unreached functions may call one another: every body goes before any function.
  for (llvm::Function* function : unreached) function->dropAllReferences();
  // An alias of an alias comes after it: the later one goes first.
  for (llvm::GlobalAlias* alias : llvm::reverse(aliases)) {
    alias->replaceAllUsesWith(llvm::Constant::getNullValue(alias->getType()));
    alias->eraseFromParent();
  }
  for (llvm::Function* function : unreached) {
    function->replaceAllUsesWith(llvm::Constant::getNullValue(function->getType()));
    function->eraseFromParent();
  }
  return true;
}

}  // namespace ostrel
