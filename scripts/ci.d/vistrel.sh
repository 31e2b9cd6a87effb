#!/usr/bin/env bash
# libvistrel under ThreadSanitizer: the path locks, the per-thread arenas, the
# accessor's readers-and-writer tests, the namespace registries of the library's copies
# of the XMP toolkit (readers meeting fresh starts), the app's own toolkit beside the
# library's, and the copies loaded where the process restricts loading, in a build of
# their own (build-tsan-vistrel).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build-tsan-vistrel
flags=-fsanitize=thread
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=$flags -DCMAKE_CXX_FLAGS=$flags \
    -DCMAKE_EXE_LINKER_FLAGS=$flags -DCMAKE_SHARED_LINKER_FLAGS=$flags >/dev/null
cmake --build "$build" -j "$(nproc)" --target vistrel_test vistrel_toolkit_copy_test >"$build/vistrel-build.log" 2>&1 ||
    { tail -n 50 "$build/vistrel-build.log"; exit 1; }
run() {
    TSAN_OPTIONS=halt_on_error=1 "$@" 2>/dev/null | grep -E '^\[  (PASSED|FAILED) ' ||
        { echo "vistrel: ThreadSanitizer run failed: $*" >&2; exit 1; }
}
run "$build/bin/vistrel_test" --gtest_filter='PathLockTest.*:ArenaTest.*:AccessorTest.Readers*:AccessorTest.ARewrite*:XmpNamespacesTest.*:XmpSharedToolkitTest.*'
run "$build/bin/vistrel_toolkit_copy_test"
