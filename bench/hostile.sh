#!/usr/bin/env bash
# What four hostile files cost on each engine: a 200 x 200 inch PDF page, an EPS whose bounding
# box is 100000 points a side, a GIF of 20,000 frames and a PNG whose header claims 100000 x 100000
# pixels. Each is converted to WEBP by pictrail-cli on its own; the line gives the wall time, the
# peak resident memory (/usr/bin/time -v) and the most the cache folder grew while it ran
# (sampled every 50 ms), with the reason the file failed with.
# Usage: bench/hostile.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/bin/pictrail-cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME"

python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def write(name, data):
    with open(f"{work}/{name}", "wb") as f:
        f.write(data)
write("page.pdf", b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      b"3 0 obj<</Type /Page/Parent 2 0 R/MediaBox [0 0 14400 14400]>>endobj\n"
      b"trailer<</Root 1 0 R>>\n%%EOF\n")
write("box.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100000 100000\nshowpage\n")
frame = b"\x21\xf9\x04\x00\x0a\x00\x00\x00" + b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + \
    b"\x00" + b"\x02\x02\x44\x01\x00"
write("frames.gif", b"GIF89a" + struct.pack("<HH", 1, 1) + b"\x00\x00\x00" +
      b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" + frame * 20000 + b"\x3b")
ihdr = struct.pack(">II", 100000, 100000) + b"\x08\x06\x00\x00\x00"
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + \
    struct.pack(">I", zlib.crc32(kind + data))
write("huge.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
      chunk(b"IDAT", zlib.compress(b"\x00" * 4096)) + chunk(b"IEND", b""))
PY

cache_bytes() { du -sb "$XDG_CACHE_HOME" | cut -f1; }

printf '%-6s %-11s %9s %10s %11s %s\n' engine file bytes wall peak_rss cache_growth
for engine in tools fast; do
    for file in page.pdf box.eps frames.gif huge.png; do
        before=$(cache_bytes)
        : >"$work/most"
        (while :; do cache_bytes >>"$work/most"; sleep 0.05; done) &
        sampler=$!
        /usr/bin/time -v -o "$work/time" "$cli" --json --engine "$engine" -f WEBP \
            -o "$work/out" "$work/$file" >"$work/json" 2>/dev/null || true
        kill "$sampler"
        wait "$sampler" 2>/dev/null || true
        most=$(sort -n "$work/most" | tail -1)
        wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time")
        rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
        reason=$(sed -n 's/.*"reason":"\([^"]*\)".*/\1/p' "$work/json")
        printf '%-6s %-11s %9s %10s %8s KiB %8s B  %s\n' "$engine" "$file" \
            "$(stat -c %s "$work/$file")" "$wall" "$rss" "$((${most:-$before} - before))" "$reason"
    done
done
