#!/usr/bin/env bash
# Signs files in place with an Authenticode signature (SHA-256):
#
#   packaging/sign.sh --pfx FILE [--password-file FILE] [--time SECONDS]
#                     [--timestamp URL] [--description TEXT] [--detached] FILE...
#
# --pfx is the PKCS#12 file with the certificate and its key; the password is
# read by osslsigncode from --password-file (first line), so it appears on no
# command line and in no output. --time is the signing time the signature
# states (seconds since 1970; default: now). --timestamp asks an RFC 3161
# server to counter-sign, so that the signature stays valid after the
# certificate expires; a server that fails, or a signature that comes back
# without its time stamp, fails the signing. Without --timestamp the same
# file, key and --time give the same signature. A file is replaced only by its
# complete signed copy.
#
# --detached is for files that have no place for a signature (the bill of
# materials): FILE.p7s beside FILE receives a detached CMS signature (DER,
# SHA-256, the certificates of the PFX, no signed attributes, so that the same
# file and key give the same bytes); --time, --timestamp and --description do
# not apply. Verify with
#   openssl cms -verify -binary -inform DER -in FILE.p7s -content FILE -CAfile ROOT -purpose any
set -euo pipefail

pfx="" pass="" time="" ts="" desc="" detached=0
files=()
while (($#)); do
  case "$1" in
    --pfx) pfx=$2; shift 2 ;;
    --password-file) pass=$2; shift 2 ;;
    --time) time=$2; shift 2 ;;
    --timestamp) ts=$2; shift 2 ;;
    --description) desc=$2; shift 2 ;;
    --detached) detached=1; shift ;;
    --*) echo "sign: unknown argument $1" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
[ -n "$pfx" ] || { echo "sign: --pfx is missing" >&2; exit 2; }
((${#files[@]})) || { echo "sign: no file to sign" >&2; exit 2; }
[ -r "$pfx" ] || { echo "sign: cannot read the certificate $pfx" >&2; exit 1; }
[ -z "$pass" ] || [ -r "$pass" ] || { echo "sign: cannot read the password file $pass" >&2; exit 1; }

if [ "$detached" = 1 ]; then
  passin=pass:
  [ -z "$pass" ] || passin=file:$pass
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The certificates only: the key stays in the PFX, which openssl opens itself.
  openssl pkcs12 -in "$pfx" -passin "$passin" -nokeys -clcerts -out "$work/signer.pem" 2>/dev/null &&
    openssl pkcs12 -in "$pfx" -passin "$passin" -nokeys -cacerts -out "$work/chain.pem" 2>/dev/null ||
    { echo "sign: cannot read the certificates of $pfx" >&2; exit 1; }
  chain=()
  [ ! -s "$work/chain.pem" ] || chain=(-certfile "$work/chain.pem")
  for f in "${files[@]}"; do
    [ -f "$f" ] || { echo "sign: $f not found" >&2; exit 1; }
    rm -f "$f.p7s.signing"
    if ! log=$(openssl cms -sign -binary -noattr -md sha256 -in "$f" -signer "$work/signer.pem" -inkey "$pfx" \
                 -keyform P12 -passin "$passin" "${chain[@]}" -outform DER -out "$f.p7s.signing" 2>&1); then
      rm -f "$f.p7s.signing"
      echo "sign: signing $f failed:" >&2
      printf '%s\n' "$log" >&2
      exit 1
    fi
    mv -f "$f.p7s.signing" "$f.p7s"
  done
  exit 0
fi

args=(-pkcs12 "$pfx" -h sha256)
[ -z "$pass" ] || args+=(-readpass "$pass")
[ -z "$time" ] || args+=(-time "$time")
[ -z "$desc" ] || args+=(-n "$desc")
[ -z "$ts" ] || args+=(-ts "$ts")

for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "sign: $f not found" >&2; exit 1; }
  # A file signed before gets this signature instead of its old one.
  tmp="$f.signing"
  rm -f "$tmp"
  if ! log=$(osslsigncode sign "${args[@]}" -in "$f" -out "$tmp" 2>&1); then
    rm -f "$tmp"
    echo "sign: signing $f failed:" >&2
    printf '%s\n' "$log" >&2
    exit 1
  fi
  # Verification fails here (the chain is not checked against any root), but
  # the report shows whether the counter-signature is in place.
  if [ -n "$ts" ] && ! { osslsigncode verify -in "$tmp" 2>&1 || true; } | grep -q '^[[:space:]]*Timestamp time:'; then
    rm -f "$tmp"
    echo "sign: $f came back without a time stamp from $ts" >&2
    exit 1
  fi
  mv -f "$tmp" "$f"
done
