#!/usr/bin/env bash
# libvelmormag at work: the replay program feeds the bundled recording of a synthetic
# device (hard-iron offset 12, -25, 8 microtesla) through the library and shows the
# calibration reaching accuracy 3 with that offset, then the calibration file it wrote.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== libvelmormag: replaying magnetometer/data/synthetic_tumble_turn.csv"
# The test variant of the library lets the calibration file live in a temporary directory.
"$build/bin/velmor_replay" --lib "$build/lib/libvelmormag_test.so" --calib "$tmp/magpara" \
    "$root/magnetometer/data/synthetic_tumble_turn.csv" 2>/dev/null >"$tmp/out.csv"
awk -F, 'BEGIN { last = -1 } NR == 1 { next }
         $2 != last { printf "sample %3d: accuracy %d  offset (uT) %8s %8s %8s\n", NR - 1, $2, $6, $7, $8; last = $2 }
         END { printf "sample %3d: accuracy %d  offset (uT) %8s %8s %8s  azimuth %s  gyro z %s rad/s\n",
                      NR - 1, $2, $6, $7, $8, $9, $24 }' "$tmp/out.csv"
printf 'calibration file: %s' "$(cat "$tmp/magpara")" | tr -d '\r'
echo
