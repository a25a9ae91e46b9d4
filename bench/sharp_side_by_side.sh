#!/usr/bin/env bash
# pictrail-cli's fast engine beside sharp-cli, at the machine's core count, measured in turns:
#   1000 small PNGs (160x120) to WEBP, and 48 photos of 12 MP to JPG, both at quality 75.
# Targets: at most 0.8x sharp-cli's time on the PNGs, at most 0.6x on the photos.
# With a second build's bin folder, its pictrail-cli is timed beside this one's on the PNGs at
# 2 jobs and at the core count (before and after a change).
#
# sharp-cli is not a dependency of the project: it is installed here with npm into a folder of
# its own under the build folder. Should it not run (its prebuilt libvips missing, say), the PNGs
# are compared against the vips command line in a bare loop, as many at once as there are cores.
#
# Usage: bench/sharp_side_by_side.sh BUILD_DIR [OTHER_BIN_DIR]
#   ROUNDS=5  rounds (medians are printed); JOBS=<cores> files at once for both programs
# Figures: wall seconds, and user + system CPU seconds, of whole runs.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [OTHER_BIN_DIR]" >&2; exit 2; }
build=$(realpath "$1")
other=${2:+$(realpath "$2")}
cli=$build/bin/pictrail-cli
magick=$build/bin/vendor/magick
rounds=${ROUNDS:-5}
jobs=${JOBS:-$(nproc)}
[ -x "$cli" ] || { echo "no $cli" >&2; exit 2; }
[ -z "$other" ] || [ -x "$other/pictrail-cli" ] || { echo "no $other/pictrail-cli" >&2; exit 2; }

. "$(dirname "$0")/side_by_side_lib.sh"
bench_work
mkdir -p "$work/png"
bench_sharp

echo "making the pictures..."
"$magick" -size 6400x3000 -seed 3 plasma:red-blue -depth 8 -crop 40x25@ +repage \
    "$work/png/tile_%04d.png"
bench_photos
pngCount=$(find "$work/png" -name '*.png' | wc -l)

rival=sharp-cli
if ! "$sharp" -i "$work/png/tile_0000.png" -o "$work/probe.webp" -f webp >/dev/null 2>&1; then
    echo "sharp-cli does not run here; the vips command line in a bare loop stands in"
    rival="vips loop"
    command -v vips >/dev/null || { echo "no vips command either (apt-get install libvips-tools)" >&2; exit 1; }
fi

# run NAME EXPECTED_OUTPUTS OUTPUT_EXT COMMAND...: times one whole run into an empty folder.
run() {
    local name=$1 expected=$2 ext=$3
    shift 3
    timed "$name" "$@"
    outputs "$name" "$ext" "$expected"
}

pictrail() { # BIN JOBS FORMAT FOLDER
    "$1/pictrail-cli" --engine fast -j "$2" -f "$3" -o "$work/out" --quiet "$4"
}
sharpRun() { # FORMAT FOLDER GLOB
    if [ "$rival" = sharp-cli ]; then
        # libuv's pool holds sharp's files at once: as many as pictrail's jobs.
        UV_THREADPOOL_SIZE=$jobs "$sharp" -i "$2"/$3 -o "$work/out" -f "$1" -q 75
    else
        find "$2" -name "$3" -print0 | xargs -0 -P "$jobs" -I{} sh -c \
            'f=$(basename "$1"); vips copy "$1" "$2/${f%.*}.$3[Q=75]"' _ {} "$work/out" "$1"
    fi
}

for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds..."
    run "pictrail png" "$pngCount" webp pictrail "$build/bin" "$jobs" WEBP "$work/png"
    run "rival png" "$pngCount" webp sharpRun webp "$work/png" '*.png'
    if [ -n "$other" ]; then
        for j in 2 "$jobs"; do
            run "other png j$j" "$pngCount" webp pictrail "$other" "$j" WEBP "$work/png"
            run "this png j$j" "$pngCount" webp pictrail "$build/bin" "$j" WEBP "$work/png"
        done
    fi
    if [ "$rival" = sharp-cli ]; then
        run "pictrail photos" "$photoCount" jpg pictrail "$build/bin" "$jobs" JPG "$work/photos"
        run "rival photos" "$photoCount" jpg sharpRun jpeg "$work/photos" '*.jpg'
    fi
done

echo
echo "$(nproc) cores, $jobs files at once, $rounds rounds, medians; rival: $rival"
line "pictrail $pngCount PNGs" "pictrail png"
line "$rival $pngCount PNGs" "rival png"
echo "PNGs to WEBP: pictrail / $rival = $(ratio "pictrail png" "rival png")x (target <= 0.8x)"
if [ "$rival" = sharp-cli ]; then
    line "pictrail $photoCount photos" "pictrail photos"
    line "sharp-cli $photoCount photos" "rival photos"
    echo "photos to JPG: pictrail / sharp-cli = $(ratio "pictrail photos" "rival photos")x (target <= 0.6x)"
fi
if [ -n "$other" ]; then
    for j in 2 "$jobs"; do
        line "other, $j jobs" "other png j$j"
        line "this, $j jobs" "this png j$j"
        echo "PNGs at $j jobs: this / other = $(ratio "this png j$j" "other png j$j")x"
    done
fi
