#!/usr/bin/env bash
# Camera RAW files from their embedded preview against their development, side by side: 20
# copies of Debian's Canon CR2 (rawtran-doc) to JPG at a long edge of 1200 and of 800 (its preview
# is 1728x1152), developed by LibRaw and from the camera's embedded preview (--raw preview), on
# both engines, with one file at a time, two (a CI machine) and one per core. Prints the wall
# time of each run (best of 3), the ratio, and how many files the preview run's note names; then
# the floor of the preview path (its previews converted as plain JPEG files, and by vipsthumbnail
# alone) and LibRaw's tools alone.
# Usage: bench/raw_preview.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build}/bin/pictrail-cli
cr2=/usr/share/doc/rawtran/IMG_5952.CR2
[ -f "$cr2" ] || { echo "needs rawtran-doc (apt-get install rawtran-doc)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in $(seq -w 1 20); do cp "$cr2" "$work/in/photo$i.cr2"; done

best_of_3() { # prints the best wall time in seconds of the command
    local best=999999
    for _ in 1 2 3; do
        rm -rf "$work/out"
        local start end
        start=$(date +%s.%N)
        "$@" >"$work/json" 2>/dev/null
        end=$(date +%s.%N)
        best=$(echo "t = $end - $start; if (t < $best) t else $best" | bc -l)
    done
    printf '%.3f' "$best"
}

cores=$(nproc)
for width in ${WIDTHS:-1200 800}; do
    for jobs in ${JOBS:-1 2 $cores}; do
        for engine in tools fast; do
            common=(--json --quiet --engine "$engine" -j "$jobs" -f jpg --long-edge "$width"
                    -o "$work/out" "$work/in")
            develop=$(best_of_3 "$cli" "${common[@]}" --raw develop)
            preview=$(best_of_3 "$cli" "${common[@]}" --raw preview)
            notes=$(grep -c '"note":"embedded preview, 1728×1152"' "$work/json" || true)
            printf 'long edge %4s, %2s at once, %-5s develop %6.3f s  preview %6.3f s  %5.1fx  (%s of 20 noted)\n' \
                "$width" "$jobs" "$engine" "$develop" "$preview" \
                "$(echo "$develop / $preview" | bc -l)" "$notes"
        done
    done
done

# The LibRaw step alone, one file after another: the header read and the preview written against
# the header read and the development, as each path runs them.
step() {
    local start end
    start=$(date +%s.%N)
    for f in "$work"/in/*.cr2; do "$@" "$f"; done
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
vendor=$(dirname "$cli")/vendor
extract() { "$vendor/raw-identify" -v "$1" >/dev/null && "$vendor/simple_dcraw" -e "$1"; }
develop() { "$vendor/raw-identify" -v "$1" >/dev/null && "$vendor/dcraw_emu" -w -o 1 -Z "$work/d.ppm" "$1"; }
# The floor of the preview path: the same 20 previews converted as plain JPEG files.
mkdir "$work/jpeg"
"$vendor/simple_dcraw" -e "$work/in/photo01.cr2"
for i in $(seq -w 1 20); do cp "$work/in/photo01.cr2.thumb.jpg" "$work/jpeg/photo$i.jpg"; done
rm -f "$work"/in/*.thumb.jpg
for engine in tools fast; do
    plain=$(best_of_3 "$cli" --quiet --engine "$engine" -j 1 -f jpg --width 1200 -o "$work/out" \
        "$work/jpeg")
    printf 'the 20 previews as plain JPEG files, 1 at once, %-5s %6.3f s\n' "$engine" "$plain"
done

# libvips alone on the same 20 previews, the same work (1200 wide, quality 75, optimised
# Huffman tables) in one process: the floor of any preview path through libvips 8.14.
if command -v vipsthumbnail >/dev/null; then
    mkdir -p "$work/thumbs"
    thumbs=$(best_of_3 vipsthumbnail --size 1200x1200 \
        -o "$work/thumbs/%s.jpg[Q=75,optimize_coding,strip]" "$work"/jpeg/*.jpg)
    printf 'the 20 previews through vipsthumbnail alone             %6.3f s\n' "$thumbs"
fi

e=$(step extract)
d=$(step develop)
printf 'LibRaw alone, 20 files: develop %6.3f s  preview %6.3f s  %5.1fx\n' "$d" "$e" \
    "$(echo "$d / $e" | bc -l)"
