#!/usr/bin/env bash
# The radio library at work: a radio HAL and a telephony client, two processes of the
# host's simulated binder, pass one setupXcapUserAgentString request, its acknowledgement,
# its IMS response and an indication; then the same inside one process through the
# passthrough wrappers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The library logs to stderr (the host stand-in of the Android log); shown on failure only.
"$build/bin/radio_demo" 2>"$log" || { cat "$log" >&2; exit 1; }
