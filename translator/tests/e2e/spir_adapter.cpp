// Rewrites an ostrel output file into the form the PoCL runtime takes, for the end-to-end
// tests only: the reflection-info block is kept, the SPIR module after it is adapted and its
// size in the header updated.
//
//   spir_adapter IN OUT
//
// Adaptations:
//   1. The SPIR 1.2 kernel list ("opencl.kernels") becomes kernel_arg_* attachments on the
//      kernels themselves, without the leading name strings; the named node goes.
//   2. Image parameters are described as "image1d_t" / "image2d_t", "read_only".
//   3. SPIR 1.2 names that PoCL's library spells the newer way get a forwarding definition:
//      atomics "PVU3ASn" -> "PU3ASnV"; read_imagef on "11ocl_imageNd" -> "14ocl_imageNd_ro",
//      the image cast and the 32-bit sampler turned into PoCL's sampler pointer.
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include "reflect_reader.h"

namespace {

// Step 1 and 2.
void AttachKernelArguments(llvm::Module& module) {
  // Without the kernel list, steps 1 and 2 leave the module as it is.
  llvm::NamedMDNode* kernels = module.getNamedMetadata("opencl.kernels");
  if (kernels == nullptr) return;
  llvm::LLVMContext& context = module.getContext();
  for (llvm::MDNode* tuple : kernels->operands()) {
    // Operand 0 of each tuple is the kernel function; each later operand is a node whose first
    // operand is the kind string, followed by one value per parameter.
    if (tuple->getNumOperands() == 0) continue;
    auto* function = llvm::mdconst::dyn_extract_or_null<llvm::Function>(tuple->getOperand(0));
    if (function == nullptr) continue;
    // Which parameters are images, and of how many dimensions.
    std::vector<const char*> images(function->arg_size(), nullptr);
    // Only pointers to the named structs opencl.image1d_t or opencl.image2d_t are marked; every
    // other parameter keeps its value unchanged.
    for (llvm::Argument& arg : function->args()) {
      auto* pointer = llvm::dyn_cast<llvm::PointerType>(arg.getType());
      auto* pointee = pointer == nullptr
                          ? nullptr
                          : llvm::dyn_cast<llvm::StructType>(pointer->getPointerElementType());
      if (pointee == nullptr || !pointee->hasName()) continue;
      if (pointee->getName() == "opencl.image1d_t") images[arg.getArgNo()] = "image1d_t";
      if (pointee->getName() == "opencl.image2d_t") images[arg.getArgNo()] = "image2d_t";
    }
    for (unsigned i = 1; i < tuple->getNumOperands(); ++i) {
      auto* node = llvm::dyn_cast<llvm::MDNode>(tuple->getOperand(i));
      if (node == nullptr || node->getNumOperands() == 0) continue;
      auto* kind = llvm::dyn_cast<llvm::MDString>(node->getOperand(0));
      if (kind == nullptr) continue;
      const llvm::StringRef name = kind->getString();
      std::vector<llvm::Metadata*> values;
      for (unsigned j = 1; j < node->getNumOperands(); ++j) {
        llvm::Metadata* value = node->getOperand(j);
        // Value j belongs to parameter j-1 because operand 0 is the kind string; values beyond the
        // parameter count are copied unchanged.
        const char* image = j - 1 < images.size() ? images[j - 1] : nullptr;
        if (image != nullptr) {
          if (name == "kernel_arg_type" || name == "kernel_arg_base_type")
            value = llvm::MDString::get(context, image);
          else if (name == "kernel_arg_access_qual")
            value = llvm::MDString::get(context, "read_only");
        }
        values.push_back(value);
      }
      // The kind string becomes the attachment's name, so a later node of the same kind replaces
      // an earlier one.
      function->setMetadata(name, llvm::MDNode::get(context, values));
    }
  }
  // Removed only after the loop, since the loop iterates over its operands.
  kernels->eraseFromParent();
}

// Gives `function`, a declaration, a body that calls `target` with its arguments, each
// first converted by `convert`.
template <typename Convert>
void Forward(llvm::Function& function, llvm::FunctionType* targetType, const std::string& target,
             Convert convert) {
  llvm::Module& module = *function.getParent();
  llvm::FunctionCallee callee = module.getOrInsertFunction(target, targetType);
  // Now that it has a body, internal linkage keeps the shim local to the module.
  function.setLinkage(llvm::GlobalValue::InternalLinkage);
  llvm::IRBuilder<> builder(llvm::BasicBlock::Create(module.getContext(), "", &function));
  std::vector<llvm::Value*> args;
  for (llvm::Argument& arg : function.args())
    args.push_back(convert(builder, arg, targetType->getParamType(arg.getArgNo())));
  llvm::CallInst* call = builder.CreateCall(callee, args);
  // The call and the target declaration take the shim's calling convention, so that the caller and
  // the callee agree.
  call->setCallingConv(function.getCallingConv());
  if (auto* declared = llvm::dyn_cast<llvm::Function>(callee.getCallee()))
    declared->setCallingConv(function.getCallingConv());
  // Returns the target's result unchanged, or nothing for a void function.
  if (function.getReturnType()->isVoidTy())
    builder.CreateRetVoid();
  else
    builder.CreateRet(call);
}

// Step 3.
void AddForwardingShim(llvm::Module& module) {
  // For example, "_Z10atomic_addPVU3AS1ii" gives "10", "add", "1" and "ii", so the target is
  // "_Z10atomic_addPU3AS1Vii"; the length prefix still fits because the name part is unchanged.
  static const std::regex kAtomic("_Z([0-9]+)atomic_([a-z]+)PVU3AS([0-9])(.*)");
  // For example, "_Z11read_imagef11ocl_image2d11ocl_samplerDv2_f" gives dimension "2" and the rest
  // "Dv2_f", so the target is "_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f".
  static const std::regex kReadImage("_Z11read_imagef11ocl_image([12])d11ocl_sampler(.*)");
  llvm::LLVMContext& context = module.getContext();
  std::vector<llvm::Function*> declarations;
  for (llvm::Function& function : module)
    if (function.isDeclaration() && !function.isIntrinsic()) declarations.push_back(&function);
  for (llvm::Function* function : declarations) {
    const std::string name = function->getName().str();
    std::smatch m;
    if (std::regex_match(name, m, kAtomic)) {
      const std::string target =
          "_Z" + m[1].str() + "atomic_" + m[2].str() + "PU3AS" + m[3].str() + "V" + m[4].str();
      // The atomic target has the same type as the shim, so each argument passes through as it is.
      Forward(*function, function->getFunctionType(), target,
              [](llvm::IRBuilder<>&, llvm::Argument& arg, llvm::Type*) -> llvm::Value* {
                return &arg;
              });
    } else if (std::regex_match(name, m, kReadImage)) {
      const std::string dims = m[1].str();
      const std::string image = "opencl.image" + dims + "d_ro_t";
      // Reuses the named struct when the module's context already has one; otherwise it creates an
      // opaque struct with that name.
      llvm::StructType* imageType = llvm::StructType::getTypeByName(context, image);
      if (imageType == nullptr) imageType = llvm::StructType::create(context, image);
      llvm::StructType* samplerType = llvm::StructType::getTypeByName(context, "opencl.sampler_t");
      if (samplerType == nullptr) samplerType = llvm::StructType::create(context, "opencl.sampler_t");
      llvm::FunctionType* type = function->getFunctionType();
      // The target takes the image as a pointer in address space 1 and the sampler as a pointer in
      // address space 2, and keeps the original third parameter and return type.
      auto* targetType = llvm::FunctionType::get(
          type->getReturnType(),
          {llvm::PointerType::get(imageType, 1), llvm::PointerType::get(samplerType, 2),
           type->getParamType(2)},
          false);
      const std::string target =
          "_Z11read_imagef14ocl_image" + dims + "d_ro11ocl_sampler" + m[2].str();
      // An argument of the target's type passes unchanged, an integer (the 32-bit sampler) becomes
      // a pointer, and any other pointer is cast to the new type.
      Forward(*function, targetType, target,
              [](llvm::IRBuilder<>& builder, llvm::Argument& arg, llvm::Type* to) -> llvm::Value* {
                if (arg.getType() == to) return &arg;
                if (arg.getType()->isIntegerTy()) return builder.CreateIntToPtr(&arg, to);
                return builder.CreatePointerCast(&arg, to);
              });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 marks a usage error; a failure to read, parse, verify or write gives 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: spir_adapter IN OUT\n");
    return 2;
  }
  std::string file, error;
  ostrel::e2e::Reflection reflection;
  if (!ostrel::e2e::ReadFile(argv[1], file) ||
      !ostrel::e2e::ReadReflection(file, reflection, error)) {
    std::fprintf(stderr, "spir_adapter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  llvm::LLVMContext context;
  llvm::Expected<std::unique_ptr<llvm::Module>> module = llvm::parseBitcodeFile(
      llvm::MemoryBufferRef(llvm::StringRef(file).substr(reflection.bitcodeOffset,
                                                         reflection.bitcodeSize),
                            argv[1]),
      context);
  if (!module) {
    std::fprintf(stderr, "spir_adapter: %s\n", llvm::toString(module.takeError()).c_str());
    return 1;
  }
  // Both adaptations run before verification, so a module broken by either one is caught before
  // anything is written.
  AttachKernelArguments(**module);
  AddForwardingShim(**module);
  std::string report;
  llvm::raw_string_ostream reportStream(report);
  // verifyModule returns true when the module is broken, with the details written to the report.
  if (llvm::verifyModule(**module, &reportStream)) {
    std::fprintf(stderr, "spir_adapter: adapted module is broken: %s\n", reportStream.str().c_str());
    return 1;
  }

  std::string bitcode;
  llvm::raw_string_ostream bitcodeStream(bitcode);
  llvm::WriteBitcodeToFile(**module, bitcodeStream);
  bitcodeStream.flush();
  // Everything before the bitcode is kept byte for byte; anything after the old bitcode's end is
  // dropped.
  std::string out = file.substr(0, reflection.bitcodeOffset);
  const uint32_t size = static_cast<uint32_t>(bitcode.size());
  // Stores the new size little-endian at offset 12, the field read as bitcodeSize; for example,
  // 0x1234 gives the bytes 34 12 00 00, and the offset stays the same.
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<char>(size >> (8 * i));
  out += bitcode;
  std::ofstream output(argv[2], std::ios::binary);
  output.write(out.data(), static_cast<std::streamsize>(out.size()));
  output.close();
  // Checked after close so that a failure to flush the data is also reported.
  if (!output) {
    std::fprintf(stderr, "spir_adapter: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
