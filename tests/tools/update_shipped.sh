#!/usr/bin/env bash
# update on a copy of the shipped dictionary that lacks one of the program's
# texts and holds one the program does not have: exactly those two are
# reported, the missing one is appended and nothing else changes.
#   update_shipped.sh DICTIONARY PROGRAM TOOL [EMULATOR]
set -euo pipefail
dictionary=$1 program=$2
shift 2
tool=("$@")
if [ "${#tool[@]}" -gt 1 ]; then tool=("${tool[1]}" "${tool[0]}"); fi # emulator first
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/program.exe"
# Without the entry of "Restore" (its 7 lines), with an entry "Old text".
awk 'skip > 0 { skip--; next }
     /<ENTRY>/ { held = $0; next }
     held != "" && /<NATIVE>Restore</ { skip = 5; held = ""; next }
     held != "" { print held; held = "" }
     /<\/DICTIONARY>/ { print "  <ENTRY>\n    <NATIVE>Old text</NATIVE>\n    <TRANS>\n      <PT-PT>Texto antigo</PT-PT>\n      <EN-GB>Old text</EN-GB>\n    </TRANS>\n  </ENTRY>" }
     { print }' "$dictionary" >"$work/d.dic"
cd "$work"
cp d.dic before.dic
[ "$(grep -c '<NATIVE>Restore<' d.dic || true)" = 0 ] || fail "the fixture still holds Restore"

if "${tool[@]}" update --check d.dic program.exe >/dev/null 2>&1; then fail "--check passed with a text missing"; fi
cmp -s d.dic before.dic || fail "--check changed the dictionary"
"${tool[@]}" update d.dic program.exe | tr -d '\r' >out.txt
[ "$(grep '^obsolete' out.txt)" = 'obsolete (kept): "Old text"' ] ||
  { cat out.txt >&2; fail "update reported other obsolete texts than the one the program lacks"; }
[ "$(grep '^new: ' out.txt)" = 'new: "Restore" (form ConfigFRM.MIRestore.Caption)' ] ||
  { cat out.txt >&2; fail "update reported other new texts"; }
grep -q '^1 new, ' out.txt || { cat out.txt >&2; fail "the summary counts otherwise"; }
diff before.dic d.dic >diff.txt || true
[ "$(grep -c '^<' diff.txt || true)" = 0 ] || { cat diff.txt >&2; fail "update changed existing lines"; }
grep -q '^>     <NATIVE>Restore</NATIVE>' diff.txt || { cat diff.txt >&2; fail "Restore was not added"; }
[ "$(grep -c '^>' diff.txt)" = 7 ] || { cat diff.txt >&2; fail "update added more than one entry"; }
"${tool[@]}" update --check d.dic program.exe >/dev/null || fail "--check fails after update"
echo "update added exactly the missing text and reported the obsolete one"
