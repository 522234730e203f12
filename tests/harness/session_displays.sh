#!/usr/bin/env bash
# Two wine sessions starting at the same moment must each get a display of
# their own, and stopping one must leave the other's display up. Only the
# display part of a session runs here: it is where the two could meet.
#   session_displays.sh ROOT [ROUNDS]
set -u
root=$1
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One session in a shell of its own: starts its display, says which, and stops
# when told to.
session() {
  local dir=$1
  (
    source "$root/scripts/lib/wine-session.sh"
    if _session_start_xvfb; then
      echo "$DISPLAY $_session_xvfb_pid" >"$dir/started.tmp" && mv "$dir/started.tmp" "$dir/started"
    else
      echo "failed" >"$dir/started"
      exit 1
    fi
    until [ -e "$dir/stop" ]; do sleep 0.05; done
    session_stop
  ) &
}

# Waits (bounded) until a file exists.
await() {
  local i
  for i in $(seq 1 400); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

alive() { xdpyinfo -display "$1" >/dev/null 2>&1; }

failures=0
fail() { echo "round $round: $*"; failures=$((failures + 1)); }

for round in $(seq 1 "$rounds"); do
  a=$work/$round-a b=$work/$round-b
  mkdir -p "$a" "$b"
  session "$a"; pid_a=$!
  session "$b"; pid_b=$!
  if ! await "$a/started" || ! await "$b/started"; then
    fail "a session did not start within 20 s"
  fi
  read -r display_a xvfb_a <"$a/started" 2>/dev/null || display_a=""
  read -r display_b xvfb_b <"$b/started" 2>/dev/null || display_b=""
  echo "round $round: sessions on ${display_a:-none} and ${display_b:-none}"
  if [ "$display_a" = failed ] || [ "$display_b" = failed ]; then
    fail "a session could not start its display"
  elif [ "$display_a" = "$display_b" ]; then
    fail "both sessions use $display_a"
  else
    alive "$display_a" || fail "$display_a does not answer"
    alive "$display_b" || fail "$display_b does not answer"
  fi
  touch "$a/stop"
  wait "$pid_a"
  if [ -n "$display_b" ] && [ "$display_b" != failed ]; then
    alive "$display_b" || fail "stopping the first session took down the second one's display $display_b"
  fi
  touch "$b/stop"
  wait "$pid_b"
  # Each session stops its own Xvfb.
  for pid in ${xvfb_a:-} ${xvfb_b:-}; do
    if kill -0 "$pid" 2>/dev/null; then
      fail "Xvfb $pid still runs after its session stopped"
      kill "$pid" 2>/dev/null
    fi
  done
done
[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "all $rounds rounds: two displays, each outliving the other's stop"
