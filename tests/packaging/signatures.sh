#!/usr/bin/env bash
# Every signed file of a build verifies (SHA-256, a chain to the given root),
# and a copy with one byte changed does not.
#   signatures.sh ROOT.pem|"" FILE...
# An empty root verifies against osslsigncode's default list.
set -uo pipefail
ca=$1; shift
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

verify() { # verify FILE: osslsigncode's report; the status is its verdict
  if [ -n "$ca" ]; then osslsigncode verify -CAfile "$ca" -in "$1" 2>&1; else osslsigncode verify -in "$1" 2>&1; fi
}

for f in "$@"; do
  [ -f "$f" ] || { fail "$f not built"; continue; }
  if ! out=$(verify "$f"); then
    fail "$f does not verify"; printf '%s\n' "$out" | sed 's/^/    /'; continue
  fi
  grep -q '^Signature verification: ok' <<<"$out" || fail "$f: no verified signature"
  grep -q '^Message digest algorithm *: SHA256' <<<"$out" || fail "$f is not signed with SHA-256"
  grep -q '^Number of verified signatures: 1$' <<<"$out" || fail "$f does not carry exactly one signature"

  # One byte in the middle of the file: code or data of a program, the
  # cabinet or the custom actions of a package.
  copy="$work/$(basename "$f")"
  cp "$f" "$copy"
  size=$(stat -c %s "$copy")
  at=$((size / 2))
  old=$(od -An -tu1 -j"$at" -N1 "$copy" | tr -d ' ')
  printf "\\x$(printf '%02x' $((old ^ 0xff)))" | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
  cmp -s "$f" "$copy" && fail "$f: the copy was not changed"
  if out=$(verify "$copy"); then
    fail "$f with byte $at changed still verifies"
  fi
  rm -f "$copy"
done

if ((fails)); then echo "$fails check(s) failed"; exit 1; fi
echo "ok: $# signed files verify, changed copies do not"
