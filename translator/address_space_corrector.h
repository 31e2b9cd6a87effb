// Address spaces flow from their new sources (the global-context parameter and constant
// globals in space 2, allocation data, images and user data in space 1) through the code
// that still has the pointer types of space 0: bit casts, address computations, loads,
// phi nodes, selects, comparisons with null, local pointer variables, memory intrinsics,
// calls into script functions (cloned once per callee and argument types) and their
// returns.
#ifndef OSTREL_ADDRESS_SPACE_CORRECTOR_H
#define OSTREL_ADDRESS_SPACE_CORRECTOR_H

#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/IR/InstVisitor.h>

namespace llvm {
class Function;
class Module;
class Type;
class Value;
}  // namespace llvm

namespace ostrel {

class IRBuilder;

class AddressSpaceCorrector : public llvm::InstVisitor<AddressSpaceCorrector, bool> {
 public:
  AddressSpaceCorrector(IRBuilder& builder, llvm::Module& module);

  // Rebuilds, until nothing changes, every instruction whose pointer types no longer agree
  // with its operands, in every function that is not a built-in. Success; or code 22 with
  // the function printed when a function needs more passes than it has instructions (plus
  // one), or keeps changing after its callees did, or with the first mismatch the bitcode
  // reader would refuse.
  std::error_code FixAddressSpace();

  // The visits of one pass; true when the visit rebuilt something whose type changed, so
  // that another pass is needed.
  bool visitInstruction(llvm::Instruction&) { return false; }
  bool visitReturnInst(llvm::ReturnInst&) { return false; }  // see RetypeReturn
  bool visitLoadInst(llvm::LoadInst& load);
  bool visitStoreInst(llvm::StoreInst& store);
  bool visitGetElementPtrInst(llvm::GetElementPtrInst& gep);
  bool visitBitCastInst(llvm::BitCastInst& cast);
  bool visitPHINode(llvm::PHINode& phi);
  bool visitSelectInst(llvm::SelectInst& select);
  bool visitICmpInst(llvm::ICmpInst& compare);
  bool visitMemIntrinsic(llvm::MemIntrinsic& intrinsic);
  bool visitCallInst(llvm::CallInst& call);

 private:
  // The constants among instruction operands whose operands changed space follow them
  // (RetypeConstant): bit casts between pointers keep their source's space.
  void FixBitCastConstants();
  // Passes over one function until one changes no type.
  std::error_code RunPasses(llvm::Function& function);
  // When every return of `function` returns one type that differs from its return type, the
  // function is made anew with that return type and its callers are revisited.
  void RetypeReturn(llvm::Function& function);
  // `replacement` takes the place and the uses of `old`, which is erased after the pass.
  void Replace(llvm::Instruction& old, llvm::Value* replacement);
  // A clone of `callee` whose parameters have `types`; one per callee and argument types.
  llvm::Function* CloneFor(llvm::Function& callee, const std::vector<llvm::Type*>& types);

  IRBuilder& builder_;
  llvm::Module& module_;
  std::vector<llvm::Instruction*> pendingErase_;
  // A set of functions taken in the order they came, as a set vector is, but whose front
  // is taken and any member removed in constant time: a removed slot stays empty.
  class FunctionQueue {
   public:
    // False when the function is queued already (it keeps its place).
    bool insert(llvm::Function* function);
    // False when the function is not queued.
    bool remove(llvm::Function* function);
    bool empty() const { return slots_.empty(); }
    llvm::Function* take_front();

   private:
    std::vector<llvm::Function*> order_;
    size_t head_ = 0;
    // Where each queued function lies in `order_`.
    llvm::DenseMap<llvm::Function*, size_t> slots_;
  };

  // Functions still to correct, in the order they are taken.
  FunctionQueue worklist_;
  // Clones by (callee, argument types), and the key of each clone.
  using CloneKey = std::pair<llvm::Function*, std::vector<llvm::Type*>>;
  std::map<CloneKey, llvm::Function*> clones_;
  llvm::DenseMap<llvm::Function*, CloneKey> cloneKeys_;
  // How often each function has been taken from the work list.
  llvm::DenseMap<llvm::Function*, unsigned> rounds_;
  // A visit met a shape it cannot rebuild (already printed); ends the correction.
  bool failed_ = false;
};

}  // namespace ostrel

#endif  // OSTREL_ADDRESS_SPACE_CORRECTOR_H
