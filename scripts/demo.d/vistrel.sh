#!/usr/bin/env bash
# libvistrel: packs a stereo capture around a JPEG made here, once with the ENABLE_GDEPTH
# switch off and once with it on, and lets exiftool and djpeg confirm what was written;
# then reads the Google depth data of a photo that exiftool wrote.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

LC_ALL=C awk 'BEGIN { printf "P6\n96 64\n255\n"
    for (y = 0; y < 64; y++) for (x = 0; x < 96; x++) printf "%c%c%c", x * 2 + 1, y * 3 + 1, 128 }' >"$tmp/in.ppm"
cjpeg -quality 90 -outfile "$tmp/in.jpg" "$tmp/in.ppm"
in_pixels=$(djpeg -pnm "$tmp/in.jpg" | md5sum)

# The switch is the file sdcard/ENABLE_GDEPTH below the working directory, looked for
# when the library loads. The library logs to stderr (the host stand-in of the Android
# log); the log is shown on failure only.
for switch in off on; do
    run=$tmp/$switch
    mkdir -p "$run"
    if [ "$switch" = on ]; then mkdir -p "$run/sdcard" && touch "$run/sdcard/ENABLE_GDEPTH"; fi
    echo "libvistrel: a capture with ENABLE_GDEPTH $switch"
    (cd "$run" && "$build/bin/vistrel_demo" --capture ../in.jpg photo.jpg 2>log) | sed 's/^/  /' ||
        { cat "$run/log" >&2; exit 1; }
    echo "  exiftool reads back:"
    exiftool -s -XMP-CRefocus:JpsWidth -XMP-CRefocus:DOF -XMP-CRefocus:FDInfo0FaceLeft -XMP-CRefocus:MacDac \
        -XMP-CRefocus:DepthBufferWidth -XMP-GDepth:Format -XMP-GDepth:Near -XMP-GDepth:Mime \
        -XMP-GImage:ImageMimeType -XMP-xmpNote:HasExtendedXMP "$run/photo.jpg" | sed 's/^/    /'
    if [ "$switch" = on ]; then
        exiftool -b -XMP-GDepth:DepthImage "$run/photo.jpg" >"$run/depth.png"
        echo "    depth map: $(pngcheck "$run/depth.png" | sed "s|$run/||")"
        exiftool -b -XMP-GImage:ImageData "$run/photo.jpg" >"$run/clear.jpg"
        if cmp -s "$run/clear.jpg" "$tmp/in.jpg"; then
            echo "    clear image: the JPEG handed in, byte for byte"
        else
            echo "    clear image: DIFFERENT" >&2
            exit 1
        fi
    else
        echo "    (no Google depth-map properties; the clear image is an APP15 payload)"
    fi
    if [ "$(djpeg -pnm "$run/photo.jpg" | md5sum)" = "$in_pixels" ]; then
        echo "  pixels: unchanged"
    else
        echo "  pixels: CHANGED" >&2
        exit 1
    fi
done

echo "libvistrel: reading the Google depth data of a photo written by exiftool"
# The depth map and the clear image (here the photo of the capture above) are large
# enough for exiftool to store them in extended XMP, where the Google depth-map format
# keeps them.
exiftool -q -o "$tmp/gdepth.jpg" "-XMP-GDepth:DepthImage<=$tmp/on/depth.png" "-XMP-GImage:ImageData<=$tmp/off/photo.jpg" \
    -XMP-GDepth:Format=RangeInverse -XMP-GDepth:Near=17.3202 -XMP-GDepth:Far=111.882 -XMP-GDepth:Mime=image/png \
    -XMP-GImage:ImageMimeType=image/jpeg -XMP-GFocus:BlurAtInfinity=0.0552341 -XMP-GFocus:FocalDistance=23.3593 \
    -XMP-GFocus:FocalPointX=0.541667 -XMP-GFocus:FocalPointY=0.45864 "$tmp/in.jpg"
(cd "$tmp" && "$build/bin/vistrel_demo" --google gdepth.jpg read-depth.png 2>log) | sed 's/^/  /' ||
    { cat "$tmp/log" >&2; exit 1; }
echo "  (the clear image stored was $(wc -c <"$tmp/off/photo.jpg") bytes)"
if cmp -s "$tmp/read-depth.png" "$tmp/on/depth.png"; then
    echo "  depth map: the PNG exiftool stored, byte for byte"
else
    echo "  depth map: DIFFERENT" >&2
    exit 1
fi
