#!/usr/bin/env bash
# Sets up and builds Pictrail if needed, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
cd "${PICTRAIL_BUILD_DIR:-build}"
ctest --output-on-failure -j2 "$@"
