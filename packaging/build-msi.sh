#!/usr/bin/env bash
# Builds Quillon's Windows Installer package for one architecture.
#
#   packaging/build-msi.sh --arch x64|x86 --version 1.2.3.4 --product-code GUID \
#                          --source DIR --setup-dll FILE --description TEXT --output FILE.msi \
#                          [--date SECONDS] [--sign SIGN-ARGUMENTS...]
#
# DIR holds Quillon.exe and Quillon.dic of that architecture; FILE is
# QuillonSetup.dll of the same build; TEXT the service's description. The CMake
# target quillon_msi calls this with the values of the build (the version is
# the project's, the description the program's own).
#
# The same inputs give the same package: --date (seconds since 1970, default
# 1 January 1980) is its creation time and the date of the files in its
# cabinet, and its package code is derived from its content. Everything after
# --sign goes to packaging/sign.sh, which signs the finished package.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

arch="" version="" product_code="" source="" setup_dll="" description="" output="" date=315532800
sign=()
while (($#)); do
  case "$1" in
    --date) date=$2 ;;
    --sign) shift; sign=("$@"); break ;;
    --arch) arch=$2 ;;
    --version) version=$2 ;;
    --product-code) product_code=$2 ;;
    --source) source=$2 ;;
    --setup-dll) setup_dll=$2 ;;
    --description) description=$2 ;;
    --output) output=$2 ;;
    *) echo "build-msi: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for v in arch version product_code source setup_dll description output date; do
  [ -n "${!v}" ] || { echo "build-msi: --${v//_/-} is missing" >&2; exit 2; }
done
case "$arch" in x64|x86) ;; *) echo "build-msi: --arch is x64 or x86" >&2; exit 2 ;; esac
[[ "$date" =~ ^[0-9]+$ ]] || { echo "build-msi: --date is seconds since 1970" >&2; exit 2; }
command -v faketime >/dev/null || { echo "build-msi: faketime not found (Debian package faketime)" >&2; exit 1; }
for f in "$source/Quillon.exe" "$source/Quillon.dic" "$setup_dll"; do
  [ -f "$f" ] || { echo "build-msi: $f not found" >&2; exit 1; }
done

# The event-log source's category count, from the program's event table.
event_categories=$(grep -c '^ *CATEGORY(' "$here/../src/service/EventTable.h") ||
  { echo "build-msi: no event categories in src/service/EventTable.h" >&2; exit 1; }
output=$(realpath -m "$output")
tmp="$output.tmp"
stage="$output.stage"
rm -rf "$tmp" "$stage"
trap 'rm -rf "$tmp" "$stage"' EXIT
# wixl takes the files by paths relative to where it runs.
mkdir -p "$stage"
cp "$source/Quillon.exe" "$source/Quillon.dic" "$stage/"
cp "$setup_dll" "$stage/QuillonSetup.dll"
# The cabinet keeps each file's modification time; wixl writes the time it
# runs as the package's creation time and has no option for it, so it runs
# with its clock stopped at --date. In UTC, so that the build machine's time
# zone changes nothing.
export TZ=UTC
touch -d "@$date" "$stage"/*
(cd "$stage" && faketime -f "$(date -u -d "@$date" '+%Y-%m-%d %H:%M:%S')" \
  wixl --arch "$arch" -D Arch="$arch" -D Version="$version" -D ProductCode="$product_code" \
  -D SourceDir=. -D SetupDll=QuillonSetup.dll -D ServiceDescription="$description" \
  -D EventCategoryCount="$event_categories" -o "$tmp" "$here/Quillon.wxs")

# What wixl 0.101 drops from the source, set in the tables directly:
#  - IncludeMaximum: a package of the same version replaces the installed one
#    (attributes 0x300 = inclusive minimum and maximum);
#  - Type="expandable": the event-log message and category files are
#    REG_EXPAND_SZ, as the program's own /INSTALL writes them ("#%" prefix);
#  - Vital: a service that cannot be installed fails the installation
#    (error control 0x8000 | normal);
#  - Secure on a property: APP_DEBUG joins SecureCustomProperties (wixl puts
#    the upgrade properties there), so that a managed installation started
#    by a user without administrator rights hands it to its elevated part,
#    which otherwise drops it;
#  - Execute="commit" and "rollback": RemoveUserFiles runs on commit
#    (0x200), WaitServiceDeletedRollback and the crash dumps' two Undo
#    actions on rollback (0x100), all
#    deferred (0x400) without impersonation (0x800), their result ignored
#    (0x40);
#  - the program's version and language in the File table (wixl leaves them
#    empty and hashes the file instead): Windows Installer applies its
#    version rules only to a versioned file, and a versioned file is not
#    hashed. Both come from the version resource as Windows Installer reads
#    it: the fixed file information's version and the first translation's
#    language. A file without a resource stays unversioned and hashed.
# The fixed file information starts with its signature 0xFEEF04BD; the
# version follows after the structure's version field.
file_version() {
  local at ms ls
  at=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || return 0
  read -r ms ls < <(od -An -tu4 -j $((at + 8)) -N 8 "$1")
  echo "$((ms >> 16)).$((ms & 0xFFFF)).$((ls >> 16)).$((ls & 0xFFFF))"
}
# The value "Translation" (UTF-16, with its NUL) is padded to four bytes and
# followed by language and code page pairs.
file_language() {
  local at
  at=$(LC_ALL=C grep -obUaP 'T\x00r\x00a\x00n\x00s\x00l\x00a\x00t\x00i\x00o\x00n\x00\x00\x00' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || return 0
  od -An -tu2 -j $(((at + 24 + 3) & ~3)) -N 2 "$1" | tr -d ' '
}
exe_version=$(file_version "$stage/Quillon.exe")
versioned=()
if [ -n "$exe_version" ]; then
  exe_language=$(file_language "$stage/Quillon.exe")
  versioned=(-q "UPDATE \`File\` SET \`Version\` = '$exe_version', \`Language\` = '${exe_language:-0}' WHERE \`File\` = 'QuillonExe'"
    -q "DELETE FROM \`MsiFileHash\` WHERE \`File_\` = 'QuillonExe'")
fi
upgrade_code=$(msiinfo export "$tmp" Property | awk -F'\t' '$1 == "UpgradeCode" { print $2 }' | tr -d '\r')
[ -n "$upgrade_code" ] || { echo "build-msi: no UpgradeCode in the package" >&2; exit 1; }
msibuild "$tmp" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'QUILLON_OLDER'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '0.0.0', '$version', 768, 'QUILLON_OLDER')" \
  -q "UPDATE \`Property\` SET \`Value\` = 'APP_DEBUG;QUILLON_OLDER;QUILLON_NEWER' WHERE \`Property\` = 'SecureCustomProperties'" \
  -q "UPDATE \`Registry\` SET \`Value\` = '#%[#QuillonExe]' WHERE \`Name\` = 'EventMessageFile'" \
  -q "UPDATE \`Registry\` SET \`Value\` = '#%[#QuillonExe]' WHERE \`Name\` = 'CategoryMessageFile'" \
  -q "UPDATE \`ServiceInstall\` SET \`ErrorControl\` = 32769 WHERE \`Name\` = 'Quillon'" \
  -q "UPDATE \`CustomAction\` SET \`Type\` = 3649 WHERE \`Action\` = 'RemoveUserFiles'" \
  -q "UPDATE \`CustomAction\` SET \`Type\` = 3393 WHERE \`Action\` = 'WaitServiceDeletedRollback'" \
  -q "UPDATE \`CustomAction\` SET \`Type\` = 3393 WHERE \`Action\` = 'UndoRegisterLocalDumps' OR \`Action\` = 'UndoUnregisterLocalDumps'" \
  "${versioned[@]}"

# The package code names this exact package: a digest of the package as built
# with a code of zeros, so that any change of content gives another code and
# the same content the same one. Every change to the tables comes before this.
# (wixl ignores the Package element's Id and draws a random code; msibuild
# sets it together with the summary's other fields.)
suminfo() { msiinfo suminfo "$tmp" | sed -n "s/^$1: //p" | tr -d '\r'; }
subject=$(suminfo Subject) author=$(suminfo Author) template=$(suminfo Template)
msibuild "$tmp" -s "$subject" "$author" "$template" "{00000000-0000-0000-0000-000000000000}"
h=$(sha256sum "$tmp" | cut -c1-32 | tr a-f A-F)
# Marked as a name-based UUID (version 5 bits, RFC 4122 variant).
package_code="{${h:0:8}-${h:8:4}-5${h:13:3}-$(printf '%X' $(((0x${h:16:1} & 3) | 8)))${h:17:3}-${h:20:12}}"
msibuild "$tmp" -s "$subject" "$author" "$template" "$package_code"

if ((${#sign[@]})); then
  "$here/sign.sh" "${sign[@]}" --description Quillon "$tmp"
fi
mv -f "$tmp" "$output"
echo "build-msi: $output"
