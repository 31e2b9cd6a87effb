#!/usr/bin/env bash
# Runs one libvistrel example the way the README describes it, in a temporary working
# directory, on a photo made here: a 64 x 48 JPEG from cjpeg, packed into a stereo photo by
# example_vistrel_capture.
#
#   run_vistrel_example.sh capture|read|google BIN_DIR CJPEG
#
# capture: packs the capture with the ENABLE_GDEPTH switch off;
# read:    rewrites the last touch point of that photo with example_vistrel_read;
# google:  packs the capture with the switch on (sdcard/ENABLE_GDEPTH in the working
#          directory) and reads the Google depth map back with example_vistrel_google.
# Exits 77 (skipped) when cjpeg is missing, except under CI=true.
set -euo pipefail
step=$1 bin=$2 cjpeg=${3:-}
if [ -z "$cjpeg" ] || [ ! -x "$cjpeg" ]; then
    echo "cjpeg is not installed" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

LC_ALL=C awk 'BEGIN { printf "P6\n64 48\n255\n"
    for (y = 0; y < 48; y++) for (x = 0; x < 64; x++) printf "%c%c%c", x * 4, y * 5, 128 }' >in.ppm
"$cjpeg" -quality 90 -outfile in.jpg in.ppm
[ "$step" = google ] && mkdir sdcard && touch sdcard/ENABLE_GDEPTH

# The library logs to standard error; it is shown only when a step fails.
run() {
    if ! "$@" 2>log; then
        cat log >&2
        echo "failed: $*" >&2
        exit 1
    fi
}

run "$bin/example_vistrel_capture" in.jpg photo.jpg
case $step in
capture)
    ;;
read)
    run "$bin/example_vistrel_read" photo.jpg
    ;;
google)
    run "$bin/example_vistrel_google" photo.jpg depth.png
    if [ "$(head -c 8 depth.png | od -A n -t x1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        echo "the depth map read back is not a PNG" >&2
        exit 1
    fi
    echo "depth.png: $(wc -c <depth.png) bytes of PNG"
    ;;
*)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
