#!/usr/bin/env bash
# Installs what Pictrail needs to build, run, test and package on Debian, then configures and
# builds.
# Idempotent: a second run installs nothing and only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${PICTRAIL_BUILD_DIR:-build}
BUILD_TYPE=${PICTRAIL_BUILD_TYPE:-RelWithDebInfo}

packages=(
    cmake g++ make pkg-config qt6-base-dev qt6-svg-dev libgl-dev libvips-dev
    imagemagick libjpeg-turbo-progs ghostscript libgs-common libavif-bin libjxl-tools zlib1g-dev
    libexiv2-dev libwebp-dev libbrotli-dev exiv2 libimage-exiftool-perl
    libheif-examples webp libtiff-tools
    poppler-utils pngcheck gifsicle
    libraw-bin libraw-dev rawtran-doc
    xvfb xauth xdotool fonts-noto-cjk
    desktop-file-utils appstream dpkg-dev help2man
    parallel
    time
    qpdf
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi

# --packages-only: stop here (scripts/package.sh configures its own build).
if [ "${1:-}" = "--packages-only" ]; then
    exit 0
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${launcher[@]}"
fi
cmake --build "$BUILD_DIR" -j2
