#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root and converts real files there as an
# ordinary user: a Canon CR2 on both engines, a PNG with alpha, a PDF, an animated GIF to WEBP,
# an SVG, and the whole test corpus. Judges the outputs with this machine's readers (identify,
# webpmux), never with the program that wrote them.
#
# Needs root, debootstrap and the network to Debian's archive, and takes minutes: it is not a
# CTest test. Run it by hand after a change to packaging/:
#
#   sudo tests/fresh_root_test.sh [--no-recommends] [ROOT [DEB]]
#
# ROOT (default /tmp/chroot-fresh) is made with debootstrap when it holds no Debian yet, and
# stays afterwards; DEB (default dist/pictrail_*.deb, built by scripts/package.sh when missing).
# --no-recommends installs the way containers do, so a dependency that only arrives as some
# other package's recommendation shows up as a failure. PICTRAIL_DEBIAN_MIRROR overrides the
# archive (default http://deb.debian.org/debian; security updates from its -security sibling).
set -euo pipefail
cd "$(dirname "$0")/.."

apt_options=()
if [ "${1:-}" = "--no-recommends" ]; then
    apt_options+=(--no-install-recommends)
    shift
fi
root=${1:-/tmp/chroot-fresh}
deb=${2:-}
mirror=${PICTRAIL_DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_root_test.sh: run as root (debootstrap, mount and chroot need it)" >&2
    exit 2
fi
for tool in identify webpmux; do
    command -v "$tool" > /dev/null || { echo "fresh_root_test.sh: $tool missing" >&2; exit 2; }
done
if [ -z "$deb" ]; then
    shopt -s nullglob
    debs=(dist/pictrail_*.deb)
    shopt -u nullglob
    if [ ${#debs[@]} -eq 0 ]; then
        scripts/package.sh
        debs=(dist/pictrail_*.deb)
    fi
    deb=${debs[-1]}
fi
deb=$(realpath "$deb")
cr2=/usr/share/doc/rawtran/IMG_5952.CR2
[ -f "$cr2" ] || apt-get install -y rawtran-doc

if [ ! -x "$root/usr/bin/apt-get" ]; then
    command -v debootstrap > /dev/null || apt-get install -y debootstrap
    debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
cat > "$root/etc/apt/sources.list" << EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" || echo "fresh_root_test.sh: could not unmount ${mounted[i]}" >&2
    done
}
trap unmount_all EXIT
for dir in proc dev dev/pts sys; do
    if ! mountpoint -q "$root/$dir"; then
        mount --bind "/$dir" "$root/$dir"
        mounted+=("$root/$dir")
    fi
done

in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }
cp "$deb" "$root/"
in_root apt-get update -qq
echo "== apt-get install ${apt_options[*]} /$(basename "$deb")"
in_root apt-get install -y "${apt_options[@]}" "/$(basename "$deb")"

in_root sh -c 'id tester > /dev/null 2>&1 || useradd -m -d /tmp/tester-home -s /bin/bash tester'
rm -rf "$root/tmp/in" "$root/tmp/out" "$root/tmp/corpus"
mkdir -p "$root/tmp/in" "$root/tmp/corpus"
cp "$cr2" tests/corpus/{png-alpha-tcpdf.png,pdf-cairo-testpage.pdf,gif-anim-fire.gif,svg-sdl.svg} \
    "$root/tmp/in/"
cp tests/corpus/* "$root/tmp/corpus/"
rm "$root/tmp/corpus/MANIFEST.tsv"
chmod -R a+rX "$root/tmp/in" "$root/tmp/corpus"

cat > "$root/tmp/fresh_root_run.sh" << 'EOF'
#!/bin/bash
# Inside the root, as tester: each line of the log says what ran and how it ended.
export HOME=/tmp/tester-home LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
mkdir -p /tmp/out
pictrail-cli --version; echo "version rc=$?"
for e in tools fast; do
    pictrail-cli --quiet --engine $e -f JPG -o /tmp/out/$e /tmp/in/IMG_5952.CR2 \
        /tmp/in/png-alpha-tcpdf.png /tmp/in/pdf-cairo-testpage.pdf /tmp/in/svg-sdl.svg
    echo "jpg $e rc=$?"
    pictrail-cli --quiet --engine $e -f WEBP -o /tmp/out/$e /tmp/in/gif-anim-fire.gif
    echo "webp $e rc=$?"
    pictrail-cli --quiet --engine $e --json -f PNG -o /tmp/out/corpus-$e /tmp/corpus \
        > /tmp/out/corpus-$e.json 2> /dev/null
    echo "corpus $e rc=$? (1: the corpus holds files meant to be refused)"
done
[ -f /usr/share/bash-completion/completions/pictrail-cli ]; echo "bash completion rc=$?"
if command -v man > /dev/null; then
    man -w pictrail-cli; echo "man rc=$?"
fi
EOF
chmod 755 "$root/tmp/fresh_root_run.sh"
log=$(mktemp)
chroot --userspec=tester:tester "$root" /usr/bin/env -i PATH=/usr/bin:/bin /tmp/fresh_root_run.sh \
    2>&1 | tee "$log"

failures=0
check() { # what, expected, actual
    if [ "$2" = "$3" ]; then
        echo "ok   $1: $3"
    else
        echo "FAIL $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}
check "pictrail-cli --version" "version rc=0" "$(grep '^version rc=' "$log")"
check "bash completion" "bash completion rc=0" "$(grep '^bash completion rc=' "$log")"
out=$root/tmp/out
for e in tools fast; do
    check "$e: JPG run" "jpg $e rc=0" "$(grep "^jpg $e rc=" "$log")"
    check "$e: CR2" "JPEG 3522x2348 1" \
        "$(identify -format '%m %wx%h %[orientation]' "$out/$e/IMG_5952.jpg" 2>&1 |
            sed 's/TopLeft/1/; s/Undefined/1/')"
    check "$e: PNG with alpha, flattened on white" "JPEG 400x400 srgb(255,255,255)" \
        "$(identify -format '%m %wx%h %[pixel:p{0,0}]' "$out/$e/png-alpha-tcpdf.jpg" 2>&1)"
    check "$e: PDF page" "JPEG 794x1123" \
        "$(identify -format '%m %wx%h' "$out/$e/pdf-cairo-testpage-001.jpg" 2>&1)"
    check "$e: SVG" "JPEG" "$(identify -format '%m' "$out/$e/svg-sdl.jpg" 2>&1)"
    check "$e: animated GIF to WEBP" "Number of frames: 20" \
        "$(webpmux -info "$out/$e/gif-anim-fire.webp" 2>&1 | grep 'Number of frames')"
    # Every corpus file the manifest says converts does; the refused ones fail.
    expected=$(awk -F'\t' '$6 == "convert" { print $1, "success" } $6 == "refuse" { print $1, "fail" }' \
        tests/corpus/MANIFEST.tsv | sort)
    actual=$(sed -nE 's/.*"input":"\/tmp\/corpus\/([^"]*)".*"status":"([a-z]*)".*/\1 \2/p' \
        "$out/corpus-$e.json" | sort)
    differences=$(diff <(echo "$expected") <(echo "$actual") || true)
    check "$e: corpus against tests/corpus/MANIFEST.tsv" "" "$differences"
done
rm -f "$log"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed in $root"
    exit 1
fi
echo "all checks passed in $root"
