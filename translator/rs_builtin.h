// Lowering of the RenderScript built-ins a script calls into what a SPIR 1.2 consumer
// understands: an OpenCL built-in under another name, a small function with a body, one
// OpenCL declaration per address space chosen at each call, or a helper function linked
// from bitcode carried in the program.
//
// One RSBuiltin lives for the built-in lowering of one translation. Its handler table maps
// each of the 765 mangled names of the generated conversion rows (RS_CONV in
// tables/rs_builtin_tables.def) to the member that lowers it; ConvertToOpenCLIR dispatches
// one declaration at a time.
#ifndef OSTREL_RS_BUILTIN_H
#define OSTREL_RS_BUILTIN_H

#include <array>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/ValueHandle.h>

#include "compiler.h"
#include "helpers/helper_modules.h"

namespace llvm {
class CallBase;
class FunctionType;
class Module;
class StructType;
class User;
class Type;
class Value;
}  // namespace llvm

namespace ostrel {

class IRBuilder;
class RSAllocationTransformer;
class RSSamplerTransformer;

// Per-address-space tables of the lowering, indexed by SPIR 1.2 address space (0 private,
// 1 global, 2 constant, 3 local). An empty slot: not supported in that space.
using AddressSpaceNames = std::array<std::string, 4>;
using AddressSpaceFunctions = std::array<llvm::Function*, 4>;
// Functions in the order they were added (module order where a member fills it).
using FunctionSet = llvm::SetVector<llvm::Function*>;

class RSBuiltin {
 public:
  using Handler = std::error_code (RSBuiltin::*)(llvm::Function*);
  using HandlerTable = std::map<llvm::StringRef, Handler>;

  // The matrix and YUV built-ins link helper modules taken from `helperModules`: the ones
  // embedded in the program unless a test hands over others.
  RSBuiltin(const Target& target, llvm::Module* module, IRBuilder& builder,
            RSAllocationTransformer& allocationTransformer,
            RSSamplerTransformer& samplerTransformer,
            const HelperModules& helperModules = EmbeddedHelperModules());

  // Lowers one declaration: a name in the pass-through set or without a handler is left
  // as it is (success); otherwise its handler's result.
  std::error_code ConvertToOpenCLIR(llvm::Function* F);

  // Adds, in module order, the untyped element getters and setters, whose lowering comes
  // before the address-space correction.
  void GetAddressSpaceRelatedFunctions(FunctionSet& functions) const;

  // After every other built-in is lowered (rs_builtin_declarations.cpp): each OpenCL
  // declaration is declared again with the parameter types its mangled name spells (the
  // generated RS_OPENCL rows); its calls bit cast an integer container of the same bits,
  // pass the first three lanes of a vector widened to four and load a vector passed by
  // reference. Another declaration whose name speaks of three-element vectors only has
  // its four-lane parameters narrowed to three; a four-lane result of such a name is
  // narrowed too and widened back at each call. An argument that cannot be mapped gives
  // 22 with the call (or, without one, the declaration) printed; nothing has changed then.
  std::error_code DeclareSpelledSignatures();
  // After every built-in is lowered: erases the built-in declarations whose calls were all
  // pointed at per-address-space variants and that nothing uses any more (the cleaner
  // keeps what a kernel reached before the lowering).
  void EraseRedirectedBuiltins();

  const HandlerTable& handlers() const { return handlers_; }

  // Shared helpers of the handlers.

  // Points every call of F at the variant for the address space of its pointer argument
  // number `argument`. A call into an empty slot (or a space above 3) is printed with
  // "FATAL ERROR: " and gives code 2; anything but a direct call of F with that argument
  // gives 22. On failure no call has been changed.
  std::error_code ReplaceFuncUsage(llvm::Function* F, unsigned argument,
                                   const AddressSpaceFunctions& variants);

  // The linear element index of a 1D, 2D or 3D access into `allocation` with the
  // coordinates that start at `x`, in the target's size type (the 32-bit coordinates and
  // descriptor fields are zero-extended on spir64). Emitted at the builder's position.
  llvm::Value* CalculateGetSetElementIndex(unsigned coordinates, llvm::Value* allocation,
                                           llvm::Function::arg_iterator x);

  // Replaces F by a function that returns descriptor element `element` of the allocation
  // it is given.
  std::error_code rsGetDim(llvm::Function* F, unsigned element);

  // Declarations that differ from F in the address space of their last (pointer)
  // parameter, for the spaces 0, 1 and 3 under the given names; slot 2 stays empty.
  // Fails with 22 (the declaration printed) when F's last parameter is not a pointer or a
  // name is taken by a function of another type.
  std::error_code GenerateFuncAddrSpaceVariants(const llvm::Function* F,
                                                const AddressSpaceNames& names,
                                                AddressSpaceFunctions& variants);
  // The OpenCL atomics for the global and the local space: F's return type, as many i32
  // parameters as F has, the first one a pointer to i32 in that space.
  std::error_code GenerateAtomicFuncAddrSpaceVariants(const llvm::Function* F,
                                                      const AddressSpaceNames& names,
                                                      AddressSpaceFunctions& variants);

  // The linked matrix helper for a call of a matrix built-in, chosen by the call's key
  // (MatrixCallKey); null when the key is not in the map or its helper is not defined.
  llvm::Function* GetRsMatrixFuncWithAS(llvm::User* call);
  // Parses one helper module (whole bitcode bytes, not copied) in the module's context and
  // links all of it into the module. A module that does not parse gives the parser's error
  // after "FATAL ERROR: failed to parse helper bitcode" (no newline); a link failure gives
  // code 19.
  std::error_code LinkBitcode(llvm::StringRef bytes);
  // The key of a matrix call in the map of matrix helpers: the built-in's plain name, then
  // "_" and the text of each argument's type, a pointer written as its pointee (a named
  // structure cut to 19 characters, "struct.rs_matrix4x4"), "AS", its address space and
  // "P".
  static std::string MatrixCallKey(const llvm::CallBase& call);

  static llvm::StringRef GetOpenCLAtomicFuncNamePrefix(llvm::StringRef name);
  static void GenerateLgammaFractFrexpSincosModfFuncName(llvm::StringRef name,
                                                         AddressSpaceNames& names);

  // Handlers, each taking the built-in's declaration.
  // Vector and element access (rs_builtin_vector.cpp).
  std::error_code CreateReturnWithLargeTypeWrapper(llvm::Function* F);
  std::error_code rsVLoad(llvm::Function* F);
  std::error_code rsVLoadLarge(llvm::Function* F);
  std::error_code rsVStore(llvm::Function* F);
  std::error_code rsGetElementAt(llvm::Function* F);
  std::error_code rsSetElementAt(llvm::Function* F);
  std::error_code rsGetElementAt_typed(llvm::Function* F);
  std::error_code rsGetLargeElementAt(llvm::Function* F);
  std::error_code rsSetElementAt_typed(llvm::Function* F);
  // Atomics (rs_builtin_atomic.cpp).
  std::error_code rsAtomicArithmetic(llvm::Function* F);
  std::error_code rsAtomicDecOrInc(llvm::Function* F);
  std::error_code rsAtomicCas(llvm::Function* F);
  // Math, colour, sampling, dimension, object and debug (rs_builtin_math.cpp).
  std::error_code rsGetDimX(llvm::Function* F);
  std::error_code rsGetDimY(llvm::Function* F);
  std::error_code rsGetDimZ(llvm::Function* F);
  std::error_code rsLgammaFractFrexpSincosModf(llvm::Function* F);
  std::error_code rsRemquo(llvm::Function* F);
  std::error_code rsClamp(llvm::Function* F);
  std::error_code rsNativeMath(llvm::Function* F);
  std::error_code rsStep(llvm::Function* F);
  std::error_code rsFrac(llvm::Function* F);
  std::error_code rsPackColorTo8888(llvm::Function* F);
  std::error_code rsUnpackColor8888(llvm::Function* F);
  std::error_code rsSample(llvm::Function* F);
  std::error_code rsIsObjectAllocation(llvm::Function* F);
  std::error_code rsSetObjectAllocation(llvm::Function* F);
  std::error_code rsDebug(llvm::Function* F);
  // Built-ins served by the helper bitcode modules (rs_builtin_matrix.cpp).
  std::error_code rsMatrix(llvm::Function* F);
  std::error_code rsYuv(llvm::Function* F);

 private:
  // Prints the object with "FATAL ERROR: " and gives code 22: a declaration or a call of a
  // shape the lowering does not take.
  static std::error_code Refuse(const llvm::Value& object);
  // Every use of F is a direct call with as many arguments as `type` has parameters, each
  // of its parameter's type. Otherwise the first misfit is printed and gives 2 (a pointer
  // argument in another address space than its parameter) or 22. With
  // `spacesCorrectedLater`, a pointer argument that differs only in its address space fits:
  // the address-space correction, which runs after the lowering, clones the callee for it.
  static std::error_code CheckCallsFit(const llvm::Function& F, llvm::FunctionType* type,
                                       bool spacesCorrectedLater = false);
  // Points every call of F (checked to fit) at `replacement`, whose name becomes F's when
  // `takeName` holds, and erases F.
  static void ReplaceCalls(llvm::Function& F, llvm::Function& replacement, bool takeName);

  // The descriptor type struct.rs_allocation, the OpenCL image type of 1 or 2 dimensions
  // and the OpenCL sampler type, as the object transformers make and cache them.
  llvm::StructType* AllocationType();
  llvm::Type* AllocationPointerType();
  llvm::StructType* ImageType(unsigned dimensions);
  llvm::Type* SamplerType();

  // A fresh unnamed function of `type` at the end of the module, with F's attributes (those
  // that fit the new type), an empty entry block and the builder at its end.
  llvm::Function* StartDefinition(const llvm::Function& F, llvm::FunctionType* type,
                                  const llvm::Twine& name = "");
  // Gives F itself an entry block and puts the builder at its end.
  void StartDefinitionInPlace(llvm::Function& F);
  // The per-address-space declarations of a math built-in whose output pointer is its last
  // argument, number `pointer`, and its calls pointed at them.
  std::error_code LowerPointerOutput(llvm::Function* F, unsigned pointer);
  // The atomic's declarations for the global and the local space under `names`, and its
  // calls pointed at them.
  std::error_code LowerAtomic(llvm::Function* F, const AddressSpaceNames& names);
  // Finds or declares `name` with `type`; 22, printing what holds the name, when the name
  // is taken by something else than a function of that type.
  std::error_code GetOrInsertDeclaration(llvm::StringRef name, llvm::FunctionType* type,
                                         llvm::Function*& result);

  // The address of descriptor element `element` of `allocation` (indices 0, element).
  llvm::Value* DescriptorElement(llvm::Value* allocation, unsigned element);
  // The 32-bit descriptor field `element`, loaded and widened to the size type.
  llvm::Value* LoadDescriptorField(llvm::Value* allocation, unsigned element);
  // The byte at `offset` of the allocation's data (indices 0, 8, offset).
  llvm::Value* DataAddress(llvm::Value* allocation, llvm::Value* offset);
  // Element `index` of the allocation's data seen as an array of `element`.
  llvm::Value* TypedElement(llvm::Value* allocation, llvm::Type* element, llvm::Value* index);
  // Size in bytes of `type` (the three elements of a three-element vector) and its
  // preferred alignment, under the module's data layout.
  uint64_t Bytes(llvm::Type* type) const;
  uint64_t PreferredAlignment(llvm::Type* type) const;
  // A constant of the size type.
  llvm::Constant* SizeConstant(uint64_t value);

  const Target target_;
  IRBuilder& builder_;
  llvm::Module* module_;
  RSAllocationTransformer& allocationTransformer_;
  RSSamplerTransformer& samplerTransformer_;
  const HelperModules& helperModules_;
  HandlerTable handlers_;
  // Set once the matrix or YUV helper module is linked into the module.
  bool isMatrixHelperLinked_ = false;
  bool isYuvHelperLinked_ = false;
  // Per-address-space matrix call keys to helper names, filled with the matrix module.
  std::map<llvm::StringRef, llvm::StringRef> matrixFuncNames_;
  // Built-ins whose calls ReplaceFuncUsage pointed elsewhere; erased ones drop out.
  std::vector<llvm::WeakVH> redirected_;
};

}  // namespace ostrel

#endif  // OSTREL_RS_BUILTIN_H
