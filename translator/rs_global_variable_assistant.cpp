#include "rs_global_variable_assistant.h"

#include <algorithm>

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "analyzer.h"
#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_allocation_transformer.h"
#include "rs_sampler_transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// The address space of the global context parameter.
constexpr unsigned kContextAddressSpace = 2;

// A global of another type, address space or constness in the place of `old`, which goes:
// its name, attributes and uses move over.
llvm::GlobalVariable* ReplaceGlobal(llvm::Module& module, llvm::GlobalVariable& old,
                                    llvm::Type* type, unsigned addressSpace,
                                    llvm::Constant* initializer) {
  auto* global = new llvm::GlobalVariable(module, type, old.isConstant(), old.getLinkage(),
                                          /*Initializer=*/nullptr, "", &old,
                                          llvm::GlobalValue::NotThreadLocal, addressSpace);
  ReplaceUsesAcrossTypes(old, *global);
  global->setInitializer(initializer);
  global->copyAttributesFrom(&old);
  global->takeName(&old);
  old.eraseFromParent();
  return global;
}

// The constant operands of a user that refer to something, followed through constants and
// global initialisers: calls `visit` on every global variable met, each once.
template <typename Visit>
void ForEachGlobalIn(const llvm::User* user, llvm::SmallPtrSetImpl<const llvm::Value*>& seen,
                     Visit visit) {
  llvm::SmallVector<const llvm::User*, 16> work{user};
  while (!work.empty()) {
    const llvm::User* current = work.pop_back_val();
    for (const llvm::Value* operand : current->operands()) {
      const auto* constant = llvm::dyn_cast<llvm::Constant>(operand);
      if (constant == nullptr || !seen.insert(constant).second) continue;
      if (const auto* global = llvm::dyn_cast<llvm::GlobalVariable>(constant)) visit(global);
      work.push_back(constant);
    }
  }
}

// True when `value` is a constant expression that refers to `global`, nested ones followed.
bool ConstantExprOver(const llvm::Value* value, const llvm::GlobalVariable* global) {
  const auto* expr = llvm::dyn_cast<llvm::ConstantExpr>(value);
  if (expr == nullptr) return false;
  for (const llvm::Value* operand : expr->operands())
    if (operand == global || ConstantExprOver(operand, global)) return true;
  return false;
}

// True when `inst` is a call that passes `global` only where its callee takes the global in
// the form of a substitute's parameter: named like the global, a pointer in address space 1
// to its value type. Such calls were rebuilt when their callee was substituted; the global
// becomes the caller's parameter of the same name afterwards.
bool PassesToItsParameter(const llvm::Instruction& inst, const llvm::GlobalVariable& global) {
  const auto* call = llvm::dyn_cast<llvm::CallInst>(&inst);
  const llvm::Function* callee = call == nullptr ? nullptr : call->getCalledFunction();
  if (callee == nullptr || callee->getFunctionType() != call->getFunctionType()) return false;
  llvm::Type* parameterType = llvm::PointerType::get(global.getValueType(), 1);
  for (const llvm::Use& operand : call->operands()) {
    if (operand.get() != &global) continue;
    if (!call->isArgOperand(&operand)) return false;
    const llvm::Argument* parameter = callee->getArg(call->getArgOperandNo(&operand));
    if (parameter->getName() != global.getName() || parameter->getType() != parameterType)
      return false;
  }
  return true;
}

}  // namespace

unsigned GlobalVariableComparator::TypeRank(const llvm::Type* type) {
  switch (type->getTypeID()) {
    case llvm::Type::FixedVectorTyID:
    case llvm::Type::ScalableVectorTyID: return 16;
    case llvm::Type::PointerTyID: return 15;
    case llvm::Type::ArrayTyID: return 14;
    case llvm::Type::StructTyID: return 13;
    case llvm::Type::FunctionTyID: return 12;
    case llvm::Type::IntegerTyID: return 11;
    case llvm::Type::PPC_FP128TyID: return 6;
    case llvm::Type::FP128TyID: return 5;
    case llvm::Type::X86_FP80TyID: return 4;
    case llvm::Type::DoubleTyID: return 3;
    case llvm::Type::FloatTyID: return 2;
    case llvm::Type::HalfTyID: return 1;
    default: return 0;
  }
}

bool GlobalVariableComparator::operator()(const llvm::GlobalVariable* a,
                                          const llvm::GlobalVariable* b) const {
  llvm::Type* ta = a->getValueType();
  llvm::Type* tb = b->getValueType();
  const uint64_t alignA = layout_->getPrefTypeAlign(ta).value();
  const uint64_t alignB = layout_->getPrefTypeAlign(tb).value();
  if (alignA != alignB) return alignA > alignB;
  if (TypeRank(ta) != TypeRank(tb)) return TypeRank(ta) > TypeRank(tb);
  const uint64_t sizeA = layout_->getTypeSizeInBits(ta).getFixedSize();
  const uint64_t sizeB = layout_->getTypeSizeInBits(tb).getFixedSize();
  if (sizeA != sizeB) return sizeA > sizeB;
  if (a->hasName() != b->hasName()) return a->hasName();
  return a->getName() < b->getName();
}

RSGlobalVariableAssistant::RSGlobalVariableAssistant(
    IRBuilder& builder, llvm::Module* module, RSAllocationTransformer& allocationTransformer,
    RSSamplerTransformer& samplerTransformer)
    : builder_(builder),
      module_(*module),
      allocationTransformer_(allocationTransformer),
      samplerTransformer_(samplerTransformer),
      // The module's own layout object: it is the SPIR layout by the time members are
      // ordered.
      comparator_(&module->getDataLayout()) {}

void RSGlobalVariableAssistant::ClassifyGlobalVariables() {
  llvm::StructType* allocationType = allocationTransformer_.GetRSAllocationType();
  llvm::StructType* image1D = allocationTransformer_.image1D().GetImageType();
  llvm::StructType* image2D = allocationTransformer_.image2D().GetImageType();
  for (llvm::GlobalVariable& global : llvm::make_early_inc_range(module_.globals()))
    if (global.isConstant())
      ReplaceGlobal(module_, global, global.getValueType(), 2, global.getInitializer());
  RetypeConstantInitializers();
  std::vector<llvm::GlobalVariable*> candidates;
  for (llvm::GlobalVariable& global : llvm::make_early_inc_range(module_.globals())) {
    llvm::Type* type = global.getValueType();
    if (global.isConstant()) continue;
    if (type->isPointerTy()) {
      llvm::GlobalVariable* replacement = ReplaceGlobal(
          module_, global, allocationType, 0, llvm::Constant::getNullValue(allocationType));
      pointeeTypes_[replacement] = type->getPointerElementType();
    } else if (type == allocationType || allocationTransformer_.reshapedGlobals().count(&global)) {
      allocationGlobals_.insert(&global);
    } else if (type == image1D || allocationTransformer_.image1D().IsMirror(&global)) {
      image1DGlobals_.insert(&global);
    } else if (type == image2D || allocationTransformer_.image2D().IsMirror(&global)) {
      image2DGlobals_.insert(&global);
    } else if (samplerTransformer_.reshapedGlobals().count(&global)) {
      samplerGlobals_.insert(&global);
    } else {
      candidates.push_back(&global);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), comparator_);
  llvm::SmallVector<llvm::Type*, 16> elements;
  for (llvm::GlobalVariable* member : candidates) {
    memberSet_.insert(member);
    members_.push_back(member);
    elements.push_back(member->getValueType());
  }
  globalContextType_ =
      llvm::StructType::create(builder_.getContext(), elements, "struct.global_context");
  globalContext_ = new llvm::GlobalVariable(
      module_, globalContextType_, /*isConstant=*/false, llvm::GlobalValue::CommonLinkage,
      /*Initializer=*/nullptr, "gGlobalContext");
  globalContext_->setInitializer(llvm::Constant::getNullValue(globalContextType_));
}

void RSGlobalVariableAssistant::RetypeConstantInitializers() {
  // A constant made anew changes the initialisers that refer to it once more: repeat until
  // none changes type (each round makes at least one constant anew, so there are at most
  // as many rounds as constants).
  for (bool again = true; again;) {
    again = false;
    llvm::DenseMap<llvm::Constant*, llvm::Constant*> rebuilt;
    for (llvm::GlobalVariable& global : llvm::make_early_inc_range(module_.globals())) {
      if (!global.isConstant() || !global.hasInitializer()) continue;
      llvm::Constant* initializer = RetypeConstant(global.getInitializer(), rebuilt);
      if (initializer == global.getInitializer()) continue;
      if (initializer->getType() == global.getValueType()) {
        global.setInitializer(initializer);
        continue;
      }
      ReplaceGlobal(module_, global, initializer->getType(), global.getAddressSpace(),
                    initializer);
      again = true;
      break;
    }
  }
}

void RSGlobalVariableAssistant::ClassifyGlobalVariables(
    const std::vector<llvm::GlobalVariable*>& globals, GlobalClasses& classes) const {
  for (llvm::GlobalVariable* global : globals) {
    GlobalClass kind = kPointerGlobal;  // the replacement pointer globals
    if (allocationGlobals_.count(global))
      kind = kAllocationGlobal;
    else if (image1DGlobals_.count(global))
      kind = kImage1DGlobal;
    else if (image2DGlobals_.count(global))
      kind = kImage2DGlobal;
    else if (samplerGlobals_.count(global))
      kind = kSamplerGlobal;
    else if (memberSet_.count(global))
      kind = kContextMember;
    classes[kind].push_back(global);
  }
}

bool RSGlobalVariableAssistant::GlobalVariableUsedInUser(llvm::User* user,
                                                         llvm::GlobalVariable* global) const {
  bool found = false;
  llvm::SmallPtrSet<const llvm::Value*, 16> seen;
  ForEachGlobalIn(user, seen, [&](const llvm::GlobalVariable* g) { found |= g == global; });
  return found;
}

void RSGlobalVariableAssistant::ComputeReachedGlobals() {
  reachedKnown_ = true;
  for (llvm::GlobalVariable& global : module_.globals())
    globalIndex_.try_emplace(&global, globalIndex_.size());
  const unsigned count = globalIndex_.size();
  // What each function's own instructions refer to, and who calls whom.
  llvm::DenseMap<const llvm::Function*, llvm::SetVector<llvm::Function*>> callers;
  for (llvm::Function& function : module_) {
    llvm::BitVector& reached = reached_[&function];
    reached.resize(count);
    llvm::SmallPtrSet<const llvm::Value*, 32> seen;
    for (llvm::BasicBlock& block : function) {
      for (llvm::Instruction& inst : block) {
        ForEachGlobalIn(&inst, seen,
                        [&](const llvm::GlobalVariable* g) { reached.set(globalIndex_[g]); });
        if (auto* call = llvm::dyn_cast<llvm::CallInst>(&inst))
          if (llvm::Function* callee = call->getCalledFunction())
            callers[callee].insert(&function);
      }
    }
  }
  // A caller reaches what its callees reach, until nothing grows: every set only grows,
  // so recursion ends.
  llvm::SetVector<llvm::Function*> work;
  for (llvm::Function& function : module_) work.insert(&function);
  while (!work.empty()) {
    llvm::Function* callee = work.pop_back_val();
    for (llvm::Function* caller : callers[callee]) {
      llvm::BitVector& reached = reached_[caller];
      const llvm::BitVector before = reached;
      reached |= reached_[callee];
      if (reached != before) work.insert(caller);
    }
  }
}

bool RSGlobalVariableAssistant::NonConstantGlobalVariableUsedInFunc(
    llvm::Function* function, llvm::GlobalVariable* global) {
  if (global->isConstant()) return false;
  if (!reachedKnown_) ComputeReachedGlobals();
  auto reached = reached_.find(function);
  auto index = globalIndex_.find(global);
  return reached != reached_.end() && index != globalIndex_.end() &&
         reached->second.test(index->second);
}

std::error_code RSGlobalVariableAssistant::ReplaceRSGlobalVariables() {
  for (llvm::GlobalVariable& global : llvm::make_early_inc_range(module_.globals())) {
    if (global.isConstant()) continue;
    // The parameter of the global's name, per function.
    llvm::DenseMap<llvm::Function*, llvm::Argument*> parameters;
    llvm::SmallVector<llvm::Use*, 16> uses;
    for (llvm::Use& use : global.uses())
      if (llvm::isa<llvm::Instruction>(use.getUser())) uses.push_back(&use);
    for (llvm::Use* use : uses) {
      auto* inst = llvm::cast<llvm::Instruction>(use->getUser());
      llvm::Function* function = inst->getFunction();
      auto [it, inserted] = parameters.try_emplace(function, nullptr);
      if (inserted)
        for (llvm::Argument& arg : function->args())
          if (arg.getName() == global.getName()) it->second = &arg;
      if (it->second == nullptr) {
        ShowErrorMsg(*inst);
        return TranslationError::kFailedToTransformRSFunction;
      }
      use->set(it->second);
    }
    if (std::error_code ec =
            EraseChecked(global, TranslationError::kFailedToTransformRSFunction))
      return ec;
  }
  return {};
}

void RSGlobalVariableAssistant::PrepareMemberAddresses() {
  llvm::IntegerType* int32 = builder_.getInt32Ty();
  llvm::Constant* zero = llvm::ConstantInt::get(int32, 0);
  llvm::Value* placeholder =
      llvm::UndefValue::get(llvm::PointerType::get(globalContextType_, kContextAddressSpace));
  for (unsigned i = 0; i < members_.size(); ++i) {
    memberIndex_.try_emplace(members_[i], i);
    memberPtrs_.insert(members_[i]);
    memberAddresses_.emplace_back(llvm::GetElementPtrInst::CreateInBounds(
        globalContextType_, placeholder, {zero, llvm::ConstantInt::get(int32, i)}));
  }
}

void RSGlobalVariableAssistant::InstructionDeleter::operator()(
    llvm::GetElementPtrInst* inst) const {
  inst->deleteValue();
}

std::error_code RSGlobalVariableAssistant::FixGlobalsUsage(llvm::Function* function) {
  if (memberAddresses_.size() != members_.size()) PrepareMemberAddresses();
  builder_.SetInsertPointAfterAllocaInsts(&function->getEntryBlock());
  llvm::Argument* context = function->getArg(0);
  std::vector<llvm::Value*> addresses(members_.size());
  for (unsigned i = 0; i < members_.size(); ++i) {
    // Every member gets its address, whether the function uses it or not: a copy of the
    // member's detached template (type and indices worked out once) on the substitute's
    // context parameter, which has the template's pointer type.
    llvm::Instruction* address = memberAddresses_[i]->clone();
    address->setOperand(0, context);
    addresses[i] = builder_.Insert(address, members_[i]->getName());
  }
  ReplaceGlobalUses(*function, members_, addresses, memberPtrs_, memberIndex_);
  return {};
}

std::error_code RSGlobalVariableAssistant::FixGlobalConstantExprUsage(
    llvm::Function* function, const llvm::MapVector<llvm::GlobalVariable*, llvm::Value*>& map) {
  std::vector<llvm::GlobalVariable*> globals;
  std::vector<llvm::Value*> values;
  llvm::SmallPtrSet<llvm::GlobalVariable*, 16> set;
  llvm::DenseMap<const llvm::GlobalVariable*, unsigned> index;
  for (const auto& [global, value] : map) {
    index.try_emplace(global, globals.size());
    set.insert(global);
    globals.push_back(global);
    values.push_back(value);
  }
  ReplaceGlobalUses(*function, globals, values, set, index);
  return {};
}

void RSGlobalVariableAssistant::ReplaceGlobalUses(
    llvm::Function& function, const std::vector<llvm::GlobalVariable*>& globals,
    const std::vector<llvm::Value*>& values,
    const llvm::SmallPtrSetImpl<llvm::GlobalVariable*>& set,
    const llvm::DenseMap<const llvm::GlobalVariable*, unsigned>& index) {
  // A global's use list spans every function: its walk ends once the function's own uses,
  // counted in the function, are all replaced. A fresh function's uses come first. Only
  // the globals the function uses are walked, in the order of `globals`.
  llvm::DenseMap<unsigned, size_t> usesLeft;
  // Counts the uses; true when some operand is a constant expression, which may hide uses
  // that are expanded first.
  auto count = [&] {
    bool expressions = false;
    usesLeft.clear();
    for (llvm::BasicBlock& block : function)
      for (llvm::Instruction& inst : block)
        for (llvm::Value* operand : inst.operands()) {
          expressions |= llvm::isa<llvm::ConstantExpr>(operand);
          if (auto* global = llvm::dyn_cast<llvm::GlobalVariable>(operand);
              global != nullptr && set.count(global))
            ++usesLeft[index.lookup(global)];
        }
    return expressions;
  };
  if (count()) {
    ExpandConstantExprs(function, set);
    count();
  }
  std::vector<std::pair<unsigned, size_t>> used(usesLeft.begin(), usesLeft.end());
  llvm::sort(used);
  for (auto [i, left] : used) {
    for (llvm::Use& use : llvm::make_early_inc_range(globals[i]->uses())) {
      if (left == 0) break;
      auto* inst = llvm::dyn_cast<llvm::Instruction>(use.getUser());
      if (inst != nullptr && inst->getFunction() == &function) {
        use.set(values[i]);
        --left;
      }
    }
  }
}

std::error_code RSGlobalVariableAssistant::FixPtrGlobalsUsage(
    llvm::Function* function, const std::vector<llvm::GlobalVariable*>& globals,
    const std::vector<llvm::Argument*>& parameters) {
  llvm::StructType* allocationType = allocationTransformer_.GetRSAllocationType();
  for (size_t i = 0; i < globals.size(); ++i) {
    llvm::GlobalVariable* global = globals[i];
    builder_.SetInsertPointAfterAllocaInsts(&function->getEntryBlock());
    llvm::Value* data = builder_.CreateInBoundsGEP(
        allocationType, parameters[i],
        {builder_.getInt32(0), builder_.getInt32(RSAllocationTransformer::kData)});
    data = builder_.CreatePointerCast(data,
                                      llvm::PointerType::get(pointeeTypes_.lookup(global), 1));
    std::vector<llvm::Instruction*> reads;
    for (llvm::BasicBlock& block : *function) {
      for (llvm::Instruction& inst : block) {
        const bool direct = llvm::is_contained(inst.operands(), global);
        auto* load = llvm::dyn_cast<llvm::LoadInst>(&inst);
        // A direct read, or one through a constant expression over the global, whose
        // result is the pointer.
        const bool read =
            direct ? load != nullptr && load->getPointerOperand() == global
                   : llvm::any_of(inst.operands(), [&](const llvm::Use& operand) {
                       return ConstantExprOver(operand.get(), global);
                     });
        // A call rebuilt for a substitute callee keeps the global for
        // ReplaceRSGlobalVariables.
        if ((!direct && !read) || (direct && PassesToItsParameter(inst, *global))) continue;
        if (!read || !inst.getType()->isPointerTy()) {
          ShowErrorMsg(inst);
          return TranslationError::kFailedToTransformRSFunction;
        }
        reads.push_back(&inst);
      }
    }
    for (llvm::Instruction* read : reads) {
      builder_.SetInsertPoint(read);
      llvm::Value* value = builder_.CreatePointerCast(
          data, llvm::PointerType::get(read->getType()->getPointerElementType(), 1));
      ReplaceUsesAcrossTypes(*read, *value);
      read->eraseFromParent();
    }
  }
  return {};
}

}  // namespace ostrel
