#!/usr/bin/env bash
# libvistrel: packs XMP and APP15 payloads into a JPEG made here, then lets exiftool and
# djpeg confirm what was written; then reads the Google depth data of a photo that
# exiftool wrote.
set -euo pipefail
build=$(cd "${BUILD_DIR:?}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "libvistrel: packing a depth map (extended XMP) and 200 KB of stereo data (APP15) into a JPEG"
LC_ALL=C awk 'BEGIN { printf "P6\n96 64\n255\n"
    for (y = 0; y < 64; y++) for (x = 0; x < 96; x++) printf "%c%c%c", x * 2 + 1, y * 3 + 1, 128 }' >"$tmp/in.ppm"
cjpeg -quality 90 -outfile "$tmp/in.jpg" "$tmp/in.ppm"
# The library logs to stderr (the host stand-in of the Android log); shown on failure only.
(cd "$tmp" && "$build/bin/vistrel_demo" in.jpg out.jpg 2>log) || { cat "$tmp/log" >&2; exit 1; }
echo "exiftool reads back:"
exiftool -s -XMP-GDepth:Format -XMP-GDepth:Mime -XMP-xmpNote:HasExtendedXMP "$tmp/out.jpg" | sed 's/^/  /'
exiftool -b -XMP-GDepth:DepthImage "$tmp/out.jpg" >"$tmp/depth.png"
echo "  depth map: $(pngcheck "$tmp/depth.png" | sed "s|$tmp/||")"
if [ "$(djpeg -pnm "$tmp/in.jpg" | md5sum)" = "$(djpeg -pnm "$tmp/out.jpg" | md5sum)" ]; then
    echo "  pixels: unchanged"
else
    echo "  pixels: CHANGED" >&2
    exit 1
fi

echo "libvistrel: reading the Google depth data of a photo written by exiftool"
# The depth map and the clear image (here the packed JPEG above) are large enough for
# exiftool to store them in extended XMP, where the Google depth-map format keeps them.
exiftool -q -o "$tmp/gdepth.jpg" "-XMP-GDepth:DepthImage<=$tmp/depth.png" "-XMP-GImage:ImageData<=$tmp/out.jpg" \
    -XMP-GDepth:Format=RangeInverse -XMP-GDepth:Near=17.3202 -XMP-GDepth:Far=111.882 -XMP-GDepth:Mime=image/png \
    -XMP-GImage:ImageMimeType=image/jpeg -XMP-GFocus:BlurAtInfinity=0.0552341 -XMP-GFocus:FocalDistance=23.3593 \
    -XMP-GFocus:FocalPointX=0.541667 -XMP-GFocus:FocalPointY=0.45864 "$tmp/in.jpg"
(cd "$tmp" && "$build/bin/vistrel_demo" --google gdepth.jpg read-depth.png 2>log) | sed 's/^/  /' ||
    { cat "$tmp/log" >&2; exit 1; }
echo "  (the clear image stored was $(wc -c <"$tmp/out.jpg") bytes)"
if cmp -s "$tmp/read-depth.png" "$tmp/depth.png"; then
    echo "  depth map: the PNG exiftool stored, byte for byte"
else
    echo "  depth map: DIFFERENT" >&2
    exit 1
fi
