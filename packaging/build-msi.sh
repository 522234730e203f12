#!/usr/bin/env bash
# Builds Quillon's Windows Installer package for one architecture.
#
#   packaging/build-msi.sh --arch x64|x86 --version 1.2.3.4 --product-code GUID \
#                          --source DIR --setup-dll FILE --description TEXT --output FILE.msi
#
# DIR holds Quillon.exe and Quillon.dic of that architecture; FILE is
# QuillonSetup.dll of the same build; TEXT the service's description. The CMake
# target quillon_msi calls this with the values of the build (the version is
# the project's, the description the program's own).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

arch="" version="" product_code="" source="" setup_dll="" description="" output=""
while (($#)); do
  case "$1" in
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
for v in arch version product_code source setup_dll description output; do
  [ -n "${!v}" ] || { echo "build-msi: --${v//_/-} is missing" >&2; exit 2; }
done
case "$arch" in x64|x86) ;; *) echo "build-msi: --arch is x64 or x86" >&2; exit 2 ;; esac
for f in "$source/Quillon.exe" "$source/Quillon.dic" "$setup_dll"; do
  [ -f "$f" ] || { echo "build-msi: $f not found" >&2; exit 1; }
done

output=$(realpath -m "$output")
tmp="$output.tmp"
stage="$output.stage"
rm -rf "$tmp" "$stage"
trap 'rm -rf "$tmp" "$stage"' EXIT
# wixl takes the files by paths relative to where it runs.
mkdir -p "$stage"
cp "$source/Quillon.exe" "$source/Quillon.dic" "$stage/"
cp "$setup_dll" "$stage/QuillonSetup.dll"
(cd "$stage" && wixl --arch "$arch" -D Arch="$arch" -D Version="$version" -D ProductCode="$product_code" \
  -D SourceDir=. -D SetupDll=QuillonSetup.dll -D ServiceDescription="$description" -o "$tmp" "$here/Quillon.wxs")

# What wixl 0.101 drops from the source, set in the tables directly:
#  - IncludeMaximum: a package of the same version replaces the installed one
#    (attributes 0x300 = inclusive minimum and maximum);
#  - Type="expandable": the event-log message file is REG_EXPAND_SZ, as the
#    program's own /INSTALL writes it ("#%" prefix);
#  - Vital: a service that cannot be installed fails the installation
#    (error control 0x8000 | normal);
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
  -q "UPDATE \`Registry\` SET \`Value\` = '#%[#QuillonExe]' WHERE \`Name\` = 'EventMessageFile'" \
  -q "UPDATE \`ServiceInstall\` SET \`ErrorControl\` = 32769 WHERE \`Name\` = 'Quillon'" \
  -q "CREATE TABLE \`MsiServiceConfigFailureActions\` (\`MsiServiceConfigFailureActions\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Event\` INT NOT NULL, \`ResetPeriod\` LONG, \`RebootMessage\` CHAR(255) LOCALIZABLE, \`Command\` CHAR(255) LOCALIZABLE, \`Actions\` CHAR(255), \`DelayActions\` CHAR(255), \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`MsiServiceConfigFailureActions\`)" \
  -q "INSERT INTO \`MsiServiceConfigFailureActions\` (\`MsiServiceConfigFailureActions\`, \`Name\`, \`Event\`, \`ResetPeriod\`, \`Actions\`, \`DelayActions\`, \`Component_\`) VALUES ('QuillonRecovery', 'Quillon', 5, 86400, '1[~]1[~]0', '60000[~]60000[~]0', 'Program')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('MsiConfigureServices', 'VersionNT', 5850)"
mv -f "$tmp" "$output"
echo "build-msi: $output"
