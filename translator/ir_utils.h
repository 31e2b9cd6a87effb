// Rewriting helpers shared by the transformation steps.
#ifndef OSTREL_IR_UTILS_H
#define OSTREL_IR_UTILS_H

#include <system_error>

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/BasicBlock.h>

#include "translation_error.h"

namespace llvm {
class CallBase;
class Constant;
class Function;
class FunctionType;
class GlobalValue;
class GlobalVariable;
class Instruction;
class LLVMContext;
class Module;
class Type;
class Value;
}  // namespace llvm

namespace ostrel {

// Function attributes a SPIR consumer does not take: the requirement checks refuse scripts
// whose functions carry them, and the transformation removes them from what it adds.
inline constexpr llvm::Attribute::AttrKind kUnsupportedFunctionAttributes[] = {
    llvm::Attribute::StackAlignment,  llvm::Attribute::NonLazyBind,
    llvm::Attribute::Naked,           llvm::Attribute::NoImplicitFloat,
    llvm::Attribute::NoRedZone,       llvm::Attribute::NoReturn,
    llvm::Attribute::OptimizeForSize, llvm::Attribute::StackProtect,
    llvm::Attribute::StackProtectReq, llvm::Attribute::UWTable,
    llvm::Attribute::ReturnsTwice,
};

// The first instruction of `block` that is not an alloca (its end when there is none): new
// code at the start of an entry block goes after the function's local variables.
llvm::BasicBlock::iterator FirstNonAlloca(llvm::BasicBlock& block);

// Parameters of a function are fixed by its type, so a function whose parameter list
// changes is made anew: a function with `fn`'s return type, variadic flag and linkage (no
// attributes) whose parameter j is `fn`'s parameter kept[j], of type types[j], is created
// in `fn`'s place; the body moves over, each kept parameter's uses and name go to its new
// counterpart (through a pointer cast placed after the entry block's allocas when the type
// changes), the new function takes `fn`'s name and `fn` is erased.
//
// `fn` must have no uses, and the parameters left out must have none either; otherwise
// nothing changes and null is returned.
llvm::Function* RebuildFunction(llvm::Function& fn, llvm::ArrayRef<unsigned> kept,
                                llvm::ArrayRef<llvm::Type*> types);

// The attributes of a function or call of type `fromType` that still hold for `toType`:
// the function attributes, and the return and parameter attributes of the positions whose
// type is unchanged. Attributes tied to a type (sret, byval, zeroext, ...) never land on a
// value of another type.
llvm::AttributeList FitAttributes(llvm::LLVMContext& context, llvm::AttributeList attributes,
                                  llvm::FunctionType* fromType, llvm::FunctionType* toType);

// LLVM's attribute copy between functions (calling convention, attributes, visibility,
// section, alignment; not the linkage), keeping only the attributes that fit `to`'s type.
void CopyFunctionAttributes(const llvm::Function& from, llvm::Function& to);

// What CloneFunctionInto gives `to`, made to take `from`'s body: `from`'s properties other
// than its attribute list (calling convention, section, alignment, visibility, GC, ...),
// its function and return attributes, and each parameter's attributes at the position
// `position(argNo)` of the parameter that stands for it; `to`'s other parameters get none.
void TakeCloneAttributes(llvm::Function& to, const llvm::Function& from,
                         llvm::function_ref<unsigned(unsigned)> position);

// Makes `call` a call of `callee`: its callee, function type and result type follow, and
// its own attributes are fitted to the new type. The arguments are left as they are.
void RetargetCall(llvm::CallBase& call, llvm::Function& callee);

// Points every use of `from` at `to`, whatever their types. The users keep their own types:
// the step that does this repairs them (for pointers, the address-space correction does).
// Constant users are rebuilt by LLVM as for replaceAllUsesWith.
void ReplaceUsesAcrossTypes(llvm::Value& from, llvm::Value& to);

// Puts `to` in the place of `from`: every call of `from` is retargeted to `to`
// (RetargetCall); every other use takes `to` cast to `from`'s type. `from` is left without
// uses.
void ReplaceFunction(llvm::Function& from, llvm::Function& to);

// Turns the constant expressions among the instruction operands of `function` that refer to
// one of `globals` (nested ones included; global initialisers are not followed) into
// instructions placed before their users (for a phi node, before the end of the incoming
// block). The globals are then direct operands of instructions: a step that maps them to
// values of another kind (parameters) never makes a constant expression over such a value.
void ExpandConstantExprs(llvm::Function& function,
                         const llvm::SmallPtrSetImpl<llvm::GlobalVariable*>& globals);

// `constant` rebuilt bottom-up after some of the constants it is made of changed type (a
// global moved to another address space): a bit cast between pointers keeps its source's
// address space; an address computation takes the pointee type of its base; an array,
// vector or structure takes the types of its elements (a null or undefined element the
// type of the others). What cannot follow stays as it is; `rebuilt` remembers the answers.
llvm::Constant* RetypeConstant(llvm::Constant* constant,
                               llvm::DenseMap<llvm::Constant*, llvm::Constant*>& rebuilt);

// Erase the object when nothing uses it any more (dead constants over a global do not
// count). Otherwise nothing is erased: the object is printed with "FATAL ERROR: " and `code`
// is returned.
std::error_code EraseChecked(llvm::Instruction& inst, TranslationError code);
std::error_code EraseChecked(llvm::GlobalValue& global, TranslationError code);

// Removes the parameter attributes that SPIR does not take (readonly, readnone, inreg,
// nest) from every parameter of every function; true when there was one.
bool RemoveUnsupportedParameterAttributes(llvm::Module& module);

}  // namespace ostrel

#endif  // OSTREL_IR_UTILS_H
