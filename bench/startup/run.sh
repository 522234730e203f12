#!/usr/bin/env bash
# Builds and runs the start-up benchmark under wine in the build's prefix.
#   bench/startup/run.sh [BUILD_DIR (default build/win64)] [runs]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win64}" && pwd)
RUNS=${2:-15}
export QUILLON_ROOT=$ROOT
cmake --build "$BUILD" --target startup_bench
source "$ROOT/scripts/lib/wine-session.sh"
# Stops whatever was started, also when the start fails half way.
trap session_stop EXIT
session_start "$BUILD"
cd "$BUILD/bench/startup"
"$BUILD/wine-run" "$BUILD/bench/startup/startup_bench.exe" "$RUNS"
