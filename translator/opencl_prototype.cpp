// OpenCL kernel prototypes: every kernel, and every function kernels call that reaches
// script globals, becomes a substitute function that receives those globals as leading
// parameters; the reflection info tells the host how to fill them.
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/ScopeExit.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include "analyzer.h"
#include "ir_utils.h"
#include "reflection_info_writer.h"
#include "transformer.h"
#include "translation_error.h"

namespace ostrel {
namespace {

constexpr unsigned kInput = 0x01;
constexpr unsigned kOutput = 0x02;
constexpr unsigned kUserData = 0x04;

// A use of a sampler by `inst` that is no argument of a call.
bool IsSamplerMisuse(const llvm::Instruction& inst, const llvm::GlobalVariable& sampler) {
  const auto* call = llvm::dyn_cast<llvm::CallInst>(&inst);
  return call == nullptr || call->getCalledOperand() == &sampler;
}

// True when an instruction of `function` uses one of `samplers` other than as a call's
// argument.
bool MisusesSampler(const llvm::Function& function,
                    const std::vector<llvm::GlobalVariable*>& samplers) {
  const llvm::SmallPtrSet<const llvm::Value*, 4> set(samplers.begin(), samplers.end());
  for (const llvm::BasicBlock& block : function)
    for (const llvm::Instruction& inst : block)
      for (const llvm::Value* operand : inst.operands())
        if (set.count(operand) &&
            IsSamplerMisuse(inst, *llvm::cast<llvm::GlobalVariable>(operand)))
          return true;
  return false;
}

// The parameters that globals become within a substitute's body.
using GlobalParams = llvm::SmallDenseMap<const llvm::Value*, llvm::Value*, 16>;

// True when LLVM's function copy finds debug scopes in `function`: the copy then gets a
// subprogram and scopes of its own, which a moved body would not.
bool HasDebugScopes(const llvm::Function& function) {
  if (function.getSubprogram() != nullptr) return true;
  llvm::DebugInfoFinder finder;
  for (const llvm::Instruction& inst : llvm::instructions(function)) {
    finder.processInstruction(*function.getParent(), inst);
    if (finder.subprogram_count() != 0) return true;
  }
  return false;
}

// True when moving the body of `function` into its substitute leaves the module as a copy
// of the body would. Not so when the function has a personality or prefix or prologue
// data (constants a copy maps), a block whose address is taken (the address names the
// function), or debug scopes; nor for a kernel still used elsewhere, whose refusal prints
// the original, body and all.
bool BodyCanMove(const llvm::Function& function, bool kernel) {
  if (function.hasPersonalityFn() || function.hasPrefixData() || function.hasPrologueData())
    return false;
  if (kernel && !function.hasZeroLiveUses()) return false;
  for (const llvm::BasicBlock& block : function)
    if (block.hasAddressTaken()) return false;
  return !HasDebugScopes(function);
}

// Gives `substitute` the body of `function`, its arguments becoming the parameters from
// `ownFirst` on and the globals of `globals` their parameters within the body, with the
// result a copy made by llvm::CloneFunctionInto and the original's removal would have:
// - the attributes: the function's own and return ones, its parameters' at their new
//   places, and its calling convention, section, alignment, visibility, GC and metadata;
// - the names: each block's enters the substitute's symbol table before its
//   instructions', in code order, so that a name taken by a parameter is made unique
//   the same way and the table's order, which the bitcode keeps, is the same;
// - the use lists: every operand is set again in code order, which puts the body's uses
//   first in each value's list, last operand first, and leaves the other uses in their
//   order. Later steps walk use lists and take the body's uses from their front.
void MoveBody(llvm::Function& function, llvm::Function& substitute, unsigned ownFirst,
              const GlobalParams& globals) {
  TakeCloneAttributes(substitute, function, [&](unsigned argNo) { return ownFirst + argNo; });
  llvm::SmallVector<std::pair<unsigned, llvm::MDNode*>, 4> attachments;
  function.getAllMetadata(attachments);
  for (const auto& [kind, node] : attachments) substitute.addMetadata(kind, *node);

  // A block's instructions wait in a block of no function (so in no symbol table) while
  // the block moves.
  llvm::BasicBlock* waiting = llvm::BasicBlock::Create(function.getContext());
  while (!function.empty()) {
    llvm::BasicBlock& block = function.front();
    waiting->getInstList().splice(waiting->end(), block.getInstList());
    substitute.getBasicBlockList().splice(substitute.end(), function.getBasicBlockList(),
                                          block.getIterator());
    block.getInstList().splice(block.end(), waiting->getInstList());
  }
  delete waiting;

  // Metadata that wraps an argument follows it too.
  for (llvm::Argument& arg : function.args())
    arg.replaceAllUsesWith(substitute.getArg(ownFirst + arg.getArgNo()));
  for (llvm::BasicBlock& block : substitute) {
    for (llvm::Instruction& inst : block) {
      for (llvm::Use& operand : inst.operands()) {
        llvm::Value* value = operand.get();
        if (llvm::isa<llvm::GlobalVariable>(value))
          if (auto it = globals.find(value); it != globals.end()) value = it->second;
        operand.set(value);
      }
    }
  }
}

}  // namespace

std::error_code Transformer::ReflectGlobalContext() {
  const llvm::DataLayout& layout = module_.getDataLayout();
  const llvm::StructLayout* context =
      layout.getStructLayout(globalAssistant_.globalContextType());
  reflectionWriter_.SetGlobalContextSize(static_cast<uint32_t>(context->getSizeInBytes()));
  const std::vector<llvm::GlobalVariable*>& members = globalAssistant_.members();
  for (unsigned i = 0; i < members.size(); ++i) {
    // The size of the value, not of its slot: a float3 is 12 bytes in a 16-byte slot.
    reflectionWriter_.AddGlobalContextField(
        members[i]->getName().str(), static_cast<unsigned>(context->getElementOffset(i)),
        static_cast<unsigned>(layout.getTypeSizeInBits(members[i]->getValueType()) / 8));
  }
  return {};
}

std::error_code Transformer::CreateOpenCLPrototype() {
  const llvm::SmallPtrSet<llvm::Function*, 8> kernels(kernels_.begin(), kernels_.end());
  std::vector<llvm::Function*> nonKernels;
  globalsReached_.clear();
  for (llvm::Function& function : module_) {
    std::vector<llvm::GlobalVariable*>& reached = globalsReached_[&function];
    for (llvm::GlobalVariable& global : module_.globals())
      if (globalAssistant_.NonConstantGlobalVariableUsedInFunc(&function, &global))
        reached.push_back(&global);
    if (kernels.count(&function) || reached.empty()) continue;
    if (function.getLinkage() == llvm::GlobalValue::ExternalLinkage) {
      ShowErrorMsg(function);
      return TranslationError::kFailedToTransformRSFunction;
    }
    nonKernels.push_back(&function);
  }
  if (std::error_code ec = CreateOpenCLKernelPrototype()) return ec;
  return CreateOpenCLNonKernelPrototype(nonKernels);
}

std::error_code Transformer::CreateOpenCLKernelPrototype() {
  // Erasing from the map vector is linear: the entries of the kernels done go in one sweep.
  llvm::SmallPtrSet<llvm::Function*, 16> done;
  auto sweep = llvm::make_scope_exit([&] {
    globalsReached_.remove_if([&](const auto& entry) { return done.count(entry.first) != 0; });
  });
  for (size_t slot = 0; slot < kernels_.size(); ++slot) {
    llvm::Function* kernel = kernels_[slot];
    if (kernel == nullptr) {
      if (std::error_code ec =
              reflectionWriter_.AddKernel("", {}, {}, {}, {}, {}, {}, 0, 0, false, false))
        return ec;
      continue;
    }
    const unsigned signature = signatures_[slot];
    GlobalClasses classes;
    globalAssistant_.ClassifyGlobalVariables(globalsReached_.lookup(kernel), classes);
    if (std::error_code ec = reflectionWriter_.AddKernel(
            kernel->getName().str(), {}, GetGlobalVariableNames(classes[kPointerGlobal]),
            GetGlobalVariableNames(classes[kAllocationGlobal]),
            GetGlobalVariableNames(classes[kImage1DGlobal]),
            GetGlobalVariableNames(classes[kImage2DGlobal]),
            GetGlobalVariableNames(classes[kSamplerGlobal]), (signature & kInput) != 0,
            (signature & kOutput) != 0, !classes[kContextMember].empty(),
            (signature & kUserData) != 0))
      return ec;
    llvm::Function* substitute = CreateSubstituteFunc(kernel, classes, /*kernel=*/true);
    if (substitute == nullptr) return TranslationError::kFailedToTransformRSFunction;
    if (!kernel->getReturnType()->isVoidTy())
      allocationTransformer_.StoreRSKernelReturnValue(substitute, kernel->getReturnType());
    done.insert(kernel);
    if (std::error_code ec =
            EraseChecked(*kernel, TranslationError::kFailedToTransformRSFunction))
      return ec;
    kernels_[slot] = substitute;
  }
  return {};
}

std::error_code Transformer::CreateOpenCLNonKernelPrototype(
    const std::vector<llvm::Function*>& functions) {
  llvm::SmallPtrSet<llvm::Function*, 16> done;
  auto sweep = llvm::make_scope_exit([&] {
    globalsReached_.remove_if([&](const auto& entry) { return done.count(entry.first) != 0; });
  });
  for (llvm::Function* function : functions) {
    const llvm::CallInst* last = nullptr;
    for (llvm::Use& use : function->uses()) {
      auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
      if (call == nullptr || !call->isCallee(&use)) {
        ShowErrorMsg(*use.getUser());
        return TranslationError::kFailedToTransformRSFunction;
      }
      last = call;
    }
    // The builder keeps the location of the call it rebuilds last, and code made later at
    // the end of a new block takes it. When the last use is a call in the function's own
    // body, a copied body leaves that call (in the original) last; a moved body puts it
    // first, so its location is given back to the builder afterwards.
    const bool lastIsOwn = last != nullptr && last->getFunction() == function;
    const llvm::DebugLoc lastLocation = lastIsOwn ? last->getDebugLoc() : llvm::DebugLoc();
    GlobalClasses classes;
    globalAssistant_.ClassifyGlobalVariables(globalsReached_.lookup(function), classes);
    llvm::Function* substitute = CreateSubstituteFunc(function, classes, /*kernel=*/false);
    if (substitute == nullptr) return TranslationError::kFailedToTransformRSFunction;
    // The calls, those of a recursive substitute's own body included.
    llvm::SmallVector<llvm::CallInst*, 8> calls;
    for (llvm::User* user : function->users()) calls.push_back(llvm::cast<llvm::CallInst>(user));
    // The callers pass the globals themselves; they become the callers' parameters of the
    // same names when the globals are replaced.
    for (llvm::CallInst* call : calls) {
      builder_.SetInsertPoint(call);
      llvm::SmallVector<llvm::Value*, 16> args;
      if (!classes[kContextMember].empty()) args.push_back(globalAssistant_.globalContext());
      for (unsigned c = kPointerGlobal; c < kGlobalClasses; ++c)
        args.append(classes[c].begin(), classes[c].end());
      args.append(call->arg_begin(), call->arg_end());
      llvm::CallInst* rebuilt = builder_.CreateCall(substitute, args);
      rebuilt->setCallingConv(call->getCallingConv());
      call->replaceAllUsesWith(rebuilt);
      call->eraseFromParent();
    }
    if (lastIsOwn) builder_.SetCurrentDebugLocation(lastLocation);
    done.insert(function);
    if (std::error_code ec =
            EraseChecked(*function, TranslationError::kFailedToTransformRSFunction))
      return ec;
  }
  return {};
}

llvm::Function* Transformer::CreateSubstituteFunc(llvm::Function* function,
                                                  const GlobalClasses& classes) {
  return CreateSubstituteFunc(function, classes, llvm::is_contained(kernels_, function));
}

llvm::Function* Transformer::CreateSubstituteFunc(llvm::Function* function,
                                                  const GlobalClasses& classes, bool kernel) {
  const bool storesResult = kernel && !function->getReturnType()->isVoidTy();
  llvm::SmallVector<llvm::Type*, 16> params;
  if (!classes[kContextMember].empty())
    params.push_back(llvm::PointerType::get(globalAssistant_.globalContextType(), 2));
  for (unsigned c = kPointerGlobal; c <= kImage2DGlobal; ++c)
    for (llvm::GlobalVariable* global : classes[c])
      params.push_back(llvm::PointerType::get(global->getValueType(), 1));
  for (size_t i = 0; i < classes[kSamplerGlobal].size(); ++i)
    params.push_back(samplerTransformer_.GetCLSamplerType());
  const unsigned ownFirst = params.size();
  params.append(function->getFunctionType()->param_begin(),
                function->getFunctionType()->param_end());
  if (storesResult)
    params.push_back(llvm::PointerType::get(allocationTransformer_.GetRSAllocationType(), 1));
  auto* type = llvm::FunctionType::get(
      storesResult ? builder_.getVoidTy() : function->getReturnType(), params,
      function->isVarArg());
  llvm::Function* substitute = llvm::Function::Create(type, function->getLinkage(),
                                                      function->getAddressSpace(), "");
  module_.getFunctionList().insert(function->getIterator(), substitute);
  if (function->isDeclaration()) {
    substitute->takeName(function);
    return substitute;
  }

  // Globals that become parameters stop being constants' operands first: a constant
  // expression over a parameter cannot be, and its offsets must survive.
  llvm::SmallPtrSet<llvm::GlobalVariable*, 16> mapped;
  for (unsigned c = kContextMember; c < kGlobalClasses; ++c)
    if (c != kPointerGlobal) mapped.insert(classes[c].begin(), classes[c].end());
  ExpandConstantExprs(*function, mapped);
  // A sampler becomes an integer value: only calls may take it, as an argument. The
  // function's own instructions are searched; the samplers' use lists, which span every
  // function, only when there is an offence to report in their order.
  if (!classes[kSamplerGlobal].empty() && MisusesSampler(*function, classes[kSamplerGlobal])) {
    for (llvm::GlobalVariable* sampler : classes[kSamplerGlobal]) {
      for (llvm::User* user : sampler->users()) {
        auto* inst = llvm::dyn_cast<llvm::Instruction>(user);
        if (inst == nullptr || inst->getFunction() != function) continue;
        if (IsSamplerMisuse(*inst, *sampler)) {
          ShowErrorMsg(*inst);
          return nullptr;
        }
      }
    }
  }

  unsigned next = 0;
  if (!classes[kContextMember].empty())
    substitute->getArg(next++)->setName(globalAssistant_.globalContext()->getName());
  std::vector<llvm::Argument*> pointerParams;
  llvm::SetVector<llvm::Value*> allocationParams;
  GlobalParams globalParams;
  for (unsigned c = kPointerGlobal; c < kGlobalClasses; ++c) {
    for (llvm::GlobalVariable* global : classes[c]) {
      llvm::Argument* param = substitute->getArg(next++);
      param->setName(global->getName());
      if (c == kPointerGlobal) {
        pointerParams.push_back(param);
        continue;
      }
      globalParams[global] = param;
      if (c == kAllocationGlobal) allocationParams.insert(param);
    }
  }
  for (llvm::Argument& arg : function->args())
    substitute->getArg(ownFirst + arg.getArgNo())->setName(arg.getName());
  if (BodyCanMove(*function, kernel)) {
    MoveBody(*function, *substitute, ownFirst, globalParams);
  } else {
    llvm::ValueToValueMapTy map;
    for (const auto& [global, param] : globalParams) map[global] = param;
    for (llvm::Argument& arg : function->args())
      map[&arg] = substitute->getArg(ownFirst + arg.getArgNo());
    llvm::SmallVector<llvm::ReturnInst*, 4> returns;
    llvm::CloneFunctionInto(substitute, function, map,
                            llvm::CloneFunctionChangeType::GlobalChanges, returns);
  }
  // The substitute has the function's attributes; a kernel that stores its result returns
  // nothing, and nothing carries no return attribute.
  if (storesResult)
    substitute->setAttributes(substitute->getAttributes().removeAttributesAtIndex(
        substitute->getContext(), llvm::AttributeList::ReturnIndex));

  std::error_code ec;
  if (!classes[kContextMember].empty()) ec = globalAssistant_.FixGlobalsUsage(substitute);
  if (!ec)
    ec = globalAssistant_.FixPtrGlobalsUsage(substitute, classes[kPointerGlobal], pointerParams);
  if (!ec)
    ec = allocationTransformer_.FixRSAllocationConstantExprUsage(substitute, allocationParams);
  if (ec) return nullptr;
  substitute->takeName(function);
  return substitute;
}

std::vector<llvm::StringRef> Transformer::GetGlobalVariableNames(
    const std::vector<llvm::GlobalVariable*>& globals) {
  std::vector<llvm::StringRef> names;
  for (const llvm::GlobalVariable* global : globals)
    names.push_back(global->getName().split('.').first);
  return names;
}

}  // namespace ostrel
