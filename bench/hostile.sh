#!/usr/bin/env bash
# What hostile files cost on each engine: a 200 x 200 inch PDF page, an EPS whose bounding box is
# 100000 points a side, a GIF of 20,000 frames, a PNG whose header claims 100000 x 100000 pixels,
# an animated WEBP of 1,000 frames of 16000 x 8000 (44 KB), a TIFF of 10,000 pages, a JXL
# declaring 12000 x 12000, a PNG whose zTXt chunk inflates to 1 GiB, a PNG whose zTXt chunk
# claims 1 GiB, a PDF page made 40,000 px wide by /UserUnit, and a JPEG declaring 16000 x 8000
# with no picture data after its header. Each is converted to WEBP by pictrail-cli on its own; the
# line gives the wall time, the peak resident memory of the CLI and its workers and tools
# (/usr/bin/time -v), the most the cache folder (where the private folders are) and the
# temporary folder outside it grew while it ran (sampled every 50 ms), with the reason the file
# failed with.
# Usage: bench/hostile.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
cli=$(realpath "$build/bin/pictrail-cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME" "$TMPDIR" "$work/in"

python3 - "$work/in" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def write(name, data):
    with open(f"{work}/{name}", "wb") as f:
        f.write(data)
def pdf(page):
    return (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
            b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
            b"3 0 obj<</Type /Page/Parent 2 0 R" + page + b">>endobj\n"
            b"trailer<</Root 1 0 R>>\n%%EOF\n")
write("page.pdf", pdf(b"/MediaBox [0 0 14400 14400]"))
write("unit.pdf", pdf(b"/UserUnit 75/MediaBox [0 0 100 100]"))
write("box.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100000 100000\nshowpage\n")
frame = b"\x21\xf9\x04\x00\x0a\x00\x00\x00" + b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + \
    b"\x00" + b"\x02\x02\x44\x01\x00"
write("frames.gif", b"GIF89a" + struct.pack("<HH", 1, 1) + b"\x00\x00\x00" +
      b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" + frame * 20000 + b"\x3b")
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + \
    struct.pack(">I", zlib.crc32(kind + data))
def png(width, height, extra=b""):
    ihdr = struct.pack(">II", width, height) + b"\x08\x06\x00\x00\x00"
    rows = zlib.compress((b"\x00" + b"\x00" * 4 * min(width, 4096)) * min(height, 64))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", rows) + \
        chunk(b"IEND", b"")
write("huge.png", png(100000, 100000))
# 1 GiB of text in about a megabyte.
z = zlib.compressobj(9)
text = b"".join(z.compress(b"\x00" * (1 << 20)) for _ in range(1024)) + z.flush()
write("bomb.png", png(10, 10, chunk(b"zTXt", b"k\x00\x00" + text)))
write("claim.png", png(10, 10) [:33] + struct.pack(">I", 1 << 30) + b"zTXtk\x00\x00")
# The frames of a 16000 x 8000 canvas, each one red pixel (a 1x1 lossless picture).
riff = lambda tag, body: tag + struct.pack("<I", len(body)) + body + b"\x00" * (len(body) & 1)
u24 = lambda v: struct.pack("<I", v)[:3]
pixel = bytes.fromhex("2f000000000710fd8ffe0722a2ff01")
anmf = riff(b"ANMF", u24(0) * 4 + u24(100) + b"\x00" + riff(b"VP8L", pixel))
body = riff(b"VP8X", b"\x12\x00\x00\x00" + u24(15999) + u24(7999)) + riff(b"ANIM", b"\x00" * 6) \
    + anmf * 1000
write("frames.webp", b"RIFF" + struct.pack("<I", len(body) + 4) + b"WEBP" + body)
# 10,000 pages of 16 x 16, each with its strip.
tiff = bytearray(b"II*\x00" + struct.pack("<I", 8))
for i in range(10000):
    at = len(tiff)
    entries = [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, 16), (279, 4, 1, 256)]
    ifd_size = 2 + 12 * len(entries) + 4
    strip = at + ifd_size
    entries[5] = (273, 4, 1, strip)
    nxt = strip + 256 if i + 1 < 10000 else 0
    tiff += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        tiff += struct.pack("<HHII", tag, kind, count, value) if kind == 4 else \
            struct.pack("<HHIHH", tag, kind, count, value, 0)
    tiff += struct.pack("<I", nxt) + b"\x80" * 256
write("pages.tiff", bytes(tiff))
# A JPEG XL codestream header of 12000 x 12000 (not small, 18-bit sizes), nothing after it.
bits, at = 0, 0
for value, count in ((0, 1), (2, 2), (11999, 18), (0, 3), (2, 2), (11999, 18)):
    bits |= value << at
    at += count
write("big.jxl", b"\xff\x0a" + bits.to_bytes((at + 7) // 8, "little") + b"\x00" * 64)
PY
# A real JPEG's header with its size made 16000 x 8000, cut after the start of scan.
convert -size 8x8 xc:red "$work/small.jpg"
python3 - "$work/small.jpg" "$work/in/nodata.jpg" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
i = 2
while True:
    marker, length = d[i + 1], int.from_bytes(d[i + 2:i + 4], "big")
    if marker == 0xC0:
        d[i + 5:i + 9] = (8000).to_bytes(2, "big") + (16000).to_bytes(2, "big")
    if marker == 0xDA:
        open(sys.argv[2], "wb").write(bytes(d[:i + 2 + length]))
        break
    i += 2 + length
PY

bytes_of() { du -sb "$1" | cut -f1; }

printf '%-6s %-11s %9s %8s %12s %12s %10s  %s\n' engine file bytes wall peak_rss cache_growth \
    tmp_growth reason
for engine in tools fast; do
    for file in page.pdf unit.pdf box.eps frames.gif huge.png bomb.png claim.png frames.webp \
        pages.tiff big.jxl nodata.jpg; do
        cache_before=$(bytes_of "$XDG_CACHE_HOME")
        tmp_before=$(bytes_of "$TMPDIR")
        : >"$work/cache_most"
        : >"$work/tmp_most"
        (while :; do
            bytes_of "$XDG_CACHE_HOME" >>"$work/cache_most"
            bytes_of "$TMPDIR" >>"$work/tmp_most"
            sleep 0.05
        done) &
        sampler=$!
        /usr/bin/time -v -o "$work/time" "$cli" --json --engine "$engine" -f WEBP \
            -o "$work/out" "$work/in/$file" >"$work/json" 2>/dev/null || true
        kill "$sampler"
        wait "$sampler" 2>/dev/null || true
        cache_most=$(sort -n "$work/cache_most" | tail -1)
        tmp_most=$(sort -n "$work/tmp_most" | tail -1)
        wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time")
        rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
        reason=$(sed -n 's/.*"reason":"\([^"]*\)".*/\1/p' "$work/json" | cut -c1-90)
        printf '%-6s %-11s %9s %8s %8s KiB %10s B %8s B  %s\n' "$engine" "$file" \
            "$(stat -c %s "$work/in/$file")" "$wall" "$rss" \
            "$((${cache_most:-$cache_before} - cache_before))" \
            "$((${tmp_most:-$tmp_before} - tmp_before))" "$reason"
    done
done
