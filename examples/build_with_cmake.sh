#!/usr/bin/env bash
# Builds examples in a CMake project outside the source tree that finds the libraries
# through the build's pkg-config files (pkg_check_modules with IMPORTED_TARGET, see
# pkg_config_project/CMakeLists.txt), and runs them: each must link and load its
# libraries with nothing else set (no LD_LIBRARY_PATH).
#
#   build_with_cmake.sh CMAKE PC_DIR EXAMPLES_DIR RECORDING [CMAKE_ARG...]
#
# PC_DIR is the build's lib/pkgconfig; RECORDING the magnetometer recording that the
# calibration example replays. The last line printed is the calibration example's.
set -euo pipefail
cmake=$1 pc_dir=$2 examples=$3 recording=$4
shift 4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/project"
cp "$examples/pkg_config_project/CMakeLists.txt" "$tmp/project/"

quiet() {
    if ! "$@" >"$tmp/log" 2>&1; then
        cat "$tmp/log" >&2
        echo "failed: $*" >&2
        exit 1
    fi
}
export PKG_CONFIG_PATH=$pc_dir
unset LD_LIBRARY_PATH
quiet "$cmake" -S "$tmp/project" -B "$tmp/build" -DEXAMPLES="$examples" -DCMAKE_BUILD_TYPE= "$@"
quiet "$cmake" --build "$tmp/build" -j 2

bin=$tmp/build
quiet "$bin/radio_hal_and_client"
quiet "$bin/camera_callback_client"
# Loads the library, which finds no photo.
if "$bin/vistrel_read" "$tmp/none.jpg" 2>"$tmp/log" || ! grep -q "^cannot read $tmp/none.jpg$" "$tmp/log"; then
    cat "$tmp/log" >&2
    echo "vistrel_read: expected \"cannot read\" and exit status 1" >&2
    exit 1
fi
"$bin/velmormag_calibrate" "$recording" 2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }
