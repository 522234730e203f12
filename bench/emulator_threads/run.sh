#!/usr/bin/env bash
# Whether the emulator alone ends a 32-bit process that makes the package's
# service-entry calls with a second thread: COPIES copies of a program with no
# Quillon code (probe.c) run at once for SECONDS each, twice: with the
# reservation answers of tools/wine_reserve but without its thread segments
# (the emulator's single GDT as it is), and with the whole preload, as the
# 32-bit suite runs. Prints how each copy ended: its rounds, a signal, or still
# running at the bound (a minute past SECONDS).
#   bench/emulator_threads/run.sh [BUILD_DIR (default build/win32)] [SECONDS (default 300)] [COPIES (default 4)]
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win32}" && pwd)
SECS=${2:-300}
COPIES=${3:-4}
export QUILLON_ROOT=$ROOT
[ -n "${QUILLON_I386:-}" ] || exec "$ROOT/scripts/lib/with-i386" "$0" "$BUILD" "$SECS" "$COPIES"
cmake --build "$BUILD" --target emulator_threads_probe wine_reserve_preload >/dev/null || exit 1
probe="$BUILD/bench/emulator_threads/emulator_threads_probe.exe"
# The reservation answers alone (so that starts stay cheap), and its empty
# 64-bit twin, where $LIB finds them.
without="$BUILD/bench/emulator_threads/without_segments"
mkdir -p "$without/lib/i386-linux-gnu" "$without/lib/x86_64-linux-gnu"
i686-linux-gnu-gcc -O2 -shared -fPIC -o "$without/lib/i386-linux-gnu/libquillon_wine_reserve.so" \
  "$ROOT/tools/wine_reserve/WineReserve.c" -ldl -lpthread || exit 1
cc -O2 -shared -fPIC -o "$without/lib/x86_64-linux-gnu/libquillon_wine_reserve.so" "$ROOT/tools/wine_reserve/WineReserve.c" ||
  exit 1
source "$ROOT/scripts/lib/wine-session.sh"
trap session_stop EXIT

run() {  # label
  local label=$1 c out rc ended=0
  session_start "$BUILD" --i386 --no-xvfb >/dev/null 2>&1 || { echo "$label: the wine session did not start"; return 1; }
  out=$(mktemp -d)
  local pids=()
  for c in $(seq 1 "$COPIES"); do
    WINEPREFIX=$BUILD/wineprefix /usr/lib/wine/wine64 sc delete "EmulatorProbe$c" >/dev/null 2>&1
    (cd "$out" && exec timeout -s KILL $((SECS + 60)) /usr/lib/wine/wine "$probe" "EmulatorProbe$c" "$SECS" \
      >"$out/$c.txt" 2>&1) &
    pids+=($!)
  done
  for c in $(seq 1 "$COPIES"); do
    wait "${pids[$((c - 1))]}" 2>/dev/null
    rc=$?
    sed -i 's/\r$//' "$out/$c.txt"
    if [ "$rc" = 0 ] && grep -q ' rounds$' "$out/$c.txt"; then
      ended=$((ended + 1))
      echo "$label: copy $c: $(grep ' rounds$' "$out/$c.txt")"
    elif [ "$rc" = 137 ]; then
      echo "$label: copy $c: still running at the bound (killed)"
    elif [ "$rc" -gt 128 ]; then
      echo "$label: copy $c: ended by signal $((rc - 128)) $(tr '\n' ' ' <"$out/$c.txt" | cut -c1-120)"
    else
      echo "$label: copy $c: exit status $rc $(tr '\n' ' ' <"$out/$c.txt" | cut -c1-120)"
    fi
  done
  echo "$label: $ended of $COPIES copies ran their ${SECS} s"
  rm -rf "$out"
  session_stop
}
echo "emulator threads: $COPIES copies for $SECS s each ($BUILD)"
QUILLON_WINE_RESERVE=0 LD_PRELOAD="$without/\$LIB/libquillon_wine_reserve.so" run "without thread segments"
run "with the whole preload   "
