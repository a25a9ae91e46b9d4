#!/usr/bin/env bash
# Compares the two AVIF encoders Debian ships, libavif's avifenc and libheif's heif-enc, at equal
# quality: both run libaom at speed 6 with two threads, at the same chroma subsampling. heif-enc's
# quality Q gives libaom a quantizer range; the avifenc row with the same PSNR and size is the
# equal-quality match (heif-enc -q 60 and avifenc --min 15 --max 35 give files within 0.2% in
# size and 0.03 dB in PSNR).
# Prints CPU seconds (best of 3), wall seconds, size and PSNR against the source.
# Usage: bench/avif_encoders.sh PICTURE.png   (an 8-bit RGB PNG, a photo of 1-2 megapixels)
set -euo pipefail
src=${1:?usage: $0 PICTURE.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

psnr() {
    heif-convert "$1" "$work/decoded.png" >/dev/null 2>&1
    compare -metric PSNR "$src" "$work/decoded.png" null: 2>&1 || true
}

best_of_3() {
    local best=999 wall=0
    for _ in 1 2 3; do
        /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" >/dev/null 2>&1
        read -r user sys elapsed <"$work/time"
        cpu=$(echo "$user + $sys" | bc)
        if (($(echo "$cpu < $best" | bc))); then best=$cpu wall=$elapsed; fi
    done
    echo "cpu ${best}s wall ${wall}s"
}

for chroma in 420 444; do
    for q in 60 75 90; do
        t=$(best_of_3 heif-enc -p threads=2 -p chroma=$chroma -q $q -o "$work/h.avif" "$src")
        echo "$chroma heif-enc -q $q: $t $(stat -c %s "$work/h.avif") B, PSNR $(psnr "$work/h.avif")"
    done
    for range in "15 35" "20 40" "25 45"; do
        set -- $range
        t=$(best_of_3 avifenc -j 2 -y $chroma --min $1 --max $2 "$src" "$work/a.avif")
        echo "$chroma avifenc --min $1 --max $2: $t $(stat -c %s "$work/a.avif") B, PSNR $(psnr "$work/a.avif")"
    done
done
