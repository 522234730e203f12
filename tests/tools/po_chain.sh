#!/usr/bin/env bash
# A dictionary through gettext's own tools and back: export, msgfmt -c, msgcat,
# msgmerge (against the program's template when a program is given), import.
#   po_chain.sh DICTIONARY LANG PROGRAM|- TOOL [EMULATOR]
set -euo pipefail
dictionary=$1 language=$2 program=$3
shift 3
tool=("$@")
if [ "${#tool[@]}" -gt 1 ]; then tool=("${tool[1]}" "${tool[0]}"); fi # emulator first
q() { "${tool[@]}" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dictionary" "$work/d.dic"
cp "$dictionary" "$work/original.dic"
[ "$program" = - ] || cp "$program" "$work/program.exe"
cd "$work" # relative names serve natively and under wine alike

unchanged() { cmp -s d.dic original.dic || { diff original.dic d.dic >&2; fail "$1 changed the dictionary"; }; }

q export d.dic "$language" l.po
msgfmt -c -o /dev/null l.po 2>msgfmt.err || { cat msgfmt.err >&2; fail "msgfmt -c rejects the export"; }
[ ! -s msgfmt.err ] || { cat msgfmt.err >&2; fail "msgfmt -c warns about the export"; }
q import d.dic "$language" l.po >out.txt
grep -q ": 0 changed" out.txt || { cat out.txt >&2; fail "export then import changed translations"; }
unchanged "export then import"

# A translation that drops a placeholder is caught by msgfmt -c, from the
# export's format flags, and refused by import.
awk '/^$/ { if (s == 2 && changed) done = 1; s = 0 }
     !done && /^#,.*object-pascal-format/ { s = 1 }
     !done && s >= 1 && /^msgstr / { s = 2 }
     !done && s == 2 && /^(msgstr )?"/ { if (gsub(/%[sd]/, "")) changed = 1 }
     { print }' l.po >broken.po
! cmp -s l.po broken.po || fail "no translated text of the export is flagged as a format"
! msgfmt -c -o /dev/null broken.po 2>/dev/null || fail "msgfmt -c accepts a translation without its placeholder"
! q import d.dic "$language" broken.po >out.txt 2>err.txt || fail "import took a translation without its placeholder"
grep -q "nothing imported" err.txt || { cat err.txt >&2; fail "import did not say why"; }
unchanged "a refused import"

# msgcat rewraps every long line; the texts stay the same.
msgcat --width=24 l.po -o cat.po
q import d.dic "$language" cat.po >/dev/null
unchanged "a msgcat'ed .po"

if [ "$program" = - ]; then
  msgmerge --quiet l.po l.po -o merged.po
else
  q extract program.exe template.pot
  msgmerge --quiet l.po template.pot -o merged.po
  msgfmt -c -o /dev/null merged.po || fail "msgfmt -c rejects the merged .po"
fi
q import d.dic "$language" merged.po >out.txt 2>err.txt
[ ! -s err.txt ] || { cat err.txt >&2; fail "the merged .po has messages without an entry"; }
unchanged "a msgmerge'd .po"

# A translator changes one text: one line of the dictionary changes.
first=$(grep -m1 -n '^msgstr "..*"$' l.po | cut -d: -f1)
sed "${first}s/\"\$/ (edited)\"/" l.po >edited.po
q import d.dic "$language" edited.po >out.txt
grep -q ": 1 changed" out.txt || { cat out.txt >&2; fail "the edited text was not imported"; }
lines=$(diff original.dic d.dic | grep -c '^[<>]' || true)
[ "$lines" = 2 ] || { diff original.dic d.dic >&2; fail "one edited text changed $lines lines"; }
echo "round trips through msgfmt -c, msgcat and msgmerge keep the dictionary"
