#!/usr/bin/env bash
# Runs one libvistrel example the way the README describes it, in a temporary working
# directory, on a photo made here: a 64 x 48 JPEG from cjpeg, packed into a stereo photo by
# example_vistrel_capture.
#
#   run_vistrel_example.sh STEP BIN_DIR CJPEG
#
# capture:  packs the capture with the ENABLE_GDEPTH switch off;
# read:     rewrites the last touch point of that photo with example_vistrel_read;
# google:   packs the capture with the switch on (sdcard/ENABLE_GDEPTH in the working
#           directory) and reads the Google depth map back with example_vistrel_google.
# What the examples do with files that lack what they look for:
# read_plain:     example_vistrel_read on the plain JPEG: says it found no depth
#                 information, and writes it;
# read_notjpeg:   example_vistrel_read on a text file: exits 1, the file unchanged;
# google_nodepth: example_vistrel_google on the photo packed with the switch off: exits
#                 1 and makes no DEPTH_OUT.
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

# Runs an example that must refuse: exit status 1 and `message` on standard error; its
# standard output is shown.
refused() {
    local message=$1 status=0
    shift
    "$@" 2>log || status=$?
    if [ "$status" -ne 1 ] || ! grep -qF -- "$message" log; then
        cat log >&2
        echo "expected exit status 1 and \"$message\" from: $* (status $status)" >&2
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
read_plain)
    run "$bin/example_vistrel_read" in.jpg
    ;;
read_notjpeg)
    printf 'not a photo\n' >notjpeg.txt
    refused "notjpeg.txt was not rewritten" "$bin/example_vistrel_read" notjpeg.txt
    [ "$(cat notjpeg.txt)" = "not a photo" ] || { echo "notjpeg.txt was changed" >&2; exit 1; }
    echo "notjpeg.txt: refused"
    ;;
google_nodepth)
    refused "photo.jpg has no Google depth map" "$bin/example_vistrel_google" photo.jpg depth.png
    [ ! -e depth.png ] || { echo "depth.png was made" >&2; exit 1; }
    echo "photo.jpg: no depth map, none saved"
    ;;
*)
    echo "unknown step $step" >&2
    exit 2
    ;;
esac
