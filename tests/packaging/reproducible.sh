#!/usr/bin/env bash
# What makes a Windows build differ from a rebuild of the same sources in
# another folder, checked on one build (scripts/check-reproducible compares
# two whole builds):
#  - the PE time stamps of the shipped programs are zero;
#  - no shipped file, nor the symbols beside Quillon.exe, names the source or
#    the build folder;
#  - the package's creation time is the sources' date, and packaging the same
#    files again gives the same bytes, while one changed byte in a payload file
#    gives another package code.
#   reproducible.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "$1")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

source_dir=$(realpath "$(cache CMAKE_HOME_DIRECTORY)")
objdump=$(cache CMAKE_OBJDUMP)
version=$(cache CMAKE_PROJECT_VERSION)
arch=$(cache QUILLON_MSI_ARCH)
description=$(cache QUILLON_SERVICE_DESCRIPTION)
epoch=$(cache QUILLON_SOURCE_DATE_EPOCH)
exe=$build/src/app/Quillon.exe
dict=$build/tools/quillon-dict/quillon-dict.exe
dll=$build/packaging/QuillonSetup.dll
msi=$build/packaging/Quillon-$version-$arch.msi
export TZ=UTC

u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
for f in "$exe" "$build/src/app/Quillon.debug" "$dict" "$dll"; do
  [ -f "$f" ] || { fail "$f not built"; continue; }
  pe=$(u32 "$f" 60)
  [ "$(od -An -c -j"$pe" -N2 "$f" | tr -d ' ')" = PE ] || { fail "$f is not a PE file"; continue; }
  stamp=$(u32 "$f" $((pe + 8)))
  [ "$stamp" = 0 ] || fail "$f: the PE header's time stamp is $stamp, not 0"
done
if [ -f "$dll" ]; then
  stamp=$("$objdump" -p "$dll" | awk -F'\t+' '/^Time\/Date stamp/ { print $2; exit }')
  [ "$stamp" = 0 ] || fail "$dll: the export table's time stamp is '$stamp', not 0"
fi

# A folder's path as the bytes of UTF-16LE, for grep -P.
utf16() { printf '%s' "$1" | iconv -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/ \([0-9a-f][0-9a-f]\)/\\x\1/g; s/ //g'; }
for f in "$exe" "$build/src/app/Quillon.debug" "$dict" "$dll" "$msi"; do
  [ -f "$f" ] || { fail "$f not built"; continue; }
  for dir in "$source_dir" "$build"; do
    if LC_ALL=C grep -qaF -- "$dir" "$f" || LC_ALL=C grep -qaP -- "$(utf16 "$dir")" "$f"; then
      fail "$f names the folder $dir"
    fi
  done
done

if [ -f "$msi" ]; then
  want=$(date -u -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
  msiinfo suminfo "$msi" | grep -qx "Created: $want" || fail "$msi: created $(msiinfo suminfo "$msi" | sed -n 's/^Created: //p'), not $want"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  product_code=$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r')
  mkdir "$work/src" "$work/changed"
  cp "$exe" "$build/src/app/Quillon.dic" "$work/src/"
  cp "$exe" "$build/src/app/Quillon.dic" "$work/changed/"
  printf ' ' >>"$work/changed/Quillon.dic"
  pack() { # pack SOURCE OUTPUT
    bash "$source_dir/packaging/build-msi.sh" --arch "$arch" --version "$version" --product-code "$product_code" \
      --source "$1" --setup-dll "$dll" --description "$description" --output "$2" --date "$epoch" >/dev/null || fail "build-msi.sh failed for $2"
  }
  pack "$work/src" "$work/a.msi"
  touch "$work/src"/*
  pack "$work/src" "$work/b.msi"
  pack "$work/changed" "$work/c.msi"
  cmp -s "$work/a.msi" "$work/b.msi" || fail "the same files packaged twice differ"
  code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
  [ "$(code "$work/a.msi")" = "$(code "$msi")" ] || fail "the package code of the build differs from a repackaging"
  [ "$(code "$work/a.msi")" != "$(code "$work/c.msi")" ] || fail "a changed Quillon.dic keeps the package code"
fi

if ((fails)); then echo "$fails check(s) failed for $build"; exit 1; fi
echo "ok: $build"
