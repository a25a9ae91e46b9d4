#!/usr/bin/env bash
# A srcset's three variants (WEBP long edge 1600, WEBP long edge 800, JPG long edge 800) of 48
# camera photos of 12 MP against the single WEBP-1600 run, on each engine, the two runs taken in
# turn ROUNDS times so the machine's load weighs on both alike. Prints each run's seconds, the
# medians and their ratio (target on the fast engine: at most 1.6), and checks the 144 outputs'
# count, sizes and names.
# The photos are a real camera JPEG of tests/corpus enlarged to 4000x3000 with its EXIF kept,
# each rolled elsewhere so no two are one file.
# Usage: bench/variants.sh BIN_DIR [ROUNDS] [JOBS] [ENGINES]
#   BIN_DIR: a build's bin folder; ENGINES: "fast tools" (the default), or one of them.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BIN_DIR [ROUNDS] [JOBS] [ENGINES]" >&2; exit 2; }
bin=$(realpath "$1")
rounds=${2:-3}
jobs=${3:-6}
engines=${4:-fast tools}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$work/photos"
magick=$bin/vendor/magick
cli=$bin/pictrail-cli

echo "making 48 photos of 12 MP..."
"$magick" "$here/../tests/corpus/jpg-gps-nikon.jpg" -resize '4000x3000!' -quality 92 \
    "$work/base.jpg"
for i in $(seq 1 48); do
    "$magick" "$work/base.jpg" -roll "+$((i * 83))+$((i * 51))" -quality 92 \
        "$work/photos/p$i.jpg"
done

# Seconds of one run into a fresh folder, as "wall cpu" (cpu: user and system seconds of the
# program and of every tool and worker it ran); the outputs stay there for the checks. On a
# machine others share, the cpu seconds are the steadier measure of the work a run takes.
run() { # engine, folder, args...
    local engine=$1 out=$2
    shift 2
    rm -rf "$out"
    local TIMEFORMAT='%R %U %S' times
    # Only the times are read from the pipe: the program's own messages stay on stderr, where a
    # failed run tells why instead of its words being read as its seconds.
    times=$({ time "$cli" --quiet --engine "$engine" -j "$jobs" -o "$out" "$@" "$work/photos" \
        >/dev/null 2>&3; } 3>&2 2>&1) || { echo "$engine run into $out failed" >&2; exit 1; }
    echo "$times" | awk '{printf "%s %.2f\n", $1, $2 + $3}'
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

check() { # folder
    local out=$1 n
    n=$(find "$out" -type f | wc -l)
    [ "$n" -eq 144 ] || { echo "expected 144 outputs in $out, found $n" >&2; exit 1; }
    for i in 1 48; do
        [ "$(webpinfo "$out/p$i-1600w.webp" | grep -m1 -o 'Canvas size [0-9]* x [0-9]*')" = \
            "Canvas size 1600 x 1200" ] || { echo "p$i-1600w.webp: wrong size" >&2; exit 1; }
        [ "$(webpinfo "$out/p$i-800w.webp" | grep -m1 -o 'Canvas size [0-9]* x [0-9]*')" = \
            "Canvas size 800 x 600" ] || { echo "p$i-800w.webp: wrong size" >&2; exit 1; }
        [ "$(exiftool -s3 -ImageSize "$out/p$i.jpg")" = "800x600" ] ||
            { echo "p$i.jpg: wrong size" >&2; exit 1; }
    done
}

variants=(--variant 'format=WEBP,long-edge=1600,name={name}-1600w'
    --variant 'format=WEBP,long-edge=800,name={name}-800w'
    --variant 'format=JPG,long-edge=800')
for engine in $engines; do
    singles=() triples=() singleCpu=() tripleCpu=()
    for r in $(seq 1 "$rounds"); do
        read -r s sc < <(run "$engine" "$work/single" -f WEBP --width 1600)
        read -r t tc < <(run "$engine" "$work/triple" "${variants[@]}")
        check "$work/triple"
        printf '%-5s round %d: single WEBP 1600 %6.2f s (cpu %6.2f s), three variants %6.2f s (cpu %6.2f s)\n' \
            "$engine" "$r" "$s" "$sc" "$t" "$tc"
        singles+=("$s") triples+=("$t") singleCpu+=("$sc") tripleCpu+=("$tc")
    done
    ms=$(printf '%s\n' "${singles[@]}" | median)
    mt=$(printf '%s\n' "${triples[@]}" | median)
    msc=$(printf '%s\n' "${singleCpu[@]}" | median)
    mtc=$(printf '%s\n' "${tripleCpu[@]}" | median)
    printf '%-5s median: single %.2f s, three variants %.2f s, ratio %.2fx (48 photos, %d jobs)\n' \
        "$engine" "$ms" "$mt" "$(echo "$mt / $ms" | bc -l)" "$jobs"
    printf '%-5s median cpu: single %.2f s, three variants %.2f s, ratio %.2fx\n' \
        "$engine" "$msc" "$mtc" "$(echo "$mtc / $msc" | bc -l)"
done
