// helper_fixup: makes a helper bitcode module out of what clang compiled from matrix.cl or
// yuv.cl, at build time.
//
//   helper_fixup matrix|yuv spir|spir64 INPUT.bc OUTPUT.bc
//
// It gives the module the target's triple and data layout exactly (clang's SPIR layout
// string is another), removes lifetime markers (the translator's own removal has run by
// the time helpers are linked), noinline and optnone (which would keep the translator's
// inliner away), clang's target attributes, all metadata and the names of local values,
// renames the anchor kernel to a name no script can use, and promotes the helpers' locals
// to registers. It then checks the result (CheckHelperModule) and fails the build on any
// finding.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/ToolOutputFile.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Pass.h>
#include <llvm/Transforms/Utils.h>

#include "compiler.h"
#include "helpers/helper_modules.h"

namespace {

int Fail(const llvm::Twine& message) {
  llvm::errs() << "helper_fixup: " << message << "\n";
  return 1;
}

void RemoveLifetimeMarkers(llvm::Module& module) {
  std::vector<llvm::Function*> markers;
  for (llvm::Function& function : module)
    if (function.getIntrinsicID() == llvm::Intrinsic::lifetime_start ||
        function.getIntrinsicID() == llvm::Intrinsic::lifetime_end)
      markers.push_back(&function);
  for (llvm::Function* marker : markers) {
    while (!marker->use_empty()) {
      auto* call = llvm::cast<llvm::CallInst>(marker->user_back());
      // The cast of the marked object that only the marker used goes with it.
      auto* object = llvm::dyn_cast<llvm::Instruction>(call->getArgOperand(1));
      call->eraseFromParent();
      if (object != nullptr && object->use_empty()) object->eraseFromParent();
    }
    marker->eraseFromParent();
  }
}

// Attributes and metadata that would travel into every translation: noinline and optnone,
// clang's string attributes (frame pointer, vector width, ...) and kernel argument
// descriptions of the anchor; the named metadata (versions, ident) the translator writes
// itself.
void StripAttributesAndMetadata(llvm::Module& module) {
  for (llvm::Function& function : module) {
    llvm::AttributeMask strip;
    strip.addAttribute(llvm::Attribute::NoInline).addAttribute(llvm::Attribute::OptimizeNone);
    for (const llvm::Attribute& attribute : function.getAttributes().getFnAttrs())
      if (attribute.isStringAttribute()) strip.addAttribute(attribute.getKindAsString());
    function.removeFnAttrs(strip);
    function.clearMetadata();
    for (llvm::BasicBlock& block : function) {
      for (llvm::Instruction& inst : block) {
        inst.dropUnknownNonDebugMetadata();
        if (auto* call = llvm::dyn_cast<llvm::CallBase>(&inst)) call->removeFnAttrs(strip);
      }
    }
  }
  while (!module.named_metadata_empty()) module.eraseNamedMetadata(&*module.named_metadata_begin());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: helper_fixup matrix|yuv spir|spir64 INPUT.bc OUTPUT.bc");
  const bool matrix = std::strcmp(argv[1], "matrix") == 0;
  if (!matrix && std::strcmp(argv[1], "yuv") != 0) return Fail("unknown module kind " + llvm::Twine(argv[1]));
  const bool wide = std::strcmp(argv[2], "spir64") == 0;
  if (!wide && std::strcmp(argv[2], "spir") != 0) return Fail("unknown target " + llvm::Twine(argv[2]));
  const ostrel::HelperKind kind = matrix ? ostrel::HelperKind::kMatrix : ostrel::HelperKind::kYuv;
  const ostrel::TargetID targetID = wide ? ostrel::TargetID::kSpir64 : ostrel::TargetID::kSpir32;
  const ostrel::Target target(targetID);

  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> input = llvm::MemoryBuffer::getFile(argv[3]);
  if (!input) return Fail(llvm::Twine(argv[3]) + ": " + input.getError().message());
  llvm::LLVMContext context;
  // Names of locals, blocks and parameters would be half of the module's bytes.
  context.setDiscardValueNames(true);
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed =
      llvm::parseBitcodeFile((*input)->getMemBufferRef(), context);
  if (!parsed) return Fail(llvm::Twine(argv[3]) + ": " + llvm::toString(parsed.takeError()));
  llvm::Module& module = **parsed;

  // The source's path is the build's, not the module's.
  module.setSourceFileName(matrix ? "matrix.cl" : "yuv.cl");
  module.setModuleIdentifier(module.getSourceFileName());
  module.setTargetTriple(target.triple);
  module.setDataLayout(target.dataLayout);
  RemoveLifetimeMarkers(module);
  StripAttributesAndMetadata(module);
  const char* anchorSource = matrix ? "matrix_anchor" : "yuv_anchor";
  llvm::Function* anchor = module.getFunction(anchorSource);
  if (anchor == nullptr) return Fail(llvm::Twine("no kernel ") + anchorSource);
  anchor->setName(matrix ? ostrel::kMatrixAnchorName : ostrel::kYuvAnchorName);
  {
    llvm::legacy::FunctionPassManager passes(&module);
    passes.add(llvm::createPromoteMemoryToRegisterPass());
    passes.doInitialization();
    for (llvm::Function& function : module) passes.run(function);
    passes.doFinalization();
  }

  std::string problems;
  llvm::raw_string_ostream report(problems);
  if (llvm::verifyModule(module, &report)) return Fail("broken module:\n" + report.str());
  problems = ostrel::CheckHelperModule(module, kind, targetID);
  if (!problems.empty()) return Fail(llvm::Twine(argv[3]) + ":\n" + problems);

  std::error_code ec;
  llvm::ToolOutputFile output(argv[4], ec, llvm::sys::fs::OF_None);
  if (ec) return Fail(llvm::Twine(argv[4]) + ": " + ec.message());
  llvm::WriteBitcodeToFile(module, output.os());
  output.os().close();
  if (output.os().has_error()) {
    output.os().clear_error();
    return Fail(llvm::Twine(argv[4]) + ": write error");
  }
  output.keep();
  return 0;
}
