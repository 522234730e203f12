#!/usr/bin/env bash
# wine-run, generated around a stand-in loader, reports the status of the one
# run it made: a program that crashes at once is a failure, never started again
# into a success, and the log says how it ended.
#   wine_run_status.sh WINE_RUN
set -u
wine_run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# status  line expected in the log
cases=(
  "0   -"
  "1   -"
  "3   -"
  "5   ended with status 5 after"
  "9   ended with status 9 after"
  "137 ended with status 137 after"
  "253 ended with status 253 after"
)
for c in "${cases[@]}"; do
  read -r first line <<<"$c"
  rm -f "$work/starts"
  STANDIN_DIR=$work STANDIN_FIRST_STATUS=$first "$wine_run" prog.exe --arg 2>"$work/err"
  status=$?
  starts=$(cat "$work/starts")
  err=$(cat "$work/err")
  [ -n "$err" ] && echo "$err"
  if [ "$status" != "$first" ] || [ "$starts" != 1 ]; then
    echo "status $first: wine-run ended with $status after $starts starts"
    failures=$((failures + 1))
  fi
  if [ "$line" = - ]; then
    [ -z "$err" ] || { echo "status $first: unexpected log line"; failures=$((failures + 1)); }
  elif [[ $err != *"prog.exe $line"* ]]; then
    echo "status $first: the log lacks \"prog.exe $line\""
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] || exit 1
echo "every status reported as the one run ended"
