// Script globals: sorted into their classes, the plain data ones gathered into the global
// context `struct.global_context`, and every use rewritten into a use of the parameters that
// the substitute functions receive.
//
// Classes, in their fixed order: 0 global-context members, 1 pointer globals, 2 allocation
// globals, 3 1D image globals, 4 2D image globals, 5 sampler globals. Constant globals are
// no class: they move to address space 2 and keep their names.
#ifndef OSTREL_RS_GLOBAL_VARIABLE_ASSISTANT_H
#define OSTREL_RS_GLOBAL_VARIABLE_ASSISTANT_H

#include <array>
#include <memory>
#include <system_error>
#include <vector>

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/MapVector.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallPtrSet.h>

namespace llvm {
class Argument;
class DataLayout;
class Function;
class GetElementPtrInst;
class GlobalVariable;
class Module;
class StructType;
class Type;
class User;
class Value;
}  // namespace llvm

namespace ostrel {

class IRBuilder;
class RSAllocationTransformer;
class RSSamplerTransformer;

// Globals by class, index = class number.
enum GlobalClass : unsigned {
  kContextMember = 0,
  kPointerGlobal,
  kAllocationGlobal,
  kImage1DGlobal,
  kImage2DGlobal,
  kSamplerGlobal,
  kGlobalClasses,
};
using GlobalClasses = std::array<std::vector<llvm::GlobalVariable*>, kGlobalClasses>;

// The order of the global context's members: larger preferred alignment first, then by
// type kind (vectors, pointers, arrays, structures, integers, then double, float, half),
// then larger size, then named before unnamed, then by name. Among unnamed globals, which
// the requirement checks refuse, it leaves the order to the caller (a stable sort keeps
// module order).
class GlobalVariableComparator {
 public:
  explicit GlobalVariableComparator(const llvm::DataLayout* layout) : layout_(layout) {}
  bool operator()(const llvm::GlobalVariable* a, const llvm::GlobalVariable* b) const;

  // The kind rank of a type, larger first: the numbering the member order was made for
  // (LLVM's own type identifiers are numbered otherwise).
  static unsigned TypeRank(const llvm::Type* type);

 private:
  const llvm::DataLayout* layout_;
};

class RSGlobalVariableAssistant {
 public:
  RSGlobalVariableAssistant(IRBuilder& builder, llvm::Module* module,
                            RSAllocationTransformer& allocationTransformer,
                            RSSamplerTransformer& samplerTransformer);

  // Moves the constant globals to address space 2, replaces the pointer globals by
  // allocation globals, sorts the rest into their classes and builds the global context
  // and `gGlobalContext` (both even when there is no member).
  void ClassifyGlobalVariables();
  // Sorts `globals` into their classes, keeping their order within each class.
  void ClassifyGlobalVariables(const std::vector<llvm::GlobalVariable*>& globals,
                               GlobalClasses& classes) const;

  // True when `global` is not constant and `function` reaches it: through the operands of
  // its instructions (constants and global initialisers followed) or through the functions
  // it calls. The answers are worked out once for every function of the module, on the
  // first question.
  bool NonConstantGlobalVariableUsedInFunc(llvm::Function* function,
                                           llvm::GlobalVariable* global);
  // True when the user refers to the global through its operands (constants followed).
  bool GlobalVariableUsedInUser(llvm::User* user, llvm::GlobalVariable* global) const;

  // Every instruction use of a non-constant global becomes the parameter of its name in the
  // function that holds it; then the global goes. Code 22, the object printed, when a
  // function has no such parameter or a constant still uses the global.
  std::error_code ReplaceRSGlobalVariables();

  // In a substitute function whose first parameter is the global context: one address per
  // member, named like it, takes the member's place.
  std::error_code FixGlobalsUsage(llvm::Function* function);
  // The constant expressions of `function` over the mapped globals become instructions,
  // nested ones included, and the globals in them the mapped values.
  std::error_code FixGlobalConstantExprUsage(
      llvm::Function* function, const llvm::MapVector<llvm::GlobalVariable*, llvm::Value*>& map);
  // Reads of pointer globals become the data of the allocations passed in their place.
  // Calls that pass such a global to a substitute's parameter of its name stay as they
  // are. Code 22, the instruction printed, for any other use of such a global.
  std::error_code FixPtrGlobalsUsage(llvm::Function* function,
                                     const std::vector<llvm::GlobalVariable*>& globals,
                                     const std::vector<llvm::Argument*>& parameters);

  llvm::GlobalVariable* globalContext() const { return globalContext_; }
  llvm::StructType* globalContextType() const { return globalContextType_; }
  const std::vector<llvm::GlobalVariable*>& members() const { return members_; }

 private:
  // The globals reached by each function, by index in `globalIndex_`.
  void ComputeReachedGlobals();
  // The members' positions, their set and their detached address templates: the address
  // of member i in a context that `undef` stands for.
  void PrepareMemberAddresses();
  // The constant expressions of `function` over `set` become instructions, then every use
  // of globals[i] in the function becomes values[i]; `index` gives each global's i.
  static void ReplaceGlobalUses(llvm::Function& function,
                                const std::vector<llvm::GlobalVariable*>& globals,
                                const std::vector<llvm::Value*>& values,
                                const llvm::SmallPtrSetImpl<llvm::GlobalVariable*>& set,
                                const llvm::DenseMap<const llvm::GlobalVariable*, unsigned>& index);
  // Once the constants are in address space 2, the initialisers that refer to them take
  // the new pointer types; a table of such pointers is made anew with its new type (so that
  // a pointer loaded from it points into constant memory).
  void RetypeConstantInitializers();

  IRBuilder& builder_;
  llvm::Module& module_;
  RSAllocationTransformer& allocationTransformer_;
  RSSamplerTransformer& samplerTransformer_;
  llvm::GlobalVariable* globalContext_ = nullptr;
  llvm::StructType* globalContextType_ = nullptr;
  std::vector<llvm::GlobalVariable*> members_;
  GlobalVariableComparator comparator_;
  llvm::SetVector<llvm::GlobalVariable*> memberSet_;
  llvm::SetVector<llvm::GlobalVariable*> allocationGlobals_, image1DGlobals_, image2DGlobals_,
      samplerGlobals_;
  // Replacement pointer global -> the pointee type of the pointer global it replaced.
  llvm::MapVector<llvm::GlobalVariable*, llvm::Type*> pointeeTypes_;
  // Reachability: the module's globals by index, and per function the globals it reaches.
  llvm::DenseMap<const llvm::GlobalVariable*, unsigned> globalIndex_;
  llvm::DenseMap<const llvm::Function*, llvm::BitVector> reached_;
  bool reachedKnown_ = false;
  // Filled on the first substitute that receives the context (PrepareMemberAddresses).
  struct InstructionDeleter {
    void operator()(llvm::GetElementPtrInst* inst) const;
  };
  llvm::DenseMap<const llvm::GlobalVariable*, unsigned> memberIndex_;
  llvm::SmallPtrSet<llvm::GlobalVariable*, 16> memberPtrs_;
  std::vector<std::unique_ptr<llvm::GetElementPtrInst, InstructionDeleter>> memberAddresses_;
};

}  // namespace ostrel

#endif  // OSTREL_RS_GLOBAL_VARIABLE_ASSISTANT_H
