// What the allocation and sampler transformers share. A RenderScript object (allocation or
// sampler) reaches the translator as a handle: a structure with the input ABI's layout (one
// pointer on a 32-bit input, four on a 64-bit one), held in script globals and passed to the
// built-ins by value (32-bit) or through a temporary filled by memcpy (64-bit). Each
// transformer finds the input's handle type, makes the built-in calls take the global itself
// and replaces the handle globals by globals of the OpenCL type.
#ifndef OSTREL_RS_OBJECT_TRANSFORMER_H
#define OSTREL_RS_OBJECT_TRANSFORMER_H

#include <system_error>

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include "translation_error.h"

namespace llvm {
class Function;
class GlobalVariable;
class Module;
class StructType;
class Type;
class Use;
}  // namespace llvm

namespace ostrel {

class IRBuilder;

// True when the module's target triple names a 64-bit architecture: the input ABI of the
// handles and of the built-in vectors. Read before the pipeline retargets the module.
bool InputIs64Bit(const llvm::Module& module);

// The key by which built-ins are classified: the name without the "_Z" and the two-digit
// length of its mangling (the first four characters); empty for a shorter name.
llvm::StringRef BuiltinKey(llvm::StringRef name);

class RSObjectTransformer {
 public:
  RSObjectTransformer(const RSObjectTransformer&) = delete;
  RSObjectTransformer& operator=(const RSObjectTransformer&) = delete;

  // The globals that replaced the handle globals, in module order.
  const llvm::SetVector<llvm::GlobalVariable*>& reshapedGlobals() const {
    return reshapedGlobals_;
  }
  bool inputIs64Bit() const { return inputIs64Bit_; }

  // The handle global behind a built-in's handle argument: the value of `use`, followed
  // through loads, casts and address computations whose indices are all zero, must end at a
  // global whose value type is the input's handle type. Null otherwise (a parameter, a
  // select of two handles, an element of a handle array, ...).
  llvm::GlobalVariable* GetGlobalVariableInUse(const llvm::Use& use);

  // Makes every call whose argument is one of this transformer's globals (`HandleGlobals`)
  // agree with its callee: a built-in declaration is re-declared with the argument's type at
  // that position. A script function that takes a handle cannot follow: the call is printed
  // and the transformer's "missing" code returned.
  std::error_code RetypeBuiltinHandleParameters();

  // Per kind of object: the name prefix of its handle structure and its two codes.
  struct Kind {
    llvm::StringLiteral typePrefix;
    TranslationError ambiguousCode;  // two handle structures
    TranslationError missingCode;    // no global behind a handle argument
  };

 protected:

  RSObjectTransformer(IRBuilder& builder, llvm::Module& module, const Kind& kind);
  ~RSObjectTransformer() = default;

  // The literal handle type of the input ABI: four pointers to i64 on a 64-bit input, one
  // pointer to i32 otherwise.
  llvm::StructType* CreateOriginalHandleType(bool packed) const;
  // The first named structure of the handle's name prefix and layout. A second one gives
  // the ambiguity code after printing it, when `report` is set; otherwise the first counts.
  std::error_code FindInputHandleType(llvm::StructType*& type, bool report) const;
  // Makes the calls of `fn` pass the handle global itself as argument k: the shared part of
  // ReplaceRSAllocationBitCast and ReplaceRSSamplerBitCast.
  std::error_code ReplaceHandleBitCast(llvm::Function* fn, unsigned k);
  // Finds the input's handle type (the ambiguity code when two qualify); when there is one,
  // frees its name, makes the new type with `makeType` and replaces every global of the
  // handle type by a global of the new type with the same name, constness and linkage,
  // initialised with zeros. The new globals go into `reshapedGlobals`.
  std::error_code ReshapeHandleGlobals(llvm::function_ref<llvm::Type*()> makeType);
  // The globals whose calls `RetypeBuiltinHandleParameters` makes agree.
  virtual bool IsHandleGlobal(const llvm::GlobalVariable& global) const;

  IRBuilder& builder_;
  llvm::Module& module_;
  const Kind& kind_;
  llvm::SetVector<llvm::GlobalVariable*> reshapedGlobals_;
  const bool inputIs64Bit_;

 private:
  // The input's handle type, found once before the handles are replaced; null when the
  // input has none.
  llvm::StructType* HandleType();

  bool handleTypeKnown_ = false;
  llvm::StructType* handleType_ = nullptr;
};

}  // namespace ostrel

#endif  // OSTREL_RS_OBJECT_TRANSFORMER_H
