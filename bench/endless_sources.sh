#!/usr/bin/env bash
# What endless and waiting sources cost: a link to /dev/zero named .svg, .pdf and .png on each
# engine, a named pipe named .png, and /dev/zero as the --files-from list (one path a line, and
# with -0). Each line gives the wall time, the peak resident memory (/usr/bin/time -v), the exit
# code and what pictrail-cli said. Every case must end by itself (the timeout here only catches a
# regression) and stay under the memory budget; the script exits 1 when one does not.
# Usage: bench/endless_sources.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/bin/pictrail-cli")
budget_kb=$((100 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$work/out"
for name in zero.svg zero.pdf zero.png; do
    ln -s /dev/zero "$work/$name"
done
mkfifo "$work/pipe.png"

failures=0
measure() {
    local label=$1
    shift
    local start end rc
    start=$(date +%s.%N)
    set +e
    timeout 60 /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"
    rc=$?
    set -e
    end=$(date +%s.%N)
    local peak
    peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
    local said
    said=$(grep -v '^{' "$work/err.txt" "$work/out.txt" 2>/dev/null | cut -d: -f2- | head -n 1 | cut -c1-70)
    printf '%-34s %6.2f s %7.1f MB  exit %d  %s\n' "$label" "$(echo "$end - $start" | bc)" \
        "$(echo "scale=1; ${peak:-0} / 1024" | bc)" "$rc" "$said"
    if [ "$rc" -eq 124 ] || [ "${peak:-0}" -ge "$budget_kb" ]; then
        failures=$((failures + 1))
    fi
}

printf '%-34s %8s %10s  %s\n' "case" "wall" "peak RSS" "result"
for engine in tools fast; do
    for name in zero.svg zero.pdf zero.png pipe.png; do
        measure "$name ($engine)" "$cli" --engine "$engine" -f PNG -o "$work/out" "$work/$name"
    done
done
measure "--files-from /dev/zero" "$cli" -o "$work/out" --files-from /dev/zero
measure "-0 --files-from /dev/zero" "$cli" -o "$work/out" -0 --files-from /dev/zero
if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) over the $((budget_kb / 1024)) MB budget or not ending" >&2
    exit 1
fi
echo "every case ended by itself, each under $((budget_kb / 1024)) MB"
