#!/usr/bin/env bash
# Builds and runs the start-up benchmark under wine in the build's prefix.
#   bench/startup/run.sh [BUILD_DIR (default build/win64)] [runs]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${1:-$ROOT/build/win64}
RUNS=${2:-9}
export QUILLON_ROOT=$ROOT
cmake --build "$BUILD" --target startup_bench
source "$ROOT/scripts/lib/wine-session.sh"
session_start "$BUILD"
trap session_stop EXIT
cd "$BUILD/bench/startup"
"$BUILD/wine-run" "$BUILD/bench/startup/startup_bench.exe" "$RUNS"
