// Prints the reflection-info block of ostrel output files.
//   reflect_dump FILE...
#include <cstdio>

#include "reflect_reader.h"

namespace {

// Skips an empty class entirely, so a kernel that takes no globals of a class prints no line for
// it.
void PrintNames(const char* what, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::printf("    %s:", what);
  for (const std::string& name : names) std::printf(" %s", name.c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (ostrel::e2e::AsksForHelp(argc, argv)) {
    std::printf(
        "usage: reflect_dump FILE...\n"
        "Prints the reflection-info block of each ostrel output FILE: where its SPIR bitcode\n"
        "lies and how long it is, the global context's size and fields, and each kernel with\n"
        "its input and output, its flags and the script globals it takes, by class.\n"
        "Exit status 1 when a FILE cannot be read as an ostrel output.\n");
    return 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string bytes, error;
    ostrel::e2e::Reflection r;
    // When ReadFile fails, `error` stays empty, which is why the message falls back to "cannot
    // read".
    if (!ostrel::e2e::ReadFile(argv[i], bytes) || !ostrel::e2e::ReadReflection(bytes, r, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.empty() ? "cannot read" : error.c_str());
      // Records the failure but goes on to the remaining files.
      status = 1;
      continue;
    }
    std::printf("%s: bitcode at %u, %u bytes; global context %u bytes\n", argv[i],
                r.bitcodeOffset, r.bitcodeSize, r.globalContextSize);
    for (const auto& field : r.globalContext)
      std::printf("  field %s offset %u size %u\n", field.name.c_str(), field.offset, field.size);
    for (const auto& k : r.kernels) {
      // The bool flags print as 0 or 1.
      std::printf("  kernel %s input %d output %d global-context %d user-data %d\n",
                  k.name.empty() ? "(empty slot)" : k.name.c_str(), k.input, k.output,
                  k.usesGlobalContext, k.userData);
      PrintNames("pointers", k.pointers);
      PrintNames("allocations", k.allocations);
      PrintNames("1D images", k.images1D);
      PrintNames("2D images", k.images2D);
      PrintNames("samplers", k.samplers);
    }
  }
  return status;
}
