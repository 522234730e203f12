#!/usr/bin/env bash
# Lets this x86-64 machine run the 32-bit Quillon.exe: i386 ELF programs run
# through qemu's user-mode emulator (the kernel here runs only 64-bit code),
# which wine's 32-bit loader needs, and the i386 packages of wine and ODBC.
# Safe to run again. When the machine cannot register a binfmt entry (no
# binfmt_misc, not root, a container that forbids it) it says so and exits 0:
# only the 32-bit tests are then skipped (scripts/test-win32 tells why).
set -uo pipefail

log() { echo "setup-win32: $*"; }
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/qemu-i386
qemu=/usr/bin/qemu-i386-static

if ! installed qemu-user-static; then
  log "installing qemu-user-static"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends qemu-user-static \
    || { log "cannot install qemu-user-static: 32-bit programs will not run here"; exit 0; }
fi

# i386 programs run through the emulator in a user namespace of the test's own
# (scripts/lib/with-i386); only a kernel without binfmt_misc namespaces needs
# an entry for the whole machine.
with_i386=$(dirname "${BASH_SOURCE[0]}")/with-i386
if ! unshare --user --map-root-user --mount "$with_i386" --inside true 2>/dev/null; then
  if [ ! -e "$binfmt/register" ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null \
      || { log "cannot mount binfmt_misc at $binfmt: 32-bit programs will not run here"; exit 0; }
  fi
  if [ ! -e "$entry" ]; then
    if ! "$with_i386" --entry | "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null 2>&1; then
      log "cannot register $qemu for i386 programs in $binfmt: 32-bit programs will not run here"
      exit 0
    fi
    log "registered $qemu for i386 programs (machine-wide: no user namespaces here)"
  fi
  if ! head -1 "$entry" | grep -q '^enabled'; then
    echo 1 | "${sudo_cmd[@]}" tee "$entry" >/dev/null 2>&1 \
      || { log "the i386 binfmt entry is disabled and cannot be enabled"; exit 0; }
  fi
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update -qq
fi
missing=()
# The cross compiler and its C library build the preload library that makes a
# 32-bit wine start cheap under the emulator (tools/wine_reserve); the library
# is only a recommendation of the compiler, which is not installed here.
for p in wine32:i386 libodbc2:i386 libsqliteodbc:i386 gcc-i686-linux-gnu libc6-dev-i386-cross; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  if ! DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    # A package list from before the architecture was added.
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
      || { log "cannot install ${missing[*]}: 32-bit programs will not run here"; exit 0; }
  fi
fi
exit 0
