#!/bin/sh
# Runs every case that a GoogleTest filter selects in a 32-bit runner process
# of its own, and says which did not pass.
#
#   each_case.sh EMULATOR RUNNER FILTER [CASE_TIMEOUT_SECONDS]
#
# Several end-to-end cases in one emulated runner process hang or end it
# without a word, while each passes alone; a process start costs well under a
# second with the reservation preload, so each case gets its own. A case that
# hangs is ended at its bound and the rest still run.
emulator=$1 runner=$2 filter=$3 bound=${4:-300}
cases=$("$emulator" "$runner" --gtest_list_tests "--gtest_filter=$filter" | tr -d '\r' |
  awk '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print suite $1 }')
[ -n "$cases" ] || { echo "[  FAILED  ] no case matches $filter"; exit 1; }
passed=0 failed=""
for c in $cases; do
  out=$(timeout "$bound" "$emulator" "$runner" "--gtest_filter=$c" 2>&1)
  status=$?
  printf '%s\n' "$out" | grep -v '^[0-9a-f]*:\(fixme\|err\|warn\):'
  if [ "$status" = 0 ] && printf '%s\n' "$out" | grep -q '^\[  PASSED  \] 1 test' &&
     ! printf '%s\n' "$out" | grep -q 'uncaught target signal\|wine client error'; then
    passed=$((passed + 1))
  else
    failed="$failed $c"
    echo "[  FAILED  ] $c ended with status $status"
  fi
done
if [ -n "$failed" ]; then
  for c in $failed; do echo "[  FAILED  ] $c (in a process of its own)"; done
  exit 1
fi
echo "[  PASSED  ] $passed tests, each in a process of its own"
