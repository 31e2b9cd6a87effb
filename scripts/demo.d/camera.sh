#!/usr/bin/env bash
# The camera callback-client library at work: a camera app creates a callback client in a
# camera server, two processes of the host's simulated binder, and hands it its buffer
# callback; the server dequeues a buffer through it, draws, sets the timestamp and
# enqueues the buffer, which the app then reads.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The library logs to stderr (the host stand-in of the Android log); shown on failure only.
"$build/bin/camera_demo" 2>"$log" || { cat "$log" >&2; exit 1; }
