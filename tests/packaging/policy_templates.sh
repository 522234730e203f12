#!/usr/bin/env bash
# The group-policy templates as an administrator's editor takes them: each
# file is well-formed XML, and every string and presentation the ADMX names is
# defined in every language file (a missing one makes the editor refuse the
# whole template), with the same identifiers in each language.
#   policy_templates.sh check POLICY_DIR LANGUAGE...
# The registry writes of each policy, one line each
# (enabled|disabled TAB key TAB value name TAB decimal), for the test that
# hands them to the program:
#   policy_templates.sh writes FILE.admx
set -uo pipefail

# xmllint's XPath on a file whose elements are in the policy namespace.
x() { xmllint --xpath "$2" "$1" 2>/dev/null; }
el() { echo "*[local-name()='$1']"; }

writes() {
  local admx=$1 n i p state v m j list item key name
  n=$(x "$admx" "count(//$(el policy))")
  for ((i = 1; i <= n; i++)); do
    p="(//$(el policy))[$i]"
    for state in enabled disabled; do
      v=$(x "$admx" "string($p/$(el ${state}Value)/$(el decimal)/@value)")
      [ -z "$v" ] || printf '%s\t%s\t%s\t%s\n' $state "$(x "$admx" "string($p/@key)")" \
        "$(x "$admx" "string($p/@valueName)")" "$v"
      list="$p/$(el ${state}List)"
      m=$(x "$admx" "count($list/$(el item))")
      for ((j = 1; j <= m; j++)); do
        item="$list/$(el item)[$j]"
        key=$(x "$admx" "string($item/@key)")
        [ -n "$key" ] || key=$(x "$admx" "string($list/@defaultKey)")
        [ -n "$key" ] || key=$(x "$admx" "string($p/@key)")
        name=$(x "$admx" "string($item/@valueName)")
        printf '%s\t%s\t%s\t%s\n' $state "$key" "$name" "$(x "$admx" "string($item/$(el value)/$(el decimal)/@value)")"
      done
    done
  done
}

check() {
  local dir=$1 fails=0 lang adml ids first="" f
  shift
  fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
  local admx="$dir/Quillon.admx"
  for f in "$admx" "${@/#/$dir/}"; do
    [[ $f == *.admx ]] || f="$f/Quillon.adml"
    xmllint --noout "$f" || fail "$f is not well-formed XML"
  done
  mapfile -t strings < <(grep -o '\$(string\.[^)]*)' "$admx" | sed 's/^$(string\.//; s/)$//' | sort -u)
  mapfile -t presentations < <(grep -o '\$(presentation\.[^)]*)' "$admx" | sed 's/^$(presentation\.//; s/)$//' | sort -u)
  ((${#strings[@]})) || fail "$admx names no string"
  for lang in "$@"; do
    adml="$dir/$lang/Quillon.adml"
    ids=$(x "$adml" "//$(el stringTable)/$(el string)/@id" | sed 's/^ *id="//; s/"$//' | sort)
    [ -z "$(uniq -d <<<"$ids")" ] || fail "$adml defines $(uniq -d <<<"$ids" | tr '\n' ' ')more than once"
    for s in "${strings[@]}"; do
      grep -Fxq -- "$s" <<<"$ids" || fail "$adml has no string $s"
      [ -n "$(x "$adml" "string(//$(el string)[@id='$s'])")" ] || fail "$adml: string $s is empty"
    done
    for s in "${presentations[@]}"; do
      [ "$(x "$adml" "count(//$(el presentationTable)/$(el presentation)[@id='$s'])")" = 1 ] \
        || fail "$adml has no presentation $s"
    done
    if [ -z "$first" ]; then first=$ids firstLang=$lang
    elif [ "$ids" != "$first" ]; then fail "$lang and $firstLang define different strings"; fi
  done
  if ((fails)); then echo "$fails check(s) failed in $dir"; exit 1; fi
  echo "ok: $admx and its ${#strings[@]} strings in $*"
}

case "${1:-}" in
  writes) writes "$2" ;;
  check) shift; check "$@" ;;
  *) echo "usage: policy_templates.sh check DIR LANG... | writes FILE.admx" >&2; exit 2 ;;
esac
