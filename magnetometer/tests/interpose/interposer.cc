// Generic names that the library defines too, each counting its calls. Loaded
// globally ahead of the library, they would capture its internal calls unless the
// library binds them to its own definitions.
#include "velmormag.h"

namespace {
int gCalls;
}

extern "C" {
__attribute__((visibility("default"))) int interposer_calls() { return gCalls; }
float* sort(float* values, int) {
    ++gCalls;
    return values;
}
float mean(const float*, int) {
    ++gCalls;
    return 0.0f;
}
float dot(const float*, const float*, int) {
    ++gCalls;
    return 0.0f;
}
int LPF(const DataBuffer*, DataBuffer*, const float*, const float*, int, int) {
    ++gCalls;
    return 1;
}
}
