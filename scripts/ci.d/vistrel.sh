#!/usr/bin/env bash
# libvistrel under ThreadSanitizer: the path locks, the per-thread arenas, the library's
# own thread over a process's life (forks, exit() while threads read), the work its
# threads do for callers (exceptions, cancellation, scheduling, signals), the accessor's
# readers-and-writer tests, the namespace registries of the library's copies of the XMP
# toolkit (readers meeting fresh starts), the app's own toolkit beside the library's, and
# the copies loaded where the process restricts loading, in a build of their own
# (build-tsan-vistrel).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build-tsan-vistrel
flags=-fsanitize=thread
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=$flags -DCMAKE_CXX_FLAGS=$flags \
    -DCMAKE_EXE_LINKER_FLAGS=$flags -DCMAKE_SHARED_LINKER_FLAGS=$flags >/dev/null
cmake --build "$build" -j "$(nproc)" --target vistrel_test vistrel_toolkit_copy_test >"$build/vistrel-build.log" 2>&1 ||
    { tail -n 50 "$build/vistrel-build.log"; exit 1; }
# Runs a test program with its output in the log $1: prints its summary line, or, when it
# fails, the end of the log (the sanitizer's report).
run() {
    local log=$1
    shift
    if TSAN_OPTIONS=halt_on_error=1 "$@" >"$log" 2>&1; then
        grep -E '^\[  (PASSED|FAILED) ' "$log"
    else
        tail -n 100 "$log" >&2
        echo "vistrel: ThreadSanitizer run failed: $*" >&2
        return 1
    fi
}
# The suites of new namespaces read 40 large photos each (a minute or two under the
# sanitizer): they run in processes of their own, beside each other.
run "$build/namespaces.log" "$build/bin/vistrel_test" --gtest_filter='XmpNamespacesTest.*' &
namespaces=$!
run "$build/shared-toolkit.log" "$build/bin/vistrel_test" --gtest_filter='XmpSharedToolkitTest.*' &
shared=$!
status=0
run "$build/locks.log" "$build/bin/vistrel_test" \
    --gtest_filter='PathLockTest.*:ArenaTest.*:ProcessLifeTest.*:LibraryThreadsTest.*:AccessorTest.Readers*:AccessorTest.ARewrite*' || status=1
run "$build/toolkit-copy.log" "$build/bin/vistrel_toolkit_copy_test" || status=1
wait "$namespaces" || status=1
wait "$shared" || status=1
exit "$status"
