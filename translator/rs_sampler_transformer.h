// Samplers: the input's handle type goes, every sampler global becomes a 32-bit integer
// global (a SPIR 1.2 sampler), and the sampling calls take the sampler global itself.
#ifndef OSTREL_RS_SAMPLER_TRANSFORMER_H
#define OSTREL_RS_SAMPLER_TRANSFORMER_H

#include <system_error>

#include "rs_object_transformer.h"

namespace llvm {
class Function;
class IntegerType;
class StructType;
}  // namespace llvm

namespace ostrel {

class RSSamplerTransformer : public RSObjectTransformer {
 public:
  RSSamplerTransformer(IRBuilder& builder, llvm::Module* module);

  // The OpenCL sampler type: i32.
  llvm::IntegerType* CreateCLSamplerType() const;
  // The sampler type, made on first request.
  llvm::IntegerType* GetCLSamplerType();
  // The literal handle type of the input ABI.
  llvm::StructType* CreateOriginalRSSamplerType(bool packed) const {
    return CreateOriginalHandleType(packed);
  }
  // The input's sampler handle type, or null; code 15 when two structures qualify.
  std::error_code FindInputRSSamplerType(llvm::StructType*& type) const {
    return FindInputHandleType(type, /*report=*/true);
  }

  // Step 4 of the transformation, in this order.
  std::error_code FixRSBuiltinFunctionType();
  std::error_code ReshapeRSSamplerStruct();

  // Makes the calls of `fn` pass the sampler global itself as argument k (code 18 when
  // there is none behind the argument).
  std::error_code ReplaceRSSamplerBitCast(llvm::Function* fn, unsigned k) {
    return ReplaceHandleBitCast(fn, k);
  }

 private:
  llvm::IntegerType* clSamplerType_ = nullptr;
};

}  // namespace ostrel

#endif  // OSTREL_RS_SAMPLER_TRANSFORMER_H
