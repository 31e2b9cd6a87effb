// Math, colour, sampling, dimension, object and debug built-ins.
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include "ir_builder.h"
#include "ir_utils.h"
#include "rs_builtin.h"
#include "translation_error.h"

namespace ostrel {
namespace {

// A single-precision constant made from its decimal text, splatted over `lanes` lanes
// when lanes > 1.
llvm::Constant* FloatConstant(llvm::LLVMContext& context, llvm::StringRef text,
                              unsigned lanes = 1) {
  // ConstantFP::get parses the decimal text at float precision, so "0.5" gives exactly 0.5 and
  // "0.003921569" gives the nearest float to it.
  llvm::Constant* scalar = llvm::ConstantFP::get(llvm::Type::getFloatTy(context), text);
  if (lanes == 1) return scalar;
  // getSplat repeats the scalar in every lane, so lanes = 4 with "255.0" gives a four-lane float
  // vector of 255.0 that works lane by lane against a float4.
  return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(lanes), scalar);
}

// True only for a fixed-width vector of exactly `lanes` float elements; a scalar float or a vector
// of another length or element type gives false.
bool IsFloatVector(const llvm::Type* type, unsigned lanes) {
  const auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
  return vector != nullptr && vector->getNumElements() == lanes &&
         vector->getElementType()->isFloatTy();
}

}  // namespace

// The selectors 1, 2 and 3 passed to rsGetDim stand for X, Y and Z.
std::error_code RSBuiltin::rsGetDimX(llvm::Function* F) { return rsGetDim(F, 1); }
std::error_code RSBuiltin::rsGetDimY(llvm::Function* F) { return rsGetDim(F, 2); }
std::error_code RSBuiltin::rsGetDimZ(llvm::Function* F) { return rsGetDim(F, 3); }

// --- pointer-output math -------------------------------------------------------------------

std::error_code RSBuiltin::LowerPointerOutput(llvm::Function* F, unsigned pointer) {
  // The output pointer must be the last parameter, so fract needs exactly two arguments and remquo
  // three; any other count is refused.
  if (F->arg_size() != pointer + 1) return Refuse(*F);
  AddressSpaceNames names;
  GenerateLgammaFractFrexpSincosModfFuncName(F->getName(), names);
  AddressSpaceFunctions variants{};
  // An error here returns before ReplaceFuncUsage, so no call to F has been redirected yet;
  // ReplaceFuncUsage then picks a variant per call by the address space of argument `pointer`.
  if (std::error_code ec = GenerateFuncAddrSpaceVariants(F, names, variants)) return ec;
  return ReplaceFuncUsage(F, pointer, variants);
}

// fract, modf, sincos, frexp and lgamma_r (and native_sincos, which becomes sincos): the
// output pointer is the second argument.
std::error_code RSBuiltin::rsLgammaFractFrexpSincosModf(llvm::Function* F) {
  return LowerPointerOutput(F, 1);
}

// remquo keeps its name; the quotient pointer is the third argument.
std::error_code RSBuiltin::rsRemquo(llvm::Function* F) { return LowerPointerOutput(F, 2); }

// --- renamed built-ins ---------------------------------------------------------------------

// "_Z7rsClampiii" -> "_Z5clampiii", same type.
std::error_code RSBuiltin::rsClamp(llvm::Function* F) {
  llvm::Function* clamp = nullptr;
  // drop_front(10) removes the ten characters "_Z7rsClamp", so the suffix "iii" follows
  // "_Z5clamp"; both share F's function type, which replaceAllUsesWith requires.
  if (std::error_code ec = GetOrInsertDeclaration(("_Z5clamp" + F->getName().drop_front(10)).str(),
                                                  F->getFunctionType(), clamp))
    return ec;
  F->replaceAllUsesWith(clamp);
  F->eraseFromParent();
  return {};
}

// A native function that OpenCL lacks becomes its full-precision form:
// "_Z11native_acosf" -> "_Z4acosf", "_Z12native_rootnfi" -> "_Z5rootnfi".
std::error_code RSBuiltin::rsNativeMath(llvm::Function* F) {
  const llvm::StringRef name = F->getName();
  unsigned length = 0;
  // The length field is read as exactly two digits at offsets 2 and 3: "_Z11native_acosf" gives
  // 11.
  name.substr(2, 2).getAsInteger(10, length);
  // Subtracting 7 removes the length of "native_", and drop_front(11) removes "_Z11native_": 11 -
  // 7 = 4 and "acosf" give "_Z4acosf".
  const std::string openCL = "_Z" + std::to_string(length - 7) + name.drop_front(11).str();
  llvm::Function* full = nullptr;
  if (std::error_code ec = GetOrInsertDeclaration(openCL, F->getFunctionType(), full)) return ec;
  // The attributes move before the calls are redirected, so the callers reach a declaration with
  // F's attributes.
  CopyFunctionAttributes(*F, *full);
  F->replaceAllUsesWith(full);
  F->eraseFromParent();
  return {};
}

// --- bodies built in place -----------------------------------------------------------------

// step(edge vector, x scalar): 0.0 in the lanes where edge > x, 1.0 elsewhere (also where
// the comparison is unordered).
std::error_code RSBuiltin::rsStep(llvm::Function* F) {
  // The arg_size check guards getArg(0); a scalar first argument makes dyn_cast yield null.
  auto* edge = F->arg_size() == 0
                   ? nullptr
                   : llvm::dyn_cast<llvm::FixedVectorType>(F->getArg(0)->getType());
  if (edge == nullptr) return TranslationError::kFailedToTransformRSFunction;
  const unsigned n = edge->getNumElements();
  llvm::Type* result = F->getReturnType();
  // A float4 edge with a float3 result is accepted: four lanes are computed and the last one is
  // dropped at the end.
  const bool narrows = n == 4 && IsFloatVector(result, 3);
  // The body is built in place, so F must still be a declaration; the edge has 2 to 4 float lanes,
  // x is a scalar float, and the result has n float lanes or narrows.
  if (!F->isDeclaration() || F->arg_size() != 2 || n < 2 || n > 4 || !IsFloatVector(edge, n) ||
      !F->getArg(1)->getType()->isFloatTy() || !(IsFloatVector(result, n) || narrows))
    return Refuse(*F);

  llvm::LLVMContext& context = F->getContext();
  StartDefinitionInPlace(*F);
  // The lanes start undefined, and each pass of the loop defines one of them, so all n are set
  // before the return.
  llvm::Value* lanes = llvm::UndefValue::get(builder_.getVectorType(ElementKind::kFloat, n));
  llvm::Constant* zero = FloatConstant(context, "0.0");
  llvm::Constant* one = FloatConstant(context, "1.0");
  for (unsigned i = 0; i != n; ++i) {
    // OGT is false when either operand is NaN, so those lanes get 1.0. For example, edge 2.0 and x
    // 1.0 give 0.0, while edge 0.5 and x 1.0 give 1.0.
    llvm::Value* greater =
        builder_.CreateFCmpOGT(builder_.CreateExtractElement(F->getArg(0), i), F->getArg(1));
    lanes = builder_.CreateInsertElement(lanes, builder_.CreateSelect(greater, zero, one), i);
  }
  if (narrows)
    lanes = builder_.CreateShuffleVector(
        lanes, llvm::UndefValue::get(builder_.getVectorType(ElementKind::kFloat, 4)),
        llvm::ArrayRef<int>{0, 1, 2});
  builder_.CreateRet(lanes);
  return {};
}

// rsFrac(x) = min(x - floor(x), the largest float below 1.0); the floor goes through a
// 32-bit integer.
std::error_code RSBuiltin::rsFrac(llvm::Function* F) {
  llvm::Type* f32 = builder_.getFloatTy();
  if (!F->isDeclaration() || F->arg_size() != 1 || !F->getArg(0)->getType()->isFloatTy() ||
      !F->getReturnType()->isFloatTy())
    return Refuse(*F);
  llvm::Function* floor = nullptr;
  llvm::Function* fmin = nullptr;
  // Both declarations are obtained before the body is started, so an error returns with F left as
  // it was.
  if (std::error_code ec =
          GetOrInsertDeclaration("_Z5floorf", llvm::FunctionType::get(f32, {f32}, false), floor))
    return ec;
  if (std::error_code ec = GetOrInsertDeclaration(
          "_Z4fminff", llvm::FunctionType::get(f32, {f32, f32}, false), fmin))
    return ec;
  StartDefinitionInPlace(*F);
  llvm::Value* x = F->getArg(0);
  llvm::Value* whole = builder_.CreateCall(floor, {x});
  // The floor result is already integral, so truncating to i32 and converting back keeps it for
  // values within i32 range.
  whole = builder_.CreateSIToFP(builder_.CreateFPToSI(whole, builder_.getInt32Ty()), f32);
  // For x = -1.25, the floor is -2.0 and the fraction is 0.75.
  llvm::Value* fraction = builder_.CreateFSub(x, whole);
  builder_.CreateRet(builder_.CreateCall(
      fmin, {fraction, FloatConstant(F->getContext(), "0.9999999403953552")}));
  return {};
}

// convert_uchar4(clamp(colour * 255.0 + 0.5, 0.0, 255.0)), alpha 1.0 unless given.
std::error_code RSBuiltin::rsPackColorTo8888(llvm::Function* F) {
  llvm::LLVMContext& context = F->getContext();
  llvm::FixedVectorType* float4 = builder_.getVectorType(ElementKind::kFloat, 4);
  llvm::FixedVectorType* uchar4 = builder_.getVectorType(ElementKind::kUChar, 4);
  const llvm::StringRef name = F->getName();
  llvm::FunctionType* type = F->getFunctionType();
  // The mangled suffix picks the parameter shape: float4 colour, float3 colour, or otherwise three
  // or four scalar floats for r, g, b and an optional alpha.
  bool fits = F->isDeclaration() && type->getReturnType() == uchar4;
  if (name.endswith("Dv4_f"))
    fits = fits && type->getNumParams() == 1 && type->getParamType(0) == float4;
  else if (name.endswith("Dv3_f"))
    fits = fits && type->getNumParams() == 1 &&
           (IsFloatVector(type->getParamType(0), 3) || type->getParamType(0) == float4);
  else
    fits = fits && (type->getNumParams() == 3 || type->getNumParams() == 4) &&
           llvm::all_of(type->params(), [](llvm::Type* t) { return t->isFloatTy(); });
  if (!fits) return Refuse(*F);

  llvm::Function* convert = nullptr;
  llvm::Function* clamp = nullptr;
  if (std::error_code ec = GetOrInsertDeclaration(
          "_Z14convert_uchar4Dv4_f", llvm::FunctionType::get(uchar4, {float4}, false), convert))
    return ec;
  if (std::error_code ec = GetOrInsertDeclaration(
          "_Z5clampDv4_fS_S_", llvm::FunctionType::get(float4, {float4, float4, float4}, false),
          clamp))
    return ec;
  // `scale` serves twice: as the multiplier and as the upper bound of the clamp.
  llvm::Constant* scale = FloatConstant(context, "255.0", 4);
  llvm::Constant* half = FloatConstant(context, "0.5", 4);
  llvm::Constant* low = FloatConstant(context, "0.0", 4);
  llvm::Constant* opaque = FloatConstant(context, "1.0");

  StartDefinitionInPlace(*F);
  llvm::Value* colour = nullptr;
  if (name.endswith("Dv4_f")) {
    colour = F->getArg(0);
  } else if (name.endswith("Dv3_f")) {
    colour = F->getArg(0);
    if (colour->getType() != float4)
      colour = builder_.CreateShuffleVector(colour, llvm::UndefValue::get(colour->getType()),
                                            llvm::ArrayRef<int>{0, 1, 2, 3});
    colour = builder_.CreateInsertElement(colour, opaque, 3);
  } else {
    colour = llvm::UndefValue::get(float4);
    for (unsigned i = 0; i != 3; ++i)
      colour = builder_.CreateInsertElement(colour, F->getArg(i), i);
    colour = builder_.CreateInsertElement(
        colour, F->arg_size() == 4 ? static_cast<llvm::Value*>(F->getArg(3)) : opaque, 3);
  }
  // Adding 0.5 makes the round-toward-zero conversion round to nearest. A channel of 0.5 gives
  // 128.0, so 128; a channel of 1.2 gives 306.5, clamped to 255; a channel of -0.1 gives -25.0,
  // clamped to 0.
  llvm::Value* scaled = builder_.CreateFAdd(builder_.CreateFMul(colour, scale), half);
  llvm::Value* clamped = builder_.CreateCall(clamp, {scaled, low, scale});
  builder_.CreateRet(builder_.CreateCall(convert, {clamped}));
  return {};
}

// convert_float4(colour) * (1 / 255).
std::error_code RSBuiltin::rsUnpackColor8888(llvm::Function* F) {
  llvm::FixedVectorType* float4 = builder_.getVectorType(ElementKind::kFloat, 4);
  llvm::FixedVectorType* uchar4 = builder_.getVectorType(ElementKind::kUChar, 4);
  if (!F->isDeclaration() || F->arg_size() != 1 || F->getArg(0)->getType() != uchar4 ||
      F->getReturnType() != float4)
    return Refuse(*F);
  llvm::Function* convert = nullptr;
  if (std::error_code ec = GetOrInsertDeclaration(
          "_Z14convert_float4Dv4_h", llvm::FunctionType::get(float4, {uchar4}, false), convert))
    return ec;
  StartDefinitionInPlace(*F);
  builder_.CreateRet(builder_.CreateFMul(builder_.CreateCall(convert, {F->getArg(0)}),
                                         FloatConstant(F->getContext(), "0.003921569", 4)));
  return {};
}

// --- sampling ----------------------------------------------------------------------------

// rsSample on a 2D or 1D allocation reads its image mirror through the sampler.
std::error_code RSBuiltin::rsSample(llvm::Function* F) {
  // A float2 coordinate at the end of the mangled name selects the 2D image read; any other name
  // is treated as 1D with a scalar coordinate.
  const bool is2D = F->getName().endswith("Dv2_f");
  llvm::Type* coordinate = is2D ? static_cast<llvm::Type*>(builder_.getVectorType(ElementKind::kFloat, 2))
                                : builder_.getFloatTy();
  if (F->arg_size() != 3 || F->getArg(2)->getType() != coordinate ||
      !IsFloatVector(F->getReturnType(), 4))
    return Refuse(*F);
  // The image goes by pointer in address space 1, then come the sampler and the coordinate;
  // CheckCallsFit checks every call against this type before any call is rewritten.
  auto* type = llvm::FunctionType::get(
      F->getReturnType(),
      {llvm::PointerType::get(ImageType(is2D ? 2 : 1), 1), SamplerType(), coordinate},
      F->isVarArg());
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  llvm::Function* read = nullptr;
  if (std::error_code ec = GetOrInsertDeclaration(
          is2D ? "_Z11read_imagef11ocl_image2d11ocl_samplerDv2_f"
               : "_Z11read_imagef11ocl_image1d11ocl_samplerf",
          type, read))
    return ec;
  // With takeName false, read_imagef keeps its OpenCL name and F's name is not carried over.
  ReplaceCalls(*F, *read, /*takeName=*/false);
  return {};
}

// --- allocation objects --------------------------------------------------------------------

std::error_code RSBuiltin::rsIsObjectAllocation(llvm::Function* F) {
  if (F->arg_size() != 1 || !F->getReturnType()->isIntegerTy(1)) return Refuse(*F);
  auto* type = llvm::FunctionType::get(builder_.getInt1Ty(), {AllocationPointerType()}, false);
  if (std::error_code ec = CheckCallsFit(*F, type)) return ec;
  // The new definition takes the descriptor pointer and returns true exactly when that pointer is
  // not null; the calls then move to it, and it takes F's name.
  llvm::Function* isObject = StartDefinition(*F, type);
  llvm::Value* allocation = isObject->getArg(0);
  builder_.CreateRet(builder_.CreateICmpNE(
      allocation, llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(allocation->getType()))));
  ReplaceCalls(*F, *isObject, /*takeName=*/true);
  return {};
}

// Copying a descriptor would give the destination the source's dimensions over data it
// does not have, so a script that assigns allocations is refused.
std::error_code RSBuiltin::rsSetObjectAllocation(llvm::Function* F) {
  // Any remaining use refuses the script, reported at the first user; only a declaration without
  // uses is erased.
  if (!F->use_empty()) return Refuse(**F->user_begin());
  F->eraseFromParent();
  return {};
}

// --- debug output --------------------------------------------------------------------------

// Nothing of rsDebug survives the translation.
std::error_code RSBuiltin::rsDebug(llvm::Function* F) {
  llvm::SmallVector<llvm::CallInst*, 8> calls;
  // Every use must be a direct call with F as callee and with its result unused; otherwise the
  // refusal happens before anything is erased.
  for (llvm::Use& use : F->uses()) {
    auto* call = llvm::dyn_cast<llvm::CallInst>(use.getUser());
    if (call == nullptr || !call->isCallee(&use) || !call->use_empty())
      return Refuse(*use.getUser());
    calls.push_back(call);
  }
  // The calls are erased only after the walk, because erasing them while iterating F's uses would
  // invalidate the use list.
  for (llvm::CallInst* call : calls) call->eraseFromParent();
  F->eraseFromParent();
  return {};
}

}  // namespace ostrel
