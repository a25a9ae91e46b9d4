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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$work/png" "$work/photos"

sharpDir=$build/bench-sharp
sharp=$sharpDir/node_modules/.bin/sharp
if [ ! -x "$sharp" ]; then
    echo "installing sharp-cli into $sharpDir..."
    npm install --prefix "$sharpDir" --no-audit --no-fund sharp-cli >/dev/null 2>&1 || true
fi

echo "making the pictures..."
"$magick" -size 6400x3000 -seed 3 plasma:red-blue -depth 8 -crop 40x25@ +repage \
    "$work/png/tile_%04d.png"
for i in 0 1 2 3; do
    "$magick" -size 4000x3000 -seed "$((i + 7))" plasma:tan-navy -attenuate 0.4 +noise Gaussian \
        -quality 92 "$work/photos/photo_${i}_0.jpg"
    for k in $(seq 1 11); do
        cp "$work/photos/photo_${i}_0.jpg" "$work/photos/photo_${i}_$k.jpg"
    done
done
pngCount=$(find "$work/png" -name '*.png' | wc -l)
photoCount=$(find "$work/photos" -name '*.jpg' | wc -l)

rival=sharp-cli
if ! "$sharp" -i "$work/png/tile_0000.png" -o "$work/probe.webp" -f webp >/dev/null 2>&1; then
    echo "sharp-cli does not run here; the vips command line in a bare loop stands in"
    rival="vips loop"
    command -v vips >/dev/null || { echo "no vips command either (apt-get install libvips-tools)" >&2; exit 1; }
fi

# run NAME EXPECTED_OUTPUTS OUTPUT_EXT COMMAND...: times one whole run into an empty folder.
declare -A wall cpu
run() {
    local name=$1 expected=$2 ext=$3
    shift 3
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local TIMEFORMAT='%R %U %S' status=0
    { time "$@" >/dev/null 2>"$work/err" || status=$?; } 2>"$work/time"
    [ "$status" -eq 0 ] || { echo "$name failed:" >&2; tail -5 "$work/err" >&2; exit 1; }
    local made
    made=$(find "$work/out" -name "*.$ext" | wc -l)
    [ "$made" -eq "$expected" ] || { echo "$name made $made files, not $expected" >&2; exit 1; }
    read -r w u s <"$work/time"
    wall[$name]+="$w "
    cpu[$name]+="$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') "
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

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
line() { printf '%-22s wall %6.2f s (runs: %s)  cpu %6.2f s\n' "$1" "$(median "${wall[$2]}")" \
    "${wall[$2]% }" "$(median "${cpu[$2]}")"; }
ratio() { awk -v a="$(median "${wall[$1]}")" -v b="$(median "${wall[$2]}")" 'BEGIN { printf "%.2f", a / b }'; }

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
