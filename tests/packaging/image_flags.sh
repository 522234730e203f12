#!/usr/bin/env bash
# The hardening that scanners of shipped binaries check, in every PE file the
# build ships and every one inside its package (so that a new one cannot ship
# without it):
#  - DYNAMIC_BASE and NX_COMPAT; on x64 HIGH_ENTROPY_VA;
#  - TERMINAL_SERVER_AWARE on the programs (a DLL takes the process's);
#  - on x86 NO_SEH, and no code that reaches the head of the structured
#    exception chain (%fs:0), which a registered handler would need;
#  - the stack protector's runtime linked in (its message is in the image),
#    and every source of the shipped files compiled with
#    -fstack-protector-strong and _FORTIFY_SOURCE=2.
#   image_flags.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source_dir=$(realpath "$(cache CMAKE_HOME_DIRECTORY)")
objdump=$(cache CMAKE_OBJDUMP)
arch=$(cache QUILLON_MSI_ARCH)
version=$(cache CMAKE_PROJECT_VERSION)
msi=$build/packaging/Quillon-$version-$arch.msi
case $arch in x64) machine=34404 ;; x86) machine=332 ;; *) echo "FAIL: no architecture in $build"; exit 1 ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=("$build/src/app/Quillon.exe" "$build/tools/quillon-dict/quillon-dict.exe" "$build/packaging/QuillonSetup.dll")
if [ -f "$msi" ]; then
  mkdir "$work/msi"
  (cd "$work/msi" && msiextract "$msi" >/dev/null) || fail "msiextract $msi failed"
  for stream in $(msiinfo streams "$msi" | grep '^Binary\.'); do
    msiinfo extract "$msi" "$stream" >"$work/msi/$stream" || fail "$msi: extracting $stream failed"
  done
  while IFS= read -r -d '' f; do
    [ "$(head -c 2 "$f")" = MZ ] && files+=("$f")
  done < <(find "$work/msi" -type f -print0 | sort -z)
else
  fail "$msi not built"
fi

u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
checked=0
for f in "${files[@]}"; do
  name=${f#"$build/"}
  name=${name#"$work/msi/"}
  [ -f "$f" ] || { fail "$name not built"; continue; }
  pe=$(u32 "$f" 60)
  [ "$(head -c $((pe + 4)) "$f" | tail -c 4 | od -An -c | tr -d ' ')" = 'PE\0\0' ] || { fail "$name is not a PE file"; continue; }
  [ "$(u16 "$f" $((pe + 4)))" = "$machine" ] || fail "$name is not an $arch image"
  characteristics=$(u16 "$f" $((pe + 22)))
  dll=$((pe + 24 + 70))
  flags=$(u16 "$f" $dll)
  has() { (((flags & $1) == $1)) || fail "$name lacks $2 (DllCharacteristics $(printf 0x%04x "$flags"))"; }
  has 0x0040 DYNAMIC_BASE
  has 0x0100 NX_COMPAT
  [ "$arch" = x64 ] && has 0x0020 HIGH_ENTROPY_VA
  ((characteristics & 0x2000)) || has 0x8000 TERMINAL_SERVER_AWARE
  if [ "$arch" = x86 ]; then
    has 0x0400 NO_SEH
    if "$objdump" -d "$f" | grep -E '%fs:0x0($|[^0-9a-fx])' >"$work/seh"; then
      fail "$name reaches the structured exception chain's head:"; head -n 5 "$work/seh" | sed 's/^/    /'
    fi
  fi
  LC_ALL=C grep -qaF '*** stack smashing detected ***' "$f" || fail "$name has no stack protector (no libssp in it)"
  checked=$((checked + 1))
done

# The sources of what ships, as the build compiled them.
[ -f "$build/compile_commands.json" ] || fail "no compile_commands.json in $build (configure with a preset)"
[ -f "$build/compile_commands.json" ] && python3 - "$build/compile_commands.json" "$source_dir" <<'PY' || fails=$((fails + 1))
import json, os, shlex, sys
commands, source = sys.argv[1], sys.argv[2]
shipped = [os.path.join(source, d) + os.sep for d in ("src", "tools", "packaging")]
bad, seen = [], 0
for entry in json.load(open(commands)):
    file = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not file.endswith((".c", ".cpp")) or not any(file.startswith(d) for d in shipped):
        continue
    seen += 1
    args = entry.get("arguments") or shlex.split(entry["command"])
    missing = [flag for flag in ("-fstack-protector-strong", "-D_FORTIFY_SOURCE=2") if flag not in args]
    if missing:
        bad.append(f"{os.path.relpath(file, source)}: without {' '.join(missing)}")
if not seen:
    bad.append("no shipped source in " + commands)
for line in bad:
    print("FAIL:", line)
sys.exit(1 if bad else 0)
PY

if ((fails)); then echo "$fails check(s) failed for $build"; exit 1; fi
echo "ok: $checked $arch images hardened"
