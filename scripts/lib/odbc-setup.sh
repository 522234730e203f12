#!/usr/bin/env bash
# Writes test-local ODBC registrations into FOLDER (safe to run again):
#   FOLDER/odbcinst.ini   drivers            (ODBCSYSINI=FOLDER)
#   FOLDER/odbc.ini       system data sources
#   FOLDER/user-odbc.ini  user data sources  (ODBCINI=FOLDER/user-odbc.ini)
# The names and driver descriptions hold spaces, commas and double quotes, and
# one data source has no driver, so listings exercise every quoting rule.
set -euo pipefail

folder=${1:?usage: odbc-setup.sh FOLDER [i386]}
# A 32-bit process's unixODBC loads only the i386 driver.
machine=${2:-}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

driver=""
candidates=(/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so /usr/lib/*/odbc/libsqlite3odbc.so)
[ "$machine" = i386 ] && candidates=(/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so)
for candidate in "${candidates[@]}"; do
  if [ -f "$candidate" ]; then driver=$candidate; break; fi
done
[ -n "$driver" ] || { echo "odbc-setup: libsqlite3odbc.so not found (package libsqliteodbc${machine:+:$machine})" >&2; exit 1; }

# Written to a temporary file first so a reader never sees half a file.
write() {
  local target=$1
  cat >"$target.tmp"
  mv -f "$target.tmp" "$target"
}

write "$folder/odbcinst.ini" <<INI
[SQLite3 Driver]
Description=SQLite3 ODBC driver
Driver=$driver
Threading=2

[Quillon "Quoted", Driver]
Description=SQLite3 ODBC driver under a name that needs quoting
Driver=$driver
Threading=2
INI

write "$folder/odbc.ini" <<INI
[Quillon "System", DSN]
Driver=Quillon "Quoted", Driver
Database=$folder/system.db

[QuillonSystem]
Driver=SQLite3 Driver
Database=$folder/system.db
INI

write "$folder/user-odbc.ini" <<INI
[QuillonUser]
Driver=SQLite3 Driver
Database=$folder/user.db

[Bare]
Database=$folder/bare.db
INI
