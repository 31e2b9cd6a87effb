#!/usr/bin/env bash
# Builds one example outside CMake, with nothing but the flags of the build's pkg-config
# file, and runs it: the flags give every include folder and library it needs.
#
#   build_with_pkg_config.sh PKG_CONFIG PC_DIR COMPILER SOURCE PACKAGE [ARG...]
#
# PC_DIR is the build's lib/pkgconfig; the program runs with ARG....
set -euo pipefail
pkg_config=$1 pc_dir=$2 compiler=$3 source=$4 package=$5
shift 5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
flags=$(PKG_CONFIG_PATH=$pc_dir "$pkg_config" --cflags --libs "$package")
echo "$compiler -O0 $source \$(pkg-config --cflags --libs $package)"
# The flags are split into words as a shell command line would split them.
# shellcheck disable=SC2086
"$compiler" -O0 "$source" $flags -o "$tmp/example"
"$tmp/example" "$@" 2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }
