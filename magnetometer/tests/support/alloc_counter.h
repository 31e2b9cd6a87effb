// Counts heap allocations of the whole process between Begin and End.
#pragma once

namespace velmor_test {

void AllocCountingBegin();
// Allocations (malloc, calloc, realloc, aligned forms, operator new) since Begin.
long AllocCountingEnd();

}  // namespace velmor_test
