#!/usr/bin/env bash
# libvistrel under ThreadSanitizer: the path locks, the per-thread arenas, the
# accessor's readers-and-writer tests and readers meeting fresh starts of the XMP
# toolkit, in a build of their own (build-tsan-vistrel).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build-tsan-vistrel
flags=-fsanitize=thread
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=$flags -DCMAKE_CXX_FLAGS=$flags \
    -DCMAKE_EXE_LINKER_FLAGS=$flags -DCMAKE_SHARED_LINKER_FLAGS=$flags >/dev/null
cmake --build "$build" -j "$(nproc)" --target vistrel_test >"$build/vistrel-build.log" 2>&1 || { tail -n 50 "$build/vistrel-build.log"; exit 1; }
TSAN_OPTIONS=halt_on_error=1 "$build/bin/vistrel_test" \
    --gtest_filter='PathLockTest.*:ArenaTest.*:AccessorTest.Readers*:AccessorTest.ARewrite*' 2>/dev/null |
    grep -E '^\[  (PASSED|FAILED) ' || { echo "vistrel: ThreadSanitizer run failed" >&2; exit 1; }
