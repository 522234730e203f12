#!/usr/bin/env bash
# Reads a built Quillon package back with msiinfo and msiextract and checks
# what msiexec under wine cannot show (or what the 32-bit package cannot show
# here at all): the service's rows, the upgrade table, the registry rows and
# their views, the sequence of the custom actions, the payload.
#   msi_tables.sh PACKAGE.msi x64|x86 VERSION BUILT_EXE BUILT_DIC SERVICE_DESCRIPTION
set -uo pipefail
msi=$(realpath -m "$1") arch=$2 version=$3 exe=$(realpath -m "$4") dic=$(realpath -m "$5") description=$6
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

table() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
# expect_row TABLE FIELD... : the table has exactly this row.
expect_row() {
  local t=$1; shift
  local row
  row=$(printf '%s\t' "$@"); row=${row%$'\t'}
  table "$t" | grep -Fxq -- "$row" || { fail "$t has no row [$row]"; table "$t" | sed 's/^/    /'; }
}
seq_of() { table InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a { print $3 }'; }
expect_order() { # expect_order A B C ...: each action comes before the next
  local prev="" a s p=""
  for a in "$@"; do
    s=$(seq_of "$a")
    [ -n "$s" ] || { fail "$a is not in InstallExecuteSequence"; return; }
    [ -z "$p" ] || [ "$s" -gt "$p" ] || fail "$a ($s) does not come after $prev ($p)"
    prev=$a p=$s
  done
}

[ -f "$msi" ] || { echo "FAIL: $msi not built"; exit 1; }
upgrade='{7D3B2F64-1C2A-4E8B-9A57-5F0E6C41B2D9}'
if [ "$arch" = x64 ]; then platform=x64 attrs=256 programfiles=ProgramFiles64Folder machine=8664
else platform=Intel attrs=0 programfiles=ProgramFilesFolder machine=014c; fi

msiinfo suminfo "$msi" | grep -q "^Template: $platform;1033\$" || fail "summary platform is not $platform"
expect_row Property ProductName Quillon
expect_row Property ProductVersion "$version"
expect_row Property Manufacturer OSTREL
expect_row Property UpgradeCode "$upgrade"
# The properties a managed installation hands to its elevated part: the log
# switch and the upgrade's own.
secure=$(table Property | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')
for p in APP_DEBUG QUILLON_OLDER QUILLON_NEWER; do
  [[ ";$secure;" == *";$p;"* ]] || fail "SecureCustomProperties [$secure] lacks $p"
done
# The uninstall entry names the folder.
expect_row CustomAction SetInstallLocation 2099 ARPINSTALLLOCATION "[INSTALLFOLDER]" ""
expect_order CostFinalize SetInstallLocation InstallValidate

# The service as /INSTALL registers it (0x110, automatic, normal error control
# marked vital), its description (the program's own text), started on install,
# stopped and removed.
expect_row ServiceInstall QuillonService Quillon "Quillon Service" 272 2 32769 "" "" "" "" "" Program "$description"
expect_row ServiceControl QuillonControl Quillon 163 "" 1 Program
# Its description and recovery come from the package's own action (below),
# not from Windows Installer's table for recovery, which Microsoft documents
# as not working: no such table, nor the action that reads it.
msiinfo tables "$msi" | tr -d '\r' | grep -qx MsiServiceConfigFailureActions && fail "the package has a MsiServiceConfigFailureActions table"
[ -z "$(seq_of MsiConfigureServices)" ] || fail "MsiConfigureServices is in InstallExecuteSequence"

# Same or older versions are replaced, newer ones block the installation.
expect_row Upgrade "$upgrade" 0.0.0 "$version" "" 768 "" QUILLON_OLDER
expect_row Upgrade "$upgrade" "$version" "" "" 2 "" QUILLON_NEWER
expect_row LaunchCondition "NOT QUILLON_NEWER" "A newer version of Quillon is already installed."

# Files and the event-log source in the architecture's view, the log switch
# in the 32-bit view (no 64-bit attribute on its component).
expect_row Directory INSTALLFOLDER "$programfiles" Quillon
expect_row Component Program "$(table Component | awk -F'\t' '$1 == "Program" { print $2 }')" INSTALLFOLDER $attrs "" QuillonExe
expect_row Component Dictionary "$(table Component | awk -F'\t' '$1 == "Dictionary" { print $2 }')" INSTALLFOLDER $attrs "" QuillonDic
table Component | awk -F'\t' '$1 == "LogSwitch" { exit !($4 == 4) }' || fail "LogSwitch is not a 32-bit registry component"
evkey='SYSTEM\CurrentControlSet\Services\EventLog\Application\Quillon\'
table Registry | awk -F'\t' -v k="$evkey" '$3 == k && $4 == "EventMessageFile" && $5 == "#%[#QuillonExe]" && $6 == "Program" { f = 1 } END { exit !f }' \
  || fail "EventMessageFile is not an expandable path to Quillon.exe"
table Registry | awk -F'\t' -v k="$evkey" '$3 == k && $4 == "TypesSupported" && $5 == "#7" { f = 1 } END { exit !f }' \
  || fail "TypesSupported is not 7"
# Its categories from the same file, as many as the program's event table has.
categories=$(grep -c '^ *CATEGORY(' "$(dirname "$0")/../../src/service/EventTable.h")
table Registry | awk -F'\t' -v k="$evkey" '$3 == k && $4 == "CategoryMessageFile" && $5 == "#%[#QuillonExe]" && $6 == "Program" { f = 1 } END { exit !f }' \
  || fail "CategoryMessageFile is not an expandable path to Quillon.exe"
table Registry | awk -F'\t' -v k="$evkey" -v n="#$categories" '$3 == k && $4 == "CategoryCount" && $5 == n { f = 1 } END { exit !f }' \
  || fail "CategoryCount is not $categories"
table Registry | awk -F'\t' '$3 == "SOFTWARE\\OSTREL\\QUILLON" && $4 == "APP_DEBUG" && $5 == "[LOG_SWITCH]" && $6 == "LogSwitch" { f = 1 } END { exit !f }' \
  || fail "APP_DEBUG is not written from LOG_SWITCH"
expect_row AppSearch SAVED_LOG_SWITCH SavedLogSwitch
expect_row RemoveFile RemoveInstallFolder Program "" INSTALLFOLDER 2
# The program is a versioned file, with the version and language of its
# version resource (English (United Kingdom), 2057), so that Windows
# Installer's version rules apply to it; a versioned file is not hashed. The
# dictionary has no version: its hash tells a changed one.
expect_row File QuillonExe Program Quillon.exe "$(stat -c %s "$exe")" "$version" 2057 512 1
table MsiFileHash | awk -F'\t' '$1 == "QuillonExe" { f = 1 } END { exit f }' || fail "Quillon.exe, a versioned file, is in MsiFileHash"
table MsiFileHash | awk -F'\t' '$1 == "QuillonDic" { f = 1 } END { exit !f }' || fail "Quillon.dic is not in MsiFileHash"

# A fresh installation refuses a service in the way before it changes
# anything. The runs of the installed program are ended (in the system's
# context, every session) before anything removes or replaces its file. The
# older version is removed inside the new one's transaction (after
# InstallInitialize, before anything is removed or installed), so that a
# failure of the new one rolls back to it; its service must be gone before the
# new one is installed, and a rollback waits the same way for the new one to
# go before the older one is installed again (a rollback action comes before
# the action whose work it undoes). The path is quoted between the
# installation and the start of the service; on a full uninstall the user's
# files go once the removal has committed, or, with rollback disabled (no
# commit actions run), once the service is stopped and deleted.
expect_order AppSearch KeepLogSwitch TakeLogSwitch LaunchConditions
expect_order InstallValidate CheckServiceFree SetRemoveUserFiles SetRemoveUserFilesNow SetEndProgramRuns \
  InstallInitialize EndProgramRuns MarkUpgrade RemoveExistingProducts UnmarkUpgrade WaitServiceDeleted \
  ProcessComponents StopServices
expect_order StopServices DeleteServices RemoveUserFilesNow RemoveFiles InstallFiles WaitServiceDeletedRollback \
  InstallServices
expect_row CustomAction SetEndProgramRuns 2099 EndProgramRuns "[INSTALLFOLDER]" ""
expect_row CustomAction EndProgramRuns 3137 QuillonSetup EndProgramRuns ""
# A removal, an upgrade or a repair; not the same package given again, which
# changes nothing.
expect_row InstallExecuteSequence EndProgramRuns 'REMOVE="ALL" OR QUILLON_OLDER OR REINSTALL' "$(seq_of EndProgramRuns)"
expect_row CustomAction SetRemoveUserFiles 2099 RemoveUserFiles "[INSTALLFOLDER]" ""
expect_row CustomAction SetRemoveUserFilesNow 2099 RemoveUserFilesNow "[INSTALLFOLDER]" ""
expect_row InstallExecuteSequence RemoveUserFiles 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE AND NOT RollbackDisabled' \
  "$(seq_of RemoveUserFiles)"
expect_row InstallExecuteSequence RemoveUserFilesNow 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE AND RollbackDisabled' \
  "$(seq_of RemoveUserFilesNow)"
expect_row InstallExecuteSequence WaitServiceDeletedRollback "QUILLON_OLDER AND NOT Installed" \
  "$(seq_of WaitServiceDeletedRollback)"
# The mark that tells an older package under wine that it is removed by an
# upgrade is set only where the tests ask for it.
expect_row InstallExecuteSequence MarkUpgrade "QUILLON_OLDER AND QUILLON_TEST_UPGRADE_MARK" "$(seq_of MarkUpgrade)"
expect_row InstallExecuteSequence UnmarkUpgrade "QUILLON_OLDER AND QUILLON_TEST_UPGRADE_MARK" "$(seq_of UnmarkUpgrade)"
# The description and recovery are set once the service is installed and its
# path quoted, before it starts, in the system's context (deferred, no
# impersonation); not on a removal.
expect_order InstallServices QuoteServicePath ConfigureService StartServices
expect_row InstallExecuteSequence ConfigureService 'NOT REMOVE="ALL"' "$(seq_of ConfigureService)"
expect_row CustomAction ConfigureService 3137 QuillonSetup ConfigureService ""
expect_row InstallExecuteSequence CheckServiceFree "NOT Installed AND NOT QUILLON_OLDER" "$(seq_of CheckServiceFree)"
expect_row InstallExecuteSequence WaitServiceDeleted "QUILLON_OLDER AND NOT Installed" "$(seq_of WaitServiceDeleted)"
expect_row CustomAction WaitServiceDeleted 3073 QuillonSetup WaitServiceDeleted ""
expect_row CustomAction QuoteServicePath 3073 QuillonSetup QuoteServicePath ""
# Deferred without impersonation (0x400 | 0x800); the user's files on commit
# (0x200), the rollback's wait (0x100); results of both ignored (0x40).
expect_row CustomAction RemoveUserFiles 3649 QuillonSetup RemoveUserFiles ""
expect_row CustomAction RemoveUserFilesNow 3137 QuillonSetup RemoveUserFiles ""
expect_row CustomAction WaitServiceDeletedRollback 3393 QuillonSetup WaitServiceDeleted ""
expect_row CustomAction MarkUpgrade 65 QuillonSetup MarkUpgrade ""
expect_row CustomAction UnmarkUpgrade 65 QuillonSetup UnmarkUpgrade ""
expect_row CustomAction CheckServiceFree 1 QuillonSetup CheckServiceFree ""

# Crash dumps: Windows Error Reporting reads its key in the native view, which
# a 32-bit package's Registry rows cannot reach on 64-bit Windows; both
# packages register it by custom actions (deferred, system context, the
# installation failing with them), once the service has started, on every
# installation; a first installation's rollback undoes it; a full uninstall
# removes it last (an upgrade's removal of the older version does not), put
# back if the uninstall rolls back.
expect_row CustomAction RegisterLocalDumps 3073 QuillonSetup RegisterLocalDumps ""
expect_row CustomAction UndoRegisterLocalDumps 3393 QuillonSetup UnregisterLocalDumps ""
expect_row CustomAction UnregisterLocalDumps 3137 QuillonSetup UnregisterLocalDumps ""
expect_row CustomAction UndoUnregisterLocalDumps 3393 QuillonSetup RegisterLocalDumps ""
expect_order StartServices UndoRegisterLocalDumps RegisterLocalDumps UndoUnregisterLocalDumps UnregisterLocalDumps \
  InstallFinalize
expect_row InstallExecuteSequence RegisterLocalDumps 'NOT REMOVE="ALL"' "$(seq_of RegisterLocalDumps)"
expect_row InstallExecuteSequence UndoRegisterLocalDumps "NOT Installed AND NOT QUILLON_OLDER" "$(seq_of UndoRegisterLocalDumps)"
for a in UnregisterLocalDumps UndoUnregisterLocalDumps; do
  expect_row InstallExecuteSequence $a 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE' "$(seq_of $a)"
done

# The payload is the build's program and dictionary, nothing else; the custom
# actions are code of the package's architecture.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && msiextract "$msi" >/dev/null) || fail "msiextract failed"
mapfile -t payload < <(cd "$work" && find . -type f | sort)
names=$(for f in "${payload[@]}"; do basename "$f"; done | tr '\n' ' ')
[ "$names" = "Quillon.dic Quillon.exe " ] || fail "unexpected payload: ${payload[*]}"
for f in "${payload[@]}"; do
  case "$f" in
    */Quillon.exe) cmp -s "$work/$f" "$exe" || fail "packaged Quillon.exe differs from $exe" ;;
    */Quillon.dic) cmp -s "$work/$f" "$dic" || fail "packaged Quillon.dic differs from $dic" ;;
  esac
done
msiinfo extract "$msi" Binary.QuillonSetup >"$work/setup.dll" || fail "no QuillonSetup binary"
pe=$(od -An -tu4 -j60 -N4 "$work/setup.dll" | tr -d ' ')
got=$(od -An -tx2 -j$((pe + 4)) -N2 "$work/setup.dll" | tr -d ' ')
[ "$got" = "$machine" ] || fail "QuillonSetup.dll is for machine $got, not $machine"

if ((fails)); then echo "$fails check(s) failed for $msi"; exit 1; fi
echo "ok: $msi"
