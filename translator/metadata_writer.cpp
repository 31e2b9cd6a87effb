/*
 * Builds the named metadata a SPIR consumer reads. EraseAllNamedMD removes every named node, so it
 * has to run before the Create calls or it erases their output as well. Each kernel's entry is the
 * function followed by six per-parameter tuples, each made by ArgumentTuple from one lambda per
 * parameter. Printed type texts are cached in the writer and shared by every kernel it describes.
 */
#include "metadata_writer.h"

#include <string>

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

namespace ostrel {
namespace {

llvm::Metadata* Int32(llvm::LLVMContext& context, unsigned value) {
  return llvm::ConstantAsMetadata::get(
      llvm::ConstantInt::get(llvm::Type::getInt32Ty(context), value));
}

// The tuple of `name` followed by entry(parameter) for each parameter, in order.
template <typename Entry>
llvm::MDNode* ArgumentTuple(llvm::Function* kernel, const char* name, Entry entry) {
  llvm::LLVMContext& context = kernel->getContext();
  // The description's name is operand 0, so parameter j is operand j+1: a kernel with two
  // parameters gives a three-operand tuple.
  llvm::SmallVector<llvm::Metadata*, 8> operands{llvm::MDString::get(context, name)};
  for (llvm::Argument& arg : kernel->args()) operands.push_back(entry(context, arg));
  return llvm::MDTuple::get(context, operands);
}

}  // namespace

// Details included: a structure passed by value prints its body.
llvm::MDString* MetadataWriter::TypeText(llvm::Type* type) {
  // The reference goes into the map: a first lookup inserts null, which is filled below, so each
  // type is printed once per writer.
  llvm::MDString*& known = typeTexts_[type];
  if (known == nullptr) {
    std::string text;
    llvm::raw_string_ostream os(text);
    type->print(os, /*IsForDebug=*/false, /*NoDetails=*/false);
    known = llvm::MDString::get(type->getContext(), os.str());
  }
  return known;
}

std::error_code MetadataWriter::EraseAllNamedMD() {
  // The early-increment range steps past a node before it is erased, so removing the current node
  // does not break the walk.
  for (llvm::NamedMDNode& node : llvm::make_early_inc_range(module_->named_metadata()))
    module_->eraseNamedMetadata(&node);
  return {};
}

std::error_code MetadataWriter::CreateOpenCLKernelMetadata(
    const std::vector<llvm::Function*>& kernels) {
  // getOrInsert reuses an existing node, so a second call appends another set of tuples to the
  // same node.
  llvm::NamedMDNode* node = module_->getOrInsertNamedMetadata(kOpenCLKernelsMD);
  for (llvm::Function* kernel : kernels) {
    // Empty kernel slots get no tuple, so the node can hold fewer tuples than the vector has
    // slots; the others keep their order.
    if (kernel == nullptr) continue;
    llvm::Metadata* operands[] = {
        llvm::ValueAsMetadata::get(kernel),        GetKernelArgAddressSpaceMetadata(kernel),
        GetKernelArgAccessQualMetadata(kernel),    GetKernelArgTypeMetadata(kernel),
        GetKernelArgBaseTypeMetadata(kernel),      GetKernelArgTypeQualMetadata(kernel),
        GetKernelArgNameMetadata(kernel),
    };
    node->addOperand(llvm::MDTuple::get(module_->getContext(), operands));
  }
  return {};
}

llvm::MDNode* MetadataWriter::GetKernelArgAddressSpaceMetadata(llvm::Function* kernel) {
  return ArgumentTuple(kernel, "kernel_arg_addr_space",
                       [](llvm::LLVMContext& context, const llvm::Argument& arg) {
                         const auto* pointer = llvm::dyn_cast<llvm::PointerType>(arg.getType());
                         // A parameter that is not a pointer reports 0; a pointer in address space
                         // 1 reports i32 1.
                         return Int32(context, pointer ? pointer->getAddressSpace() : 0);
                       });
}

llvm::MDNode* MetadataWriter::GetKernelArgAccessQualMetadata(llvm::Function* kernel) {
  return ArgumentTuple(kernel, "kernel_arg_access_qual",
                       [](llvm::LLVMContext& context, const llvm::Argument&) {
                         return llvm::MDString::get(context, "none");
                       });
}

llvm::MDNode* MetadataWriter::GetKernelArgTypeMetadata(llvm::Function* kernel) {
  return ArgumentTuple(kernel, "kernel_arg_type",
                       [this](llvm::LLVMContext&, const llvm::Argument& arg) {
                         // Type and base type both use the same printed text, so both tuples hold
                         // the same string node for each parameter.
                         return TypeText(arg.getType());
                       });
}

llvm::MDNode* MetadataWriter::GetKernelArgBaseTypeMetadata(llvm::Function* kernel) {
  return ArgumentTuple(kernel, "kernel_arg_base_type",
                       [this](llvm::LLVMContext&, const llvm::Argument& arg) {
                         return TypeText(arg.getType());
                       });
}

llvm::MDNode* MetadataWriter::GetKernelArgTypeQualMetadata(llvm::Function* kernel) {
  return ArgumentTuple(kernel, "kernel_arg_type_qual",
                       [](llvm::LLVMContext& context, const llvm::Argument&) {
                         return llvm::MDString::get(context, "");
                       });
}

llvm::MDNode* MetadataWriter::GetKernelArgNameMetadata(llvm::Function* kernel) {
  return ArgumentTuple(kernel, "kernel_arg_name",
                       [](llvm::LLVMContext& context, const llvm::Argument& arg) {
                         // An unnamed parameter gives an empty string.
                         return llvm::MDString::get(context, arg.getName());
                       });
}

std::error_code MetadataWriter::CreateOpenCLEnableFPContractMetadata() {
  // Only the node's presence counts; getOrInsert keeps a single node, still without operands, when
  // called again.
  module_->getOrInsertNamedMetadata("opencl.enable.FP_CONTRACT");
  return {};
}

std::error_code MetadataWriter::CreateOpenCLAndSPIRVersionMetadata() {
  llvm::LLVMContext& context = module_->getContext();
  // Both nodes share this one tuple; a second call appends another copy of it to each.
  llvm::Metadata* version[] = {Int32(context, 1), Int32(context, 2)};
  llvm::MDNode* tuple = llvm::MDTuple::get(context, version);
  module_->getOrInsertNamedMetadata("opencl.spir.version")->addOperand(tuple);
  module_->getOrInsertNamedMetadata("opencl.ocl.version")->addOperand(tuple);
  return {};
}

}  // namespace ostrel
