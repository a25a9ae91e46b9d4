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

. "$(dirname "$0")/side_by_side_lib.sh"
bench_work
bench_sharp
[ -x "$sharp" ] || { echo "sharp-cli is not there and could not be installed" >&2; exit 1; }

echo "making the photos..."
bench_photos

# run NAME COMMAND...: times one whole run and checks what it made: every photo, 1280 x 960.
run() {
    local name=$1
    timed "$@"
    outputs "$name" jpg "$photoCount"
    local size
    size=$(identify -format '%wx%h' "$(find "$work/out" -name '*.jpg' | head -1)")
    [ "$size" = 1280x960 ] || { echo "$name made $size, not 1280x960" >&2; exit 1; }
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

echo
echo "$(nproc) cores available, $jobs files at once, $rounds rounds, medians"
line "pictrail $photoCount photos" pictrail
line "sharp-cli $photoCount photos" sharp
echo "fit 1280x1280: pictrail / sharp-cli = $(ratio pictrail sharp)x (target <= 0.7x)"
