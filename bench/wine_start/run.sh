#!/usr/bin/env bash
# Cost of one process start under wine in a build's prefix: wall time and the
# processor time of the process (user + system), per run and on average.
#   bench/wine_start/run.sh [BUILD_DIR (default build/win64)] [runs (default 3)]
# For build/win32 the probe is a 32-bit program: wine's 32-bit loader under
# qemu's user-mode emulator. QEMU_* variables in the environment reach the
# emulator, so its settings can be compared run against run. The wine session
# (server, services) is started and warmed up before the runs, as the tests
# have it; what is measured is the process itself.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win64}" && pwd)
RUNS=${2:-3}
export QUILLON_ROOT=$ROOT
cmake --build "$BUILD" --target wine_start_probe >/dev/null
probe="$BUILD/bench/wine_start/wine_start_probe.exe"
flags=(--no-xvfb)
machine=x86_64
# The loader of the probe's own machine, called directly, so the emulated
# process is this script's child and its processor time is counted (through
# wine64 the 32-bit process is started apart from it).
run=("$BUILD/wine-run")
if grep -q 'i686-w64-mingw32' "$BUILD/CMakeCache.txt"; then
  flags+=(--i386)
  machine=i386
  run=(env "WINEPREFIX=$BUILD/wineprefix" /usr/lib/wine/wine)
fi
source "$ROOT/scripts/lib/wine-session.sh"
trap session_stop EXIT
session_start "$BUILD" "${flags[@]}"
echo "wine start of one $machine process ($BUILD), $RUNS runs; QEMU settings: $(env | grep '^QEMU_' | tr '\n' ' ')"
times=$(mktemp)
for i in $(seq 1 "$RUNS"); do
  # bash's own clock: wall, then user and system time of the finished child.
  TIMEFORMAT='%R %U %S'
  { time "${run[@]}" "$probe" </dev/null >/dev/null 2>&1; } 2>>"$times" || true
done
awk '{ cpu = $2 + $3; w += $1; c += cpu
       printf "run %d: wall %7.2f s  cpu %7.2f s (user %.2f, system %.2f)\n", NR, $1, cpu, $2, $3 }
     END { printf "mean: wall %.2f s  cpu %.2f s per process start\n", w / NR, c / NR }' "$times"
rm -f "$times"
