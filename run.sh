#!/usr/bin/env bash
# Sets up and builds Pictrail if needed, then starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh >&2
exec "${PICTRAIL_BUILD_DIR:-build}/bin/pictrail" "$@"
