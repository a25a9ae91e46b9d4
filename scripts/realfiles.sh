#!/usr/bin/env bash
# Builds and runs the real-file conformance test alone (tests/corpus through pictrail-cli, every
# target on both engines), then names its full table. Arguments go to ctest (say -V).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${PICTRAIL_BUILD_DIR:-build}
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
status=0
(cd "$BUILD_DIR" && ctest -L realfiles --output-on-failure "$@") || status=$?
echo "table: $BUILD_DIR/realfiles-table.tsv"
exit "$status"
