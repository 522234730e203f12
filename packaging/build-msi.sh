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
#  - the service's recovery (Windows Installer 5 has a table for it, wixl no
#    element): restart after 60 s on the first and second failure, nothing
#    after that, the failure count reset after a day, as Quillon.exe /INSTALL
#    sets it (src/service/ServiceControl.h); written on install and reinstall
#    (event 1 | 4) by MsiConfigureServices, placed between the installation
#    of the service (5800, its path quoted at 5801) and its start (5900).
upgrade_code=$(msiinfo export "$tmp" Property | awk -F'\t' '$1 == "UpgradeCode" { print $2 }' | tr -d '\r')
[ -n "$upgrade_code" ] || { echo "build-msi: no UpgradeCode in the package" >&2; exit 1; }
msibuild "$tmp" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'QUILLON_OLDER'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '0.0.0', '$version', 768, 'QUILLON_OLDER')" \
  -q "UPDATE \`Property\` SET \`Value\` = 'APP_DEBUG;QUILLON_OLDER;QUILLON_NEWER' WHERE \`Property\` = 'SecureCustomProperties'" \
  -q "UPDATE \`Registry\` SET \`Value\` = '#%[#QuillonExe]' WHERE \`Name\` = 'EventMessageFile'" \
  -q "UPDATE \`Registry\` SET \`Value\` = '#%[#QuillonExe]' WHERE \`Name\` = 'CategoryMessageFile'" \
  -q "UPDATE \`ServiceInstall\` SET \`ErrorControl\` = 32769 WHERE \`Name\` = 'Quillon'" \
  -q "CREATE TABLE \`MsiServiceConfigFailureActions\` (\`MsiServiceConfigFailureActions\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Event\` INT NOT NULL, \`ResetPeriod\` LONG, \`RebootMessage\` CHAR(255) LOCALIZABLE, \`Command\` CHAR(255) LOCALIZABLE, \`Actions\` CHAR(255), \`DelayActions\` CHAR(255), \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`MsiServiceConfigFailureActions\`)" \
  -q "INSERT INTO \`MsiServiceConfigFailureActions\` (\`MsiServiceConfigFailureActions\`, \`Name\`, \`Event\`, \`ResetPeriod\`, \`Actions\`, \`DelayActions\`, \`Component_\`) VALUES ('QuillonRecovery', 'Quillon', 5, 86400, '1[~]1[~]0', '60000[~]60000[~]0', 'Program')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('MsiConfigureServices', 'VersionNT', 5850)"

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
