#!/usr/bin/env bash
# Cost of one process start under wine in a build's prefix: wall time and the
# processor time of the process (user + system), per run and on average.
#   bench/wine_start/run.sh [BUILD_DIR (default build/win64)] [runs (default 3)]
# For build/win32 the probe is a 32-bit program: wine's 32-bit loader under
# qemu's user-mode emulator, measured twice: as the emulator has it, and with
# the preload that answers wine's address-space reservations
# (tools/wine_reserve), as the 32-bit suite runs. QEMU_* variables in the
# environment reach the emulator, so its settings can be compared run against
# run. The wine session
# (server, services) is started and warmed up before the runs, as the tests
# have it; what is measured is the process itself.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win64}" && pwd)
RUNS=${2:-3}
export QUILLON_ROOT=$ROOT
targets=(wine_start_probe)
grep -q 'i686-w64-mingw32' "$BUILD/CMakeCache.txt" && targets+=(wine_reserve_preload)
cmake --build "$BUILD" --target "${targets[@]}" >/dev/null
probe="$BUILD/bench/wine_start/wine_start_probe.exe"
flags=(--no-xvfb)
machine=x86_64
# The loader of the probe's own machine, called directly, so the emulated
# process is this script's child and its processor time is counted (through
# wine64 the 32-bit process is started apart from it).
run=("$BUILD/wine-run")
if grep -q 'i686-w64-mingw32' "$BUILD/CMakeCache.txt"; then
  # i386 programs run only where with-i386 sets the emulator up.
  [ -n "${QUILLON_I386:-}" ] || exec "$ROOT/scripts/lib/with-i386" "$0" "$BUILD" "$RUNS"
  flags+=(--i386)
  machine=i386
  run=(env "WINEPREFIX=$BUILD/wineprefix" /usr/lib/wine/wine)
fi
source "$ROOT/scripts/lib/wine-session.sh"
trap session_stop EXIT
session_start "$BUILD" "${flags[@]}"
measure() {  # label, command...
  local label=$1 times
  shift
  times=$(mktemp)
  for i in $(seq 1 "$RUNS"); do
    # bash's own clock: wall, then user and system time of the finished child.
    TIMEFORMAT='%R %U %S'
    { time "$@" "$probe" </dev/null >/dev/null 2>&1; } 2>>"$times" || true
  done
  awk -v label="$label" '{ cpu = $2 + $3; w += $1; c += cpu
       printf "%s run %d: wall %7.2f s  cpu %7.2f s (user %.2f, system %.2f)\n", label, NR, $1, cpu, $2, $3 }
     END { printf "%s mean: wall %.2f s  cpu %.2f s per process start\n", label, w / NR, c / NR }' "$times"
  rm -f "$times"
}
echo "wine start of one $machine process ($BUILD), $RUNS runs; QEMU settings: $(env | grep '^QEMU_' | tr '\n' ' ')"
if [ "$machine" = i386 ]; then
  measure "emulator alone:  " env -u LD_PRELOAD "${run[@]}"
  if [ -n "${LD_PRELOAD:-}" ]; then
    measure "with wine_reserve:" "${run[@]}"
  else
    echo "with wine_reserve: not built (no i686-linux-gnu-gcc)"
  fi
else
  measure "wine64:" "${run[@]}"
fi
