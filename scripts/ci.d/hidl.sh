#!/usr/bin/env bash
# Extra checks of the HIDL platform layer:
# - a bounded libFuzzer run (clang-14, ASan+UBSan) over the receiving path of parcels;
# - the transport, death, stub and passthrough tests under ThreadSanitizer, with those of
#   the camera library (calls back into the caller while it waits, replies from inside
#   the implementation).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=$(nproc)
fuzz_seconds=${HIDL_FUZZ_SECONDS:-20}

run_quiet() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "hidl: failed: $*" >&2
        exit 1
    fi
}

echo "hidl: fuzz_parcel_unflatten (${fuzz_seconds}s)"
fuzz=$root/build-fuzz
mkdir -p "$fuzz"
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
# Built without optimisation: the target links both interface libraries and the parent
# radio library, whose generated code would cost the optimiser minutes on two cores; the
# bounded run still executes thousands of inputs a second.
run_quiet "$fuzz/ci.log" env CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG= -DBUILD_BENCHMARKS=OFF -DHIDL_FUZZ=ON \
    -DCMAKE_C_FLAGS="$san -g1" -DCMAKE_CXX_FLAGS="$san -g1"
run_quiet "$fuzz/ci.log" cmake --build "$fuzz" -j "$jobs" --target fuzz_parcel_unflatten
corpus=$fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
HX_FUZZ_SEEDS=$corpus "$fuzz/bin/fuzz_parcel_unflatten" -runs=0 "$corpus" >"$fuzz/run.log" 2>&1
if ! "$fuzz/bin/fuzz_parcel_unflatten" -max_total_time="$fuzz_seconds" -rss_limit_mb=1024 -print_final_stats=1 \
        -artifact_prefix="$fuzz/" "$corpus" >"$fuzz/run.log" 2>&1; then
    tail -n 60 "$fuzz/run.log"
    echo "hidl: the fuzzer found a failure (reproducer in $fuzz/crash-* or $fuzz/leak-*)" >&2
    exit 1
fi
grep -E "stat::number_of_executed_units" "$fuzz/run.log" || true

echo "hidl: transport tests under ThreadSanitizer"
tsan=$root/build-tsan
mkdir -p "$tsan"
# -O1 and line tables: the build type's own flags (-O2 -g) follow the general ones on the
# command line and would win, so they are replaced rather than added to.
opt="-O1 -g1 -DNDEBUG"
run_quiet "$tsan/ci.log" cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
run_quiet "$tsan/ci.log" cmake --build "$tsan" -j "$jobs" --target platform_hwbinder_test platform_hx_test \
    camera_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$tsan/bin/platform_hwbinder_test" --gtest_brief=1
# ThreadSanitizer intercepts sleep() itself, so the retry test (which replaces it) is left out.
"$tsan/bin/platform_hx_test" --gtest_brief=1 --gtest_filter=-Service.GetServiceRetriesWhileTheServiceIsMissing
"$tsan/bin/camera_test" --gtest_brief=1 --gtest_filter=-*ServiceSuite*.GetServiceRetriesWhileTheServiceIsMissingOrDead
echo "hidl: extra checks passed"
