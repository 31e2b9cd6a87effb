// Under AddressSanitizer, arena memory that is not handed out is poisoned, so that
// reading past the end of a buffer, or memory kept for reuse, is reported.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VISTREL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VISTREL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VISTREL_POISON(p, n) ((void)(p), (void)(n))
#define VISTREL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
