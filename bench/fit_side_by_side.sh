#!/usr/bin/env bash
# The fast engine fitting 48 photos of 12 MP within 1280 x 1280 (JPG, quality 75), beside
# sharp-cli's "resize 1280 1280 --fit inside" on the same files, measured in alternating turns.
# Target: at most 0.7x sharp-cli's wall time. Both shrink a JPEG as they decode it.
#
# pictrail runs through bench_fit (the batch engine with its workers, as the window and the
# command line run it). sharp-cli is not a dependency of the project: it is installed with npm
# into a folder of its own under the build folder, as sharp_side_by_side.sh does.
#
# Usage: bench/fit_side_by_side.sh BUILD_DIR
#   ROUNDS=5  rounds (medians are printed); JOBS=<cores> files at once for both programs.
#   Run under "taskset -c 0,1" with JOBS=2 for a two-core figure.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
fit=$build/bin/bench_fit
magick=$build/bin/vendor/magick
rounds=${ROUNDS:-5}
jobs=${JOBS:-$(nproc)}
[ -x "$fit" ] || { echo "no $fit" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$work/photos"

sharpDir=$build/bench-sharp
sharp=$sharpDir/node_modules/.bin/sharp
if [ ! -x "$sharp" ]; then
    echo "installing sharp-cli into $sharpDir..."
    npm install --prefix "$sharpDir" --no-audit --no-fund sharp-cli >/dev/null 2>&1 || true
fi
[ -x "$sharp" ] || { echo "sharp-cli is not there and could not be installed" >&2; exit 1; }

echo "making the photos..."
for i in 0 1 2 3; do
    "$magick" -size 4000x3000 -seed "$((i + 7))" plasma:tan-navy -attenuate 0.4 +noise Gaussian \
        -quality 92 "$work/photos/photo_${i}_0.jpg"
    for k in $(seq 1 11); do
        cp "$work/photos/photo_${i}_0.jpg" "$work/photos/photo_${i}_$k.jpg"
    done
done
photoCount=$(find "$work/photos" -name '*.jpg' | wc -l)

# run NAME COMMAND...: times one whole run into an empty folder and checks what it made.
declare -A wall cpu
run() {
    local name=$1
    shift
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local TIMEFORMAT='%R %U %S' status=0
    { time "$@" >/dev/null 2>"$work/err" || status=$?; } 2>"$work/time"
    [ "$status" -eq 0 ] || { echo "$name failed:" >&2; tail -5 "$work/err" >&2; exit 1; }
    local made
    made=$(find "$work/out" -name '*.jpg' | wc -l)
    [ "$made" -eq "$photoCount" ] || { echo "$name made $made files, not $photoCount" >&2; exit 1; }
    # Both must make the same size: 1280 x 960.
    local size
    size=$(identify -format '%wx%h' "$(find "$work/out" -name '*.jpg' | head -1)")
    [ "$size" = 1280x960 ] || { echo "$name made $size, not 1280x960" >&2; exit 1; }
    read -r w u s <"$work/time"
    wall[$name]+="$w "
    cpu[$name]+="$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') "
}

sharpRun() {
    # libuv's pool holds sharp's files at once: as many as pictrail's jobs.
    UV_THREADPOOL_SIZE=$jobs "$sharp" -i "$work/photos"/'*.jpg' -o "$work/out" -q 75 \
        resize 1280 1280 --fit inside
}

for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds..."
    run pictrail "$fit" "$work/photos" "$work/out" "$jobs" 1280
    run sharp sharpRun
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
line() { printf '%-22s wall %6.2f s (runs: %s)  cpu %6.2f s\n' "$1" "$(median "${wall[$2]}")" \
    "${wall[$2]% }" "$(median "${cpu[$2]}")"; }
ratio() { awk -v a="$(median "${wall[$1]}")" -v b="$(median "${wall[$2]}")" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "$(nproc) cores available, $jobs files at once, $rounds rounds, medians"
line "pictrail $photoCount photos" pictrail
line "sharp-cli $photoCount photos" sharp
echo "fit 1280x1280: pictrail / sharp-cli = $(ratio pictrail sharp)x (target <= 0.7x)"
