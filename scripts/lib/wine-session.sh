# Sourced by scripts/test and scripts/run: one Xvfb display and persistent wine
# servers for the prefixes under a build folder, started once and stopped by
# their own process ids (or `wineserver -k` for that prefix alone).
#
#   session_start BUILD_DIR [--no-xvfb] [--i386]   exports DISPLAY, WINEPREFIX, ...
#   session_stop                                   stops what session_start started
#
# --i386 serves the 32-bit build: its programs run in the same kind of 64-bit
# prefix (as on 64-bit Windows, with the 32-bit registry view and syswow64),
# through wine's 32-bit loader under qemu; ODBC registrations name the i386
# driver, and the service manager waits minutes, not seconds, for a service
# process to connect (emulated code is slow).
#
# Three prefixes: BUILD_DIR/wineprefix (the session's system language follows
# the caller's, English here), BUILD_DIR/wineprefix-pt, whose session is
# started under pt_PT.UTF-8 so GetSystemDefaultLangID answers 0x0816, and
# BUILD_DIR/wineprefix-msi, where the installer tests install the package (an
# installed automatic-start service starts in every session of its prefix).

WINE64=/usr/lib/wine/wine64
WINESERVER64=/usr/lib/wine/wineserver64
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

_session_xvfb_pid=""
_session_prefixes=()
_session_i386=0
_session_preload_saved=""

_session_log() { echo "wine-session: $*" >&2; }

# Xvfb picks a free display number itself and writes it to the descriptor it
# is given once it accepts connections: choosing a number beforehand raced with
# any session starting at the same moment (both chose the same one, the second
# Xvfb died, and the first session's stop took the display both were using).
_session_start_xvfb() {
  local dir fd n=""
  dir=$(mktemp -d) || return 1
  mkfifo "$dir/display" || { rm -rf "$dir"; return 1; }
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3>"$dir/display" >/dev/null 2>&1 &
  _session_xvfb_pid=$!
  # Xvfb's end of the pipe opens once ours does; an Xvfb that dies closes it.
  exec {fd}<"$dir/display"
  read -r -t 20 -u "$fd" n || true
  exec {fd}<&-
  rm -rf "$dir"
  case $n in
    '' | *[!0-9]*)
      _session_log "Xvfb did not come up"
      kill "$_session_xvfb_pid" 2>/dev/null || true
      wait "$_session_xvfb_pid" 2>/dev/null || true
      _session_xvfb_pid=""
      return 1
      ;;
  esac
  export DISPLAY=":$n"
}

# Creates a prefix once: fonts, no crash dialog, a virtual desktop with a tray.
_session_init_prefix() {
  local prefix=$1
  [ -f "$prefix/.quillon-ready" ] && return 0
  rm -rf "$prefix"
  mkdir -p "$prefix"
  WINEPREFIX=$prefix "$WINE64" wineboot --init </dev/null >/dev/null 2>&1
  WINEPREFIX=$prefix "$WINESERVER64" -w
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  local reg='C:\windows\system32\reg.exe'
  # In both registry views: a 32-bit process that crashes reads the 32-bit one,
  # and wine's default there starts its debugger, which waits for ever.
  local view
  for view in 64 32; do
    WINEPREFIX=$prefix "$WINE64" "$reg" add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d 'quillon-no-debugger.exe' /f /reg:$view </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix "$WINE64" "$reg" add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Auto /d 1 /f /reg:$view </dev/null >/dev/null 2>&1
  done
  WINEPREFIX=$prefix "$WINE64" "$reg" add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
  WINEPREFIX=$prefix "$WINE64" "$reg" add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f </dev/null >/dev/null 2>&1
  if [ "$_session_i386" = 1 ]; then
    WINEPREFIX=$prefix "$WINE64" "$reg" add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout \
      /t REG_DWORD /d 180000 /f </dev/null >/dev/null 2>&1
  fi
  WINEPREFIX=$prefix "$WINESERVER64" -w
  touch "$prefix/.quillon-ready"
}

# Drops a "Quillon" service that an interrupted run left registered in a test
# prefix (its server stopped). It would start with the session, as it was
# installed for automatic start, and wine's service manager answers nobody
# while it waits for an automatic service; the installer tests' prefix keeps
# its service on purpose.
_session_drop_leftover_service() {
  local reg=$1/system.reg
  grep -q '^\[System\\\\CurrentControlSet\\\\Services\\\\Quillon[]\\]' "$reg" 2>/dev/null || return 0
  _session_log "removing the Quillon service an earlier run left in $1"
  awk '/^\[/ { skip = ($0 ~ /^\[System\\\\CurrentControlSet\\\\Services\\\\Quillon[]\\]/) } !skip' \
    "$reg" >"$reg.tmp" && mv "$reg.tmp" "$reg"
}

# Starts the persistent server of a prefix and warms it up, outside any pipe
# that ctest watches.
_session_start_server() {
  local prefix=$1
  WINEPREFIX=$prefix "$WINESERVER64" -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix "$WINESERVER64" -w
  case $prefix in *-msi) ;; *) _session_drop_leftover_service "$prefix" ;; esac
  WINEPREFIX=$prefix "$WINESERVER64" -p
  WINEPREFIX=$prefix "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1
  _session_prefixes+=("$prefix")
}

session_start() {
  local build=$1
  shift
  local use_xvfb=1 odbc_machine=""
  _session_i386=0
  local a
  for a in "$@"; do
    case $a in
      --no-xvfb) use_xvfb=0 ;;
      --i386) _session_i386=1; odbc_machine=i386 ;;
    esac
  done
  if [ "$use_xvfb" = 1 ] || [ -z "${DISPLAY:-}" ]; then
    _session_start_xvfb || return 1
  fi
  # Test-local ODBC registrations; the services of the session inherit them.
  export ODBCSYSINI="$build/odbc"
  export ODBCINI="$build/odbc/user-odbc.ini"
  mkdir -p "$ODBCSYSINI"
  [ -f "$ODBCINI" ] || : >"$ODBCINI"
  [ -x "$QUILLON_ROOT/scripts/lib/odbc-setup.sh" ] && "$QUILLON_ROOT/scripts/lib/odbc-setup.sh" "$ODBCSYSINI" $odbc_machine
  _session_preload_saved=${LD_PRELOAD-}
  if [ "$_session_i386" = 1 ] && [ "${QUILLON_WINE_RESERVE:-1}" != 0 ] \
     && [ -f "$build/wine_reserve/lib/i386-linux-gnu/libquillon_wine_reserve.so" ]; then
    # Answers wine's address-space reservations in every 32-bit process of the
    # session, services and prefix set-up included (tools/wine_reserve). $LIB
    # picks the empty twin for the 64-bit ones.
    export LD_PRELOAD="$build/wine_reserve/\$LIB/libquillon_wine_reserve.so${LD_PRELOAD:+ $LD_PRELOAD}"
  fi

  _session_init_prefix "$build/wineprefix-pt" &
  local pt_init=$!
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 _session_init_prefix "$build/wineprefix-msi" &
  local msi_init=$!
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 _session_init_prefix "$build/wineprefix"
  wait "$pt_init"
  wait "$msi_init"
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 _session_start_server "$build/wineprefix"
  LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 _session_start_server "$build/wineprefix-pt"
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 _session_start_server "$build/wineprefix-msi"
  export WINEPREFIX="$build/wineprefix"
}

session_stop() {
  local p
  for p in "${_session_prefixes[@]}"; do
    WINEPREFIX=$p "$WINESERVER64" -k >/dev/null 2>&1 || true
  done
  _session_prefixes=()
  if [ -n "$_session_xvfb_pid" ]; then
    kill "$_session_xvfb_pid" 2>/dev/null || true
    wait "$_session_xvfb_pid" 2>/dev/null || true
    _session_xvfb_pid=""
  fi
  if [ "$_session_i386" = 1 ]; then
    if [ -n "$_session_preload_saved" ]; then export LD_PRELOAD=$_session_preload_saved; else unset LD_PRELOAD; fi
  fi
}
