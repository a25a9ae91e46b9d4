# Sourced by the side-by-side benchmarks: their work folder, sharp-cli, the photos, timing one
# whole run, and the medians they print. Expects $build (the build folder) and $magick.

# A private work folder, removed on exit, with the settings and caches kept inside it.
bench_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
    mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$work/photos"
}

# sharp-cli into a folder of its own under the build folder (npm; not a dependency of the
# project). Sets $sharp; the caller decides what to do when it is not there.
bench_sharp() {
    local dir=$build/bench-sharp
    sharp=$dir/node_modules/.bin/sharp
    if [ ! -x "$sharp" ]; then
        echo "installing sharp-cli into $dir..."
        npm install --prefix "$dir" --no-audit --no-fund sharp-cli >/dev/null 2>&1 || true
    fi
}

# 48 photos of 12 MP (4 different pictures, 12 copies each) in $work/photos; sets $photoCount.
bench_photos() {
    local i k
    for i in 0 1 2 3; do
        "$magick" -size 4000x3000 -seed "$((i + 7))" plasma:tan-navy -attenuate 0.4 \
            +noise Gaussian -quality 92 "$work/photos/photo_${i}_0.jpg"
        for k in $(seq 1 11); do
            cp "$work/photos/photo_${i}_0.jpg" "$work/photos/photo_${i}_$k.jpg"
        done
    done
    photoCount=$(find "$work/photos" -name '*.jpg' | wc -l)
}

# timed NAME COMMAND...: runs COMMAND once into an empty $work/out, stops the benchmark when it
# fails, and adds its wall and CPU seconds to wall[NAME] and cpu[NAME].
declare -A wall cpu
timed() {
    local name=$1
    shift
    rm -rf "$work/out"
    mkdir -p "$work/out"
    # Each run starts with nothing left for the disk to write: a program that syncs its outputs
    # would otherwise wait, in its own syncs, for the writes the run before it left unsynced (and
    # for the removal just above).
    sync
    local TIMEFORMAT='%R %U %S' status=0
    { time "$@" >/dev/null 2>"$work/err" || status=$?; } 2>"$work/time"
    [ "$status" -eq 0 ] || { echo "$name failed:" >&2; tail -5 "$work/err" >&2; exit 1; }
    local w u s
    read -r w u s <"$work/time"
    wall[$name]+="$w "
    cpu[$name]+="$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') "
}

# outputs NAME EXT EXPECTED: stops the benchmark unless the last run made EXPECTED *.EXT files.
outputs() {
    local made
    made=$(find "$work/out" -name "*.$2" | wc -l)
    [ "$made" -eq "$3" ] || { echo "$1 made $made files, not $3" >&2; exit 1; }
}

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
line() { printf '%-22s wall %6.2f s (runs: %s)  cpu %6.2f s\n' "$1" "$(median "${wall[$2]}")" \
    "${wall[$2]% }" "$(median "${cpu[$2]}")"; }
ratio() { awk -v a="$(median "${wall[$1]}")" -v b="$(median "${wall[$2]}")" 'BEGIN { printf "%.2f", a / b }'; }
