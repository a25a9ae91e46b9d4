#!/usr/bin/env bash
# Builds the Debian package dist/pictrail_<version>_<arch>.deb with CPack, from a release build
# in build-package/ installed under /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --packages-only

BUILD_DIR=${PICTRAIL_PACKAGE_BUILD_DIR:-build-package}
# The links in /usr/lib/pictrail/vendor/ point at Debian 12's tools, whatever this machine has
# elsewhere on its PATH: ImageMagick 6's convert (imagemagick-6.q16), cjpeg, gs, avifenc, cjxl,
# djxl, jpegtran, and LibRaw's dcraw_emu, raw-identify and simple_dcraw (libraw-bin).
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DPICTRAIL_TOOL_MAGICK=/usr/bin/convert-im6.q16 \
    -DPICTRAIL_TOOL_CJPEG=/usr/bin/cjpeg \
    -DPICTRAIL_TOOL_GS=/usr/bin/gs \
    -DPICTRAIL_TOOL_AVIFENC=/usr/bin/avifenc \
    -DPICTRAIL_TOOL_CJXL=/usr/bin/cjxl \
    -DPICTRAIL_TOOL_DJXL=/usr/bin/djxl \
    -DPICTRAIL_TOOL_JPEGTRAN=/usr/bin/jpegtran \
    -DPICTRAIL_TOOL_DCRAW_EMU=/usr/bin/dcraw_emu \
    -DPICTRAIL_TOOL_RAW_IDENTIFY=/usr/bin/raw-identify \
    -DPICTRAIL_TOOL_SIMPLE_DCRAW=/usr/bin/simple_dcraw
cmake --build "$BUILD_DIR" -j2 --target pictrail_installables
rm -f "$BUILD_DIR"/pictrail_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
mkdir -p dist
cp "$BUILD_DIR"/pictrail_*.deb dist/
ls -1 dist/pictrail_*.deb
