// RenderScript atomics become the OpenCL atomics of the global or the local address space,
// chosen at each call by the space of its pointer.
#include "rs_builtin.h"

namespace ostrel {
namespace {

// The OpenCL names of the two spaces: prefix + "PVU3AS1" or "PVU3AS3" + parameter codes.
AddressSpaceNames AtomicNames(llvm::StringRef prefix, llvm::StringRef codes) {
  AddressSpaceNames names;
  names[1] = (prefix + "PVU3AS1" + codes).str();
  names[3] = (prefix + "PVU3AS3" + codes).str();
  return names;
}

}  // namespace

// Shared by the three handlers: declarations of both spaces, then every call redirected.
std::error_code RSBuiltin::LowerAtomic(llvm::Function* F, const AddressSpaceNames& names) {
  AddressSpaceFunctions variants{};
  if (std::error_code ec = GenerateAtomicFuncAddrSpaceVariants(F, names, variants)) return ec;
  return ReplaceFuncUsage(F, 0, variants);
}

// "_Z11rsAtomicAddPVii" -> "_Z10atomic_addPVU3AS1ii", "_Z10atomic_addPVU3AS3ii".
std::error_code RSBuiltin::rsAtomicArithmetic(llvm::Function* F) {
  const llvm::StringRef name = F->getName();
  return LowerAtomic(F, AtomicNames(GetOpenCLAtomicFuncNamePrefix(name), name.take_back(2)));
}

// "_Z11rsAtomicIncPVj" -> "_Z10atomic_incPVU3AS1j", "_Z10atomic_incPVU3AS3j".
std::error_code RSBuiltin::rsAtomicDecOrInc(llvm::Function* F) {
  const llvm::StringRef name = F->getName();
  return LowerAtomic(F, AtomicNames("_Z10atomic_" + name.substr(12, 3).lower(), name.take_back(1)));
}

// "_Z11rsAtomicCasPViii" -> "_Z14atomic_cmpxchgPVU3AS1iii", "_Z14atomic_cmpxchgPVU3AS3iii".
std::error_code RSBuiltin::rsAtomicCas(llvm::Function* F) {
  return LowerAtomic(F, AtomicNames("_Z14atomic_cmpxchg", F->getName().take_back(3)));
}

}  // namespace ostrel
