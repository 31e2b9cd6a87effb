#!/usr/bin/env bash
# ostrel's input path under libFuzzer (clang-14, AddressSanitizer and UndefinedBehaviorSanitizer)
# for a bounded time: what the program does with an input, from the parse in its limited
# child process to the written output, for both targets. Seeds: the translator's test
# fixtures and translator/fuzz/corpus (inputs found earlier). A crash, a hang, a leak or an
# allocation above 1 GiB fails the job, in the translator or in its parsing child (where
# the child's memory limit must stop it first); a refused input, or a reader crash that the
# child takes, is fine. OSTREL_FUZZ_SECONDS sets the fuzzing time (default 30).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build-fuzz-ostrel
# Coverage and the sanitizers matter here, not the speed of the translator's own code (the
# time goes to LLVM and to forking the parse child): no optimisation and line tables only
# keep the build to about two minutes on two cores.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Fuzz \
    -DCMAKE_C_FLAGS="-O0 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O0 -gline-tables-only" \
    -DENABLE_SANITIZERS=ON -DOSTREL_FUZZER=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ostrel_input_fuzzer ostrel_fixtures \
    >"$build/fuzz-build.log" 2>&1 || { tail -n 50 "$build/fuzz-build.log"; exit 1; }

corpus=$(mktemp -d)
artifacts=$(mktemp -d)
trap 'rm -rf "$corpus" "$artifacts"' EXIT
cp "$build"/translator/tests/fixtures/*.bc "$root"/translator/fuzz/corpus/*.bc "$corpus"/
# The per-input timeout lies above the parse child's own time limit (60 s), so that only a
# translator that hangs itself counts. Reader crashes in the parsing child leave artifacts
# (and sanitizer reports named after the child, in the working directory) but do not end
# the run; an allocation above the limit leaves an "oom-" artifact wherever it happens.
status=0
cd "$artifacts"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/bin/ostrel_input_fuzzer" -max_total_time="${OSTREL_FUZZ_SECONDS:-30}" -timeout=90 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$build/fuzz.log" 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+DONE|Done |stat::)' "$build/fuzz.log" || true
for found in "$artifacts"/oom-*; do
    [ -e "$found" ] || continue
    echo "ostrel fuzzing: runaway allocation, input kept as $build/$(basename "$found")" >&2
    cp "$found" "$build/"
    status=1
done
if [ "$status" -ne 0 ]; then
    tail -n 60 "$build/fuzz.log" >&2
    cp "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$build/" 2>/dev/null || true
fi
exit "$status"
