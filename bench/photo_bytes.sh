#!/usr/bin/env bash
# Bytes, picture quality and time of twelve 12-megapixel camera photos (EXIF with a date, a
# camera and a preview thumbnail) converted at quality 75 to JPG and to WEBP at width 1280, on
# both engines, by each build given; with sharp-cli beside them when it is installed.
# PSNR is measured against the source scaled to 1280 pixels by ImageMagick, so it compares the
# builds with each other, not the resize filters of the two engines.
# Usage: bench/photo_bytes.sh BIN_DIR... (each a build's bin folder, with pictrail-cli and vendor/)
#        SHARP=/path/to/sharp bench/photo_bytes.sh ...   (adds sharp-cli's figures)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BIN_DIR..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$work/photos" "$work/ref"
magick=$(realpath "$1")/vendor/magick

echo "making the photos..."
"$magick" -size 160x120 plasma:wheat-sienna "$work/thumb.jpg"
for i in $(seq 1 12); do
    photo=$work/photos/photo$i.jpg
    "$magick" -size 4000x3000 -seed "$i" plasma:tan-navy -attenuate 0.4 +noise Gaussian \
        -quality 92 "$photo"
    exiftool -q -overwrite_original -Make=Camera -Model="Model $i" \
        -DateTimeOriginal="2026:05:0$((i % 9 + 1)) 10:00:00" "-ThumbnailImage<=$work/thumb.jpg" \
        "$photo"
    "$magick" "$photo" -resize 1280x "$work/ref/photo$i.png"
done

# Prints one line: total bytes of the folder's files, their mean PSNR against the references.
measure() {
    local folder=$1 ext=$2 bytes=0 sum=0 count=0 p
    for i in $(seq 1 12); do
        local out=$folder/photo$i.$ext
        [ -f "$out" ] || { echo "missing $out" >&2; return 1; }
        bytes=$((bytes + $(stat -c %s "$out")))
        p=$("$magick" "$out" "$work/ref/photo$i.png" -metric PSNR -compare \
            -format '%[distortion]' info:)
        sum=$(awk -v a="$sum" -v b="$p" 'BEGIN { print a + b }')
        count=$((count + 1))
    done
    printf '%10d bytes  %6.2f dB' "$bytes" "$(awk -v a="$sum" -v n="$count" 'BEGIN { print a / n }')"
}

printf '%-34s %-6s %-5s %28s %8s\n' build engine to "total, mean PSNR" seconds
for bin in "$@"; do
    cli=$(realpath "$bin")/pictrail-cli
    for engine in tools fast; do
        for format in JPG WEBP; do
            out=$work/out
            rm -rf "$out"
            start=$(date +%s.%N)
            "$cli" --quiet --engine "$engine" -f "$format" -q 75 --width 1280 -o "$out" \
                "$work/photos"
            seconds=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
            ext=$(echo "$format" | tr 'A-Z' 'a-z')
            printf '%-34s %-6s %-5s %s %8.2f\n' "$bin" "$engine" "$format" \
                "$(measure "$out" "$ext")" "$seconds"
        done
    done
done

if [ -n "${SHARP:-}" ]; then
    for format in jpeg webp; do
        out=$work/sharp
        rm -rf "$out" && mkdir -p "$out"
        start=$(date +%s.%N)
        "$SHARP" --input "$work/photos/*.jpg" --output "$out" --format "$format" --quality 75 \
            resize 1280 >/dev/null
        seconds=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')
        ext=$([ "$format" = jpeg ] && echo jpg || echo webp)
        [ "$format" = jpeg ] && for f in "$out"/*.jpeg; do [ -e "$f" ] && mv "$f" "${f%.jpeg}.jpg"; done
        printf '%-34s %-6s %-5s %s %8.2f\n' sharp-cli libvips "$format" \
            "$(measure "$out" "$ext")" "$seconds"
    done
fi
