// The built-ins served by the helper bitcode modules: the matrix map, the embedded modules,
// linking them and pointing calls at their helpers.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include "compiler.h"
#include "helpers/helper_modules.h"
#include "kit/ir_test_kit.h"
#include "kit/lowering.h"
#include "rs_builtin.h"
#include "translation_error.h"

namespace ostrel {
namespace {

using testing::InOrder;
using testing::Lowering;

// The matrix map as generated: key to helper name.
std::map<std::string, std::string> MatrixMap() {
  // Each RS_MATRIX row of the table file expands to one {key, helper} initializer. A std::map
  // built from an initializer list keeps only the first of equal keys, so the 367 counted below
  // are distinct keys.
  return {
#define RS_MATRIX(key, helper) {key, helper},
#include "tables/rs_builtin_tables.def"
  };
}

// The 43 matrix built-ins, from the handler table.
std::vector<std::string> MatrixBuiltins() {
  // Filled in the row order of the table file.
  std::vector<std::string> names;
// The handler is stringized, so a row is kept only when its handler is spelled rsMatrix. The 43
// names that come out match the rsMatrix count that HandlerTableHasTheCountOfEveryHandler checks
// in the handler table.
#define RS_CONV(name, handler) \
  if (llvm::StringRef(#handler) == "rsMatrix") names.push_back(name);
#include "tables/rs_builtin_tables.def"
  return names;
}

// "rsMatrixLoad" of "_Z12rsMatrixLoadP12rs_matrix4x4PK12rs_matrix2x2".
std::string PlainName(const std::string& name) {
  // The parameter text starts at the first matrix pointer, const or not. find returns npos for an
  // absent form, and npos loses the comparison, so the present form wins. For the example above,
  // P12rs_matrix is at 16 and PK12rs_matrix at 31, so end is 16.
  const size_t end = name.find("P12rs_matrix") < name.find("PK12rs_matrix")
                         ? name.find("P12rs_matrix")
                         : name.find("PK12rs_matrix");
  // The 4 skips "_Z" and the two-digit length. substr(4, 16 - 4) then gives the 12 characters of
  // rsMatrixLoad.
  return name.substr(4, end - 4);
}

// The internal matrix types as the signature fixer makes them.
constexpr const char* kMatrixTypes = R"(
%struct.rs_matrix2x2_internal = type { [4 x float] }
%struct.rs_matrix3x3_internal = type { [9 x float] }
%struct.rs_matrix4x4_internal = type { [16 x float] }
)";

// A module of the given text as bitcode bytes, to be handed over as a helper module.
std::string Bitcode(const std::string& ir, TargetID id) {
  // A context of its own, since only the written bytes leave this function.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module = testing::ParseIR(context, ir);
  // Text that does not parse yields an empty string. The Refusals cases read an empty module as
  // keeping the embedded one.
  if (!module) return {};
  // The chosen target's triple and data layout are set before writing, so the bitcode carries
  // them.
  const Target target(id);
  module->setTargetTriple(target.triple);
  module->setDataLayout(target.dataLayout);
  return testing::WriteBitcode(*module);
}

// Checks sample rows of the generated table, and the shape of every key and helper name.
TEST(MatrixMapTest, KeysAndHelperNames) {
  const std::map<std::string, std::string> map = MatrixMap();
  // The count includes keys mapped to kUndefinedMatrixHelper, which
  // EveryHelperTakesTheCallsOfItsKey leaves out when it reaches its 366.
  EXPECT_EQ(map.size(), 367u);
  // A key is the plain name followed by one underscore-joined text per parameter. A matrix pointer
  // is its struct name, "AS", its address space, then "P". A float pointer is "floatAS<n>P", and
  // any other value is its IR type text, such as i32 or <4 x i32>.
  const std::pair<const char*, const char*> rows[] = {
      {"rsMatrixGet_struct.rs_matrix2x2AS0P_i32_i32", "_ZL11rsMatrixGetP21rs_matrix2x2_internaljj"},
      {"rsMatrixGet_struct.rs_matrix2x2AS2P_i32_i32",
       "_ZL11rsMatrixGetPKU3AS221rs_matrix2x2_internaljj"},
      {"rsMatrixLoadMultiply_struct.rs_matrix2x2AS0P_struct.rs_matrix2x2AS0P_struct.rs_matrix2x2AS0P",
       "_ZL20rsMatrixLoadMultiplyP21rs_matrix2x2_internalS0_S0_"},
      {"rsMatrixLoadMultiply_struct.rs_matrix2x2AS1P_struct.rs_matrix2x2AS0P_struct.rs_matrix2x2AS2P",
       "_ZL20rsMatrixLoadMultiplyPU3AS121rs_matrix2x2_internalPS_PKU3AS2S_"},
      {"rsMatrixLoad_struct.rs_matrix2x2AS0P_floatAS1P",
       "_ZL12rsMatrixLoadP21rs_matrix2x2_internalPU3AS1f"},
      {"rsMatrixMultiply_struct.rs_matrix3x3AS0P_<4 x i32>",
       "_ZL16rsMatrixMultiplyP21rs_matrix3x3_internalDv4_i"},
      {"rsMatrixTranspose_struct.rs_matrix4x4AS3P",
       "_ZL17rsMatrixTransposePU3AS321rs_matrix4x4_internal"},
      {"rsMatrixLoadFrustum_struct.rs_matrix4x4AS1P_float_float_float_float_float_float",
       "_ZL19rsMatrixLoadFrustumPU3AS121rs_matrix4x4_internalffffff"},
      // A private 4x4 destination loaded from a global 2x2 matrix.
      {"rsMatrixLoad_struct.rs_matrix4x4AS0P_struct.rs_matrix2x2AS1P",
       "_ZL12rsMatrixLoadP21rs_matrix4x4_internalPU3AS121rs_matrix2x2_internal"},
      // The older substitution rule: a private pointee is no candidate, so the second
      // constant source refers back to S2_ (clang 14 would write S3_).
      {"rsMatrixLoadMultiply_struct.rs_matrix3x3AS0P_struct.rs_matrix3x3AS2P_struct.rs_matrix3x3AS2P",
       "_ZL20rsMatrixLoadMultiplyP21rs_matrix3x3_internalPKU3AS2S_S2_"},
      {"rsMatrixMultiply_struct.rs_matrix3x3AS0P_<4 x float>", kUndefinedMatrixHelper},
  };
  // ASSERT stops at the first missing key, so it->second is never read through end().
  for (const auto& [key, helper] : rows) {
    const auto it = map.find(key);
    ASSERT_NE(it, map.end()) << key;
    EXPECT_EQ(it->second, helper) << key;
  }
  // Every key starts with the plain name of one of the 43 built-ins.
  std::set<std::string> plain;
  for (const std::string& name : MatrixBuiltins()) {
    plain.insert(PlainName(name));
  }
  EXPECT_EQ(MatrixBuiltins().size(), 43u);
  // A key's plain name ends at its first underscore, e.g. at 11 in "rsMatrixGet_struct…". That
  // prefix must be exactly one of the 43 plain names.
  for (const auto& [key, helper] : map) {
    EXPECT_EQ(plain.count(key.substr(0, key.find('_'))), 1u) << key;
    // rfind from position 0 can only match at 0, so this is a starts-with test.
    // kUndefinedMatrixHelper is a map value too, so it must also begin with "_ZL".
    EXPECT_EQ(helper.rfind("_ZL", 0), 0u) << helper;
  }
}

// Every embedded helper module, for both kinds and both targets, must parse as bitcode, fit its
// kind and target, and pass the module check.
TEST(HelperModulesTest, EmbeddedModulesFitTheirTargets) {
  const struct {
    HelperKind kind;
    TargetID target;
  } modules[] = {{HelperKind::kMatrix, TargetID::kSpir32}, {HelperKind::kMatrix, TargetID::kSpir64},
                 {HelperKind::kYuv, TargetID::kSpir32}, {HelperKind::kYuv, TargetID::kSpir64}};
  for (const auto& m : modules) {
    // Names the kind and the triple, so a failure points at one of the four modules.
    SCOPED_TRACE(std::string(m.kind == HelperKind::kMatrix ? "matrix " : "yuv ") +
                 Target(m.target).triple);
    // A view of the embedded bytes for this kind and target.
    const llvm::StringRef bytes = EmbeddedHelperModules().Get(m.kind, m.target);
    // LLVM bitcode files begin with these four bytes, so an empty or wrong blob fails here rather
    // than inside the parser.
    ASSERT_TRUE(bytes.startswith("BC\xC0\xDE"));
    // Declared before the module, so the context is destroyed after the module that lives in it.
    llvm::LLVMContext context;
    llvm::Expected<std::unique_ptr<llvm::Module>> module =
        llvm::parseBitcodeFile(llvm::MemoryBufferRef(bytes, ""), context);
    // The streamed message is built only when the assertion fails, so takeError is called only on
    // a failed Expected.
    ASSERT_TRUE(static_cast<bool>(module)) << llvm::toString(module.takeError());
    // Both checkers report through a string, which must be empty.
    EXPECT_EQ(CheckHelperModule(**module, m.kind, m.target), "");
    EXPECT_EQ(testing::CheckModule(**module), "");
    // Only the YUV modules are expected to hold the weight globals.
    if (m.kind != HelperKind::kYuv) continue;
    // The weights of U and V: (0, -0.392, 2.02, 0) and (1.603, -0.815, 0, 0), over 255.
    const std::pair<const char*, std::vector<float>> weights[] = {
        {"yuv_U_values_ostrel", {0.0f, -0.0015372549f, 0.00792156905f, 0.0f}},
        {"yuv_V_values_ostrel", {0.00628627511f, -0.00319607859f, 0.0f, 0.0f}}};
    for (const auto& [name, values] : weights) {
      // The true flag lets the lookup also find globals of internal or private linkage.
      const llvm::GlobalVariable* global = (*module)->getGlobalVariable(name, true);
      ASSERT_NE(global, nullptr) << name;
      // llvm::cast asserts that the initializer is a ConstantDataVector.
      const auto* vector = llvm::cast<llvm::ConstantDataVector>(global->getInitializer());
      // Exact comparison: each lane must be the very float listed, not a near value.
      for (unsigned i = 0; i != 4; ++i) EXPECT_EQ(vector->getElementAsFloat(i), values[i]) << name;
    }
  }
}

// Returns the matrix arguments of a mangled matrix built-in as their sizes (0 for a float
// pointer), and its other parameters as type texts.
struct BuiltinShape {
  // Kept in mangled order. A back reference (PKS_ or S2_) repeats the entry of the first matrix
  // parameter.
  std::vector<std::string> params;  // "M2".."M4", "Pf", "j", "f", "Dv2_f", ...
  // The name PlainName gives. It picks the result type of the declaration built for the name.
  std::string plain;
};

// Walks the text after the plain name one parameter at a time. For
// "_Z12rsMatrixLoadP12rs_matrix4x4PK12rs_matrix2x2" the rest is "P12rs_matrix4x4PK12rs_matrix2x2",
// which gives M4 and then M2.
BuiltinShape ShapeOf(const std::string& name) {
  BuiltinShape shape;
  shape.plain = PlainName(name);
  // 4 plus the plain name's length skips "_Z", the two-digit length and the name itself.
  std::string rest = name.substr(4 + shape.plain.size());
  // Entry of the first matrix parameter, copied whenever a back reference follows.
  std::string first;
  while (!rest.empty()) {
    // Consumes prefix when rest starts with it, and reports whether it did.
    auto take = [&](const char* prefix) {
      if (rest.rfind(prefix, 0) != 0) return false;
      rest = rest.substr(std::string(prefix).size());
      return true;
    };
    if (take("PK12rs_matrix") || take("P12rs_matrix")) {
      // The digit after the prefix is the N of "NxN". The next line drops all three characters of
      // the size.
      shape.params.push_back("M" + rest.substr(0, 1));
      rest = rest.substr(3);
      if (first.empty()) first = shape.params.back();
    } else if (take("PKS_") || take("S2_")) {
      shape.params.push_back(first);
    } else if (take("PKf")) {
      shape.params.push_back("Pf");
    } else if (rest.rfind("Dv", 0) == 0) {
      shape.params.push_back(rest.substr(0, 5));
      rest = rest.substr(5);
    } else {
      // Anything else is taken as one letter, such as j or f.
      shape.params.push_back(rest.substr(0, 1));
      rest = rest.substr(1);
    }
  }
  return shape;
}

// Every helper of the map takes the calls of its key: the calls that a RenderScript
// compiler makes of the 43 built-ins (float3 arguments also coerced to int4 or widened to
// float4), with their matrices in every address space, once the signature fixer and the
// address-space correction have given them the internal matrix types. Each call whose key
// is in the map goes to that key's helper, whose type is the call's.
TEST(RSMatrixTest, EveryHelperTakesTheCallsOfItsKey) {
  // Only the internal matrix types are parsed. The test then builds every declaration and call
  // itself.
  Lowering l(kMatrixTypes, TargetID::kSpir64);
  ASSERT_TRUE(l.module);
  llvm::LLVMContext& context = l.context;
  llvm::Module& module = *l.module;
  llvm::Type* f32 = llvm::Type::getFloatTy(context);
  llvm::Type* i32 = llvm::Type::getInt32Ty(context);
  auto vector = [&](llvm::Type* element, unsigned n) { return llvm::FixedVectorType::get(element, n); };
  // "M3" names struct.rs_matrix3x3_internal, which kMatrixTypes defines. getTypeByName gives null
  // for a name the context lacks.
  auto matrix = [&](const std::string& kind) {
    return llvm::StructType::getTypeByName(context, "struct.rs_matrix" + kind.substr(1) + "x" +
                                                        kind.substr(1) + "_internal");
  };

  // A void function whose single block collects every generated call.
  auto* caller = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(context), false),
                                        llvm::GlobalValue::ExternalLinkage, "caller", module);
  llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "", caller));
  const std::map<std::string, std::string> map = MatrixMap();
  // Each kept call, and the helper its key maps to, checked after the lowering.
  std::map<llvm::CallInst*, std::string> expected;
  std::set<std::string> keys;
  std::vector<std::string> builtins = MatrixBuiltins();
  for (const std::string& name : builtins) {
    const BuiltinShape shape = ShapeOf(name);
    // The alternatives of each parameter's type, the first as declared.
    std::vector<std::vector<llvm::Type*>> alternatives;
    llvm::Type* result = llvm::Type::getVoidTy(context);
    for (const std::string& p : shape.params) {
      std::vector<llvm::Type*> types;
      // Each pointer gets four alternatives, address spaces 0 to 3. rsMatrixLoad of a matrix from
      // a float pointer thus yields 4 × 4 = 16 calls.
      if (p[0] == 'M' || p == "Pf") {
        for (unsigned space = 0; space != 4; ++space)
          types.push_back(llvm::PointerType::get(p == "Pf" ? f32 : matrix(p), space));
      } else if (p == "j") {
        types = {i32};
      } else if (p == "f") {
        types = {f32};
      } else if (p == "Dv3_f") {
        // A float3 may arrive as declared, coerced to int4, or widened to float4.
        types = {vector(f32, 3), vector(i32, 4), vector(f32, 4)};
      } else {
        // Any other vector, e.g. "Dv2_f", gets p[2] - '0' = 2 float lanes.
        types = {vector(f32, p[2] - '0')};
      }
      alternatives.push_back(types);
    }
    // The result type follows the plain name; every other built-in returns void.
    if (shape.plain == "rsMatrixGet") result = f32;
    if (shape.plain == "rsMatrixInverse" || shape.plain == "rsMatrixInverseTranspose")
      result = llvm::Type::getInt1Ty(context);
    // A matrix times a vector returns a vector as wide as the matrix: M3 gives <3 x float>.
    if (shape.plain == "rsMatrixMultiply" && shape.params[1].rfind("Dv", 0) == 0)
      result = vector(f32, shape.params[0][1] - '0');
    std::vector<llvm::Type*> declared;
    // The declaration takes each parameter's first alternative. Calls built with other
    // alternatives therefore carry another function type than their callee.
    for (const auto& types : alternatives) declared.push_back(types.front());
    llvm::Function* builtin = llvm::Function::Create(llvm::FunctionType::get(result, declared, false),
                                                     llvm::GlobalValue::ExternalLinkage, name, module);
    // Every combination of the alternatives.
    std::vector<size_t> pick(alternatives.size(), 0);
    for (;;) {
      std::vector<llvm::Type*> types;
      std::vector<llvm::Value*> args;
      // Undef arguments are enough, since the key is read from the call's types.
      for (size_t i = 0; i != pick.size(); ++i) {
        types.push_back(alternatives[i][pick[i]]);
        args.push_back(llvm::UndefValue::get(types.back()));
      }
      llvm::CallInst* call =
          builder.CreateCall(llvm::FunctionType::get(result, types, false), builtin, args);
      // The key comes from the call, not the declaration. Calls that differ only in an address
      // space or a coerced vector get keys of their own.
      const std::string key = RSBuiltin::MatrixCallKey(*call);
      const auto it = map.find(key);
      // Calls that find no helper are removed, so the lowering meets only calls it must redirect.
      if (it == map.end() || it->second == kUndefinedMatrixHelper) {
        call->eraseFromParent();
      } else {
        keys.insert(key);
        expected[call] = it->second;
      }
      // Advances the odometer. With 4 and 1 alternatives the picks run {0,0}, {1,0}, {2,0}, {3,0};
      // then pick[0] wraps, pick[1] wraps, i reaches 2 and the loop ends after 4 calls. A built-in
      // with no parameters gets exactly one call.
      size_t i = 0;
      while (i != pick.size() && ++pick[i] == alternatives[i].size()) pick[i++] = 0;
      if (i == pick.size()) break;
    }
  }
  // The block needs its terminator for the module check.
  builder.CreateRetVoid();
  // Only keys with a defined helper were gathered. Against the map's 367 keys, this leaves exactly
  // one key that is either undefined or never produced.
  EXPECT_EQ(keys.size(), 366u);

  // Each built-in is lowered once, in table order. Success is a false error code and no message.
  for (const std::string& name : builtins) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(l.Lower(name));
    EXPECT_EQ(l.messages, "");
  }
  // Each kept call now names its helper directly, with exactly the call's function type.
  for (const auto& [call, helper] : expected) {
    const llvm::Function* callee = call->getCalledFunction();
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->getName(), helper);
    EXPECT_EQ(callee->getFunctionType(), call->getFunctionType()) << helper;
  }
  EXPECT_EQ(testing::CheckModule(module), "");
}

// One matrix module and one YUV module per translation, whatever the number of their
// built-ins; the target chooses the module; a script that defines functions named like
// the anchors of other helper modules ("dummy") still links them.
TEST(RSMatrixTest, LinksEachModuleOncePerTranslation) {
  // Two matrix and two YUV built-ins, plus @dummy and @dummy_yuv_to_rgba_kernel defined by the
  // script itself.
  const std::string ir = std::string(kMatrixTypes) + R"(
declare float @_Z11rsMatrixGetPK12rs_matrix4x4jj(%struct.rs_matrix4x4_internal*, i32, i32)
declare void @_Z20rsMatrixLoadIdentityP12rs_matrix4x4(%struct.rs_matrix4x4_internal*)
declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)
declare <4 x float> @_Z18rsYuvToRGBA_float4hhh(i8 zeroext, i8 zeroext, i8 zeroext)
define void @dummy() {
  ret void
}
define void @dummy_yuv_to_rgba_kernel() {
  ret void
}
define float @f(%struct.rs_allocation addrspace(1)* %a) {
  %m = alloca %struct.rs_matrix4x4_internal
  call void @_Z20rsMatrixLoadIdentityP12rs_matrix4x4(%struct.rs_matrix4x4_internal* %m)
  %e = call float @_Z11rsMatrixGetPK12rs_matrix4x4jj(%struct.rs_matrix4x4_internal* %m, i32 1, i32 1)
  %y = call zeroext i8 @_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a, i32 0, i32 0)
  %c = call <4 x float> @_Z18rsYuvToRGBA_float4hhh(i8 zeroext %y, i8 zeroext 128, i8 zeroext 128)
  %x = extractelement <4 x float> %c, i32 0
  %s = fadd float %e, %x
  ret float %s
}
)";
  for (TargetID target : {TargetID::kSpir32, TargetID::kSpir64}) {
    SCOPED_TRACE(Target(target).triple);
    // The other target's modules do not even parse.
    const HelperModules embedded = EmbeddedHelperModules();
    HelperModules modules = embedded;
    (target == TargetID::kSpir64 ? modules.matrixSpir32 : modules.matrixSpir64) = "garbage";
    (target == TargetID::kSpir64 ? modules.yuvSpir32 : modules.yuvSpir64) = "garbage";
    Lowering l(ir, target, modules);
    ASSERT_TRUE(l.module);
    // The four built-ins are lowered one after another in the same translation, which is where a
    // second link would show.
    for (const char* name :
         {"_Z20rsMatrixLoadIdentityP12rs_matrix4x4", "_Z11rsMatrixGetPK12rs_matrix4x4jj",
          "_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj", "_Z18rsYuvToRGBA_float4hhh"}) {
      EXPECT_FALSE(l.Lower(name)) << name;
      EXPECT_EQ(l.messages, "");
      // No declaration of a lowered built-in is left for the output.
      EXPECT_EQ(l.module->getFunction(name), nullptr) << name;
    }
    // A second link would have brought a second anchor (a link failure) and renamed copies
    // of the helpers.
    for (const llvm::Function& function : *l.module)
      EXPECT_EQ(function.getName().find(".1"), llvm::StringRef::npos) << function.getName().str();
    // Both anchors are present, so the matrix module and the YUV module were each linked.
    EXPECT_NE(l.module->getFunction(kMatrixAnchorName), nullptr);
    EXPECT_NE(l.module->getFunction(kYuvAnchorName), nullptr);
    // The script's own @dummy survives both links.
    EXPECT_NE(l.module->getFunction("dummy"), nullptr);
    // The calls in f keep their source order, and each now names its "_ZL" helper.
    EXPECT_TRUE(InOrder(l.Text("f"),
                        {"call void @_ZL20rsMatrixLoadIdentityP21rs_matrix4x4_internal(",
                         "call float @_ZL11rsMatrixGetP21rs_matrix4x4_internaljj(",
                         "call zeroext i8 @_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj(",
                         "call <4 x float> @_ZL18rsYuvToRGBA_float4hhh("}));
    // The links leave the target's data layout in place.
    EXPECT_EQ(l.module->getDataLayoutStr(), Target(target).dataLayout);
    EXPECT_EQ(testing::CheckModule(*l.module), "");
  }
}

// The script still holds its own matrix type, of the same body as the internal one and
// met first, so the linker gives it to the helpers: each call passes its matrix cast to
// that type and the module verifies.
TEST(RSMatrixTest, ScriptMatrixTypeOfTheSameBody) {
  Lowering l(std::string("%struct.rs_matrix4x4 = type { [16 x float] }\n") + kMatrixTypes + R"(
define <4 x float> @f(%struct.rs_matrix4x4 addrspace(1)* %g, <4 x float> %v) {
  %m = alloca %struct.rs_matrix4x4
  %p = bitcast %struct.rs_matrix4x4* %m to %struct.rs_matrix4x4_internal*
  call void @_Z20rsMatrixLoadIdentityP12rs_matrix4x4(%struct.rs_matrix4x4_internal* %p)
  %q = bitcast %struct.rs_matrix4x4 addrspace(1)* %g to %struct.rs_matrix4x4_internal addrspace(1)*
  %r = call <4 x float> @_Z16rsMatrixMultiplyPK12rs_matrix4x4Dv4_f(%struct.rs_matrix4x4_internal addrspace(1)* %q, <4 x float> %v)
  ret <4 x float> %r
}
declare void @_Z20rsMatrixLoadIdentityP12rs_matrix4x4(%struct.rs_matrix4x4_internal*)
declare <4 x float> @_Z16rsMatrixMultiplyPK12rs_matrix4x4Dv4_f(%struct.rs_matrix4x4_internal addrspace(1)*, <4 x float>)
)", TargetID::kSpir64);
  ASSERT_TRUE(l.module);
  // Lowered one after the other. The multiply reads a matrix in global memory.
  for (const char* name : {"_Z20rsMatrixLoadIdentityP12rs_matrix4x4",
                           "_Z16rsMatrixMultiplyPK12rs_matrix4x4Dv4_f"}) {
    EXPECT_FALSE(l.Lower(name)) << name;
    EXPECT_EQ(l.messages, "");
  }
  // The multiply's helper is the one for global memory (PU3AS1), matching the addrspace(1) pointer
  // %q.
  EXPECT_TRUE(InOrder(l.Text("f"), {"@_ZL20rsMatrixLoadIdentityP21rs_matrix4x4_internal(",
                                    "@_ZL16rsMatrixMultiplyPU3AS121rs_matrix4x4_internalDv4_f("}));
  EXPECT_EQ(testing::CheckModule(*l.module), "");
}

TEST(RSMatrixTest, AModuleOfTheOtherTargetDoesNotServe) {
  // Only the spir32 matrix module is replaced, and the translation runs for spir32.
  HelperModules modules = EmbeddedHelperModules();
  modules.matrixSpir32 = "not bitcode";
  Lowering l(std::string(kMatrixTypes) +
                 "declare void @_Z20rsMatrixLoadIdentityP12rs_matrix2x2(%struct.rs_matrix2x2_internal*)\n",
             TargetID::kSpir32, modules);
  ASSERT_TRUE(l.module);
  const std::error_code ec = l.Lower("_Z20rsMatrixLoadIdentityP12rs_matrix2x2");
  EXPECT_TRUE(ec);
  // The parse failure comes back in the category llvm_error_category returns, with a single fatal
  // message.
  EXPECT_EQ(ec.category(), llvm_error_category());
  EXPECT_EQ(l.messages, "FATAL ERROR: failed to parse helper bitcode");
}

// Refusals of calls that find no helper, and of helper modules that cannot serve.
TEST(RSMatrixTest, Refusals) {
  // @clash is defined by the script, and its bitcode copy defines it again. Linking that copy into
  // the script's module meets two definitions of one name.
  const std::string clash = "define void @clash() {\n  ret void\n}\n";
  const std::string clashing = Bitcode(clash, TargetID::kSpir32);
  // A YUV module without the U getter, and one whose Y getter takes a byte pointer.
  const std::string noGetter =
      Bitcode("define void @ostrel.yuv.anchor() {\n  ret void\n}\n", TargetID::kSpir32);
  // The Y getter here takes an i8 pointer instead of the descriptor pointer, and the anchor calls
  // it.
  const std::string otherGetter = Bitcode(
      "define internal i8 @_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj(i8 addrspace(1)* %a, i32 %x, i32 %y) {\n"
      "  ret i8 0\n}\n"
      "define void @ostrel.yuv.anchor(i8 addrspace(1)* %a) {\n"
      "  %y = call i8 @_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj(i8 addrspace(1)* %a, i32 0, i32 0)\n"
      "  ret void\n}\n",
      TargetID::kSpir32);
  // One refusal per row: a label, the script text, the built-in to lower, and replacement spir32
  // modules where not empty. Then come the expected code and the exact message, which is empty for
  // none.
  const struct {
    const char* what;
    std::string ir;
    const char* builtin;
    llvm::StringRef matrixModule;
    llvm::StringRef yuvModule;
    TranslationError code;
    const char* message;
  } cases[] = {
      {"rsMatrixSet on a global matrix",
       "declare void @_Z11rsMatrixSetP12rs_matrix2x2jjf(%struct.rs_matrix2x2_internal*, i32, i32, float)\n"
       "declare void @\"_Z11rsMatrixSetP12rs_matrix2x2jjf.call\"(%struct.rs_matrix2x2_internal addrspace(1)*, i32, i32, float)\n"
       "define void @f(%struct.rs_matrix2x2_internal addrspace(1)* %m) {\n"
       "  call void @\"_Z11rsMatrixSetP12rs_matrix2x2jjf.call\"(%struct.rs_matrix2x2_internal addrspace(1)* %m, i32 0, i32 1, float 2.0)\n"
       "  ret void\n}\n",
       "_Z11rsMatrixSetP12rs_matrix2x2jjf", {}, {}, TranslationError::kUnsupportedAddressSpaceUsage,
       "FATAL ERROR:   call void @_Z11rsMatrixSetP12rs_matrix2x2jjf(%struct.rs_matrix2x2_internal "
       "addrspace(1)* %m, i32 0, i32 1, float 2.000000e+00)\n"},
      {"a 3x3 matrix times a float4, for which no helper exists",
       "declare <3 x float> @_Z16rsMatrixMultiplyPK12rs_matrix3x3Dv3_f(%struct.rs_matrix3x3_internal*, <4 x float>)\n"
       "define <3 x float> @f(%struct.rs_matrix3x3_internal* %m, <4 x float> %v) {\n"
       "  %r = call <3 x float> @_Z16rsMatrixMultiplyPK12rs_matrix3x3Dv3_f(%struct.rs_matrix3x3_internal* %m, <4 x float> %v)\n"
       "  ret <3 x float> %r\n}\n",
       "_Z16rsMatrixMultiplyPK12rs_matrix3x3Dv3_f", {}, {}, TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR:   %r = call <3 x float> @_Z16rsMatrixMultiplyPK12rs_matrix3x3Dv3_f("
       "%struct.rs_matrix3x3_internal* %m, <4 x float> %v)\n"},
      {"a helper of another type than the call",
       "declare double @_Z11rsMatrixGetPK12rs_matrix2x2jj(%struct.rs_matrix2x2_internal*, i32, i32)\n"
       "define double @f(%struct.rs_matrix2x2_internal* %m) {\n"
       "  %r = call double @_Z11rsMatrixGetPK12rs_matrix2x2jj(%struct.rs_matrix2x2_internal* %m, i32 0, i32 0)\n"
       "  ret double %r\n}\n",
       "_Z11rsMatrixGetPK12rs_matrix2x2jj", {}, {}, TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR:   %r = call double @_Z11rsMatrixGetPK12rs_matrix2x2jj("
       "%struct.rs_matrix2x2_internal* %m, i32 0, i32 0)\n"},
      {"a matrix module that does not link",
       "declare void @_Z17rsMatrixTransposeP12rs_matrix2x2(%struct.rs_matrix2x2_internal*)\n" + clash,
       "_Z17rsMatrixTransposeP12rs_matrix2x2", clashing, {},
       TranslationError::kFailedToLinkHelperFunctions, ""},
      {"a YUV module that does not link",
       "declare <4 x float> @_Z18rsYuvToRGBA_float4hhh(i8, i8, i8)\n" + clash,
       "_Z18rsYuvToRGBA_float4hhh", {}, clashing, TranslationError::kFailedToLinkHelperFunctions, ""},
      {"a YUV module without the helper",
       "declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_U13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)\n",
       "_Z25rsGetElementAtYuv_uchar_U13rs_allocationjj", {}, noGetter,
       TranslationError::kFailedToLinkHelperFunctions,
       "FATAL ERROR: declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_U13rs_allocationjj("
       "%struct.rs_allocation addrspace(1)*, i32, i32)\n\n"},
      {"a YUV getter that does not take the allocation descriptor",
       "declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)\n",
       "_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj", {}, otherGetter,
       TranslationError::kFailedToTransformRSFunction,
       "FATAL ERROR: define internal i8 @_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj("
       "i8 addrspace(1)* %a, i32 %x, i32 %y) {\n  ret i8 0\n}\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HelperModules modules = EmbeddedHelperModules();
    if (!c.matrixModule.empty()) modules.matrixSpir32 = c.matrixModule;
    if (!c.yuvModule.empty()) modules.yuvSpir32 = c.yuvModule;
    // Every case runs on spir32, whose modules are the ones a row may replace.
    Lowering l(kMatrixTypes + c.ir, TargetID::kSpir32, modules);
    ASSERT_TRUE(l.module);
    // The returned error must carry the row's code.
    EXPECT_EQ(l.Lower(c.builtin), make_error_code(c.code));
    EXPECT_EQ(l.messages, c.message);
    // A link that failed is tried again by the next built-in.
    if (c.code == TranslationError::kFailedToLinkHelperFunctions && c.message[0] == '\0') {
      EXPECT_EQ(l.Lower(c.builtin), make_error_code(c.code));
    }
  }
}

// The getters take the translator's allocation descriptor and the conversions keep their
// types: each call goes to its helper, the built-in's declaration goes.
TEST(RSYuvTest, CallsGoToTheLinkedHelpers) {
  const char* ir = R"(
declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)
declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_U13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)
declare zeroext i8 @_Z25rsGetElementAtYuv_uchar_V13rs_allocationjj(%struct.rs_allocation addrspace(1)*, i32, i32)
declare <4 x float> @_Z18rsYuvToRGBA_float4hhh(i8 zeroext, i8 zeroext, i8 zeroext)
declare <4 x i8> @_Z18rsYuvToRGBA_uchar4hhh(i8 zeroext, i8 zeroext, i8 zeroext)
define <4 x i8> @f(%struct.rs_allocation addrspace(1)* %a, i32 %x, i32 %y, <4 x float> addrspace(1)* %out) {
  %l = call zeroext i8 @_Z25rsGetElementAtYuv_uchar_Y13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a, i32 %x, i32 %y)
  %u = call zeroext i8 @_Z25rsGetElementAtYuv_uchar_U13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a, i32 %x, i32 %y)
  %v = call zeroext i8 @_Z25rsGetElementAtYuv_uchar_V13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a, i32 %x, i32 %y)
  %c = call <4 x float> @_Z18rsYuvToRGBA_float4hhh(i8 zeroext %l, i8 zeroext %u, i8 zeroext %v)
  store <4 x float> %c, <4 x float> addrspace(1)* %out
  %p = call <4 x i8> @_Z18rsYuvToRGBA_uchar4hhh(i8 zeroext %l, i8 zeroext %u, i8 zeroext %v)
  ret <4 x i8> %p
}
)";
  for (TargetID target : {TargetID::kSpir32, TargetID::kSpir64}) {
    SCOPED_TRACE(Target(target).triple);
    Lowering l(ir, target);
    ASSERT_TRUE(l.module);
    // Each YUV helper name without its "L" is the built-in's name.
    // "_ZL25rsGetElementAtYuv_uchar_Y…" becomes "_Z25rsGetElementAtYuv_uchar_Y…".
    for (const char* name : kYuvHelperNames) {
      std::string builtin = name;
      builtin.erase(2, 1);
      EXPECT_FALSE(l.Lower(builtin)) << name;
      // The built-in's declaration is gone once it is lowered.
      EXPECT_EQ(l.module->getFunction(builtin), nullptr) << builtin;
    }
    EXPECT_TRUE(InOrder(
        l.Text("f"),
        {"call zeroext i8 @_ZL25rsGetElementAtYuv_uchar_Y13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a",
         "call zeroext i8 @_ZL25rsGetElementAtYuv_uchar_U13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a",
         "call zeroext i8 @_ZL25rsGetElementAtYuv_uchar_V13rs_allocationjj(%struct.rs_allocation addrspace(1)* %a",
         "call <4 x float> @_ZL18rsYuvToRGBA_float4hhh(", "call <4 x i8> @_ZL18rsYuvToRGBA_uchar4hhh("}));
    // The module's descriptor and the translator's are one type.
    EXPECT_EQ(l.module->getFunction(kYuvHelperNames[0])->getArg(0)->getType(),
              llvm::PointerType::get(l.allocations->GetRSAllocationType(), 1));
    EXPECT_EQ(testing::CheckModule(*l.module), "");
  }
}

}  // namespace
}  // namespace ostrel
