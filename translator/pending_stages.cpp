// Parts of the translation that are not built yet: the helper bitcode modules. When one is
// built it moves into a source file of its own and its placeholder here goes; this file
// goes when it is empty.
#include "rs_builtin.h"

namespace ostrel {

// The built-ins served by the helper bitcode modules: until those are carried, a matrix or
// YUV built-in is left as it is, like a built-in without a handler.
std::error_code RSBuiltin::rsMatrix(llvm::Function*) { return {}; }
std::error_code RSBuiltin::rsYuv(llvm::Function*) { return {}; }

}  // namespace ostrel
