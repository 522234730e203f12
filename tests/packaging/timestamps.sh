#!/usr/bin/env bash
# Time stamps on the signatures, against a time-stamp server of the test's own
# on 127.0.0.1 (tsa_server.py):
#  - each shipped file signed as the build signs it, with the server, still
#    verifies eleven years on, after the signing certificate has expired; the
#    same file signed without a time stamp fails then with "certificate has
#    expired";
#  - a server that answers with an error, or none that listens, fails the
#    signing and leaves the file as it was;
#  - configuring with an organisation's certificate and no server stops with
#    a message, and QUILLON_SIGN_TIMESTAMP_URL=none lets it through.
#   timestamps.sh BUILD_DIR PFX PASSWORD_FILE ROOT.pem FILE...
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "$1") pfx=$2 pass=$3 root=$4
shift 4
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source_dir=$(realpath "$(cache CMAKE_HOME_DIRECTORY)")
sign=("$source_dir/packaging/sign.sh" --pfx "$pfx" --password-file "$pass" --time "$(cache QUILLON_SOURCE_DATE_EPOCH)")

work=$(mktemp -d)
server=""
cleanup() { [ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The authority: a root of its own and a certificate for time stamping only.
tsa=$work/tsa
mkdir "$tsa"
cat >"$tsa/root.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
CN = Quillon test time-stamp root
[ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
cat >"$tsa/tsa.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Quillon test time-stamp authority
[ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
cat >"$tsa/ts.cnf" <<CNF
[tsa]
default_tsa = test
[test]
serial = $tsa/serial
signer_cert = $tsa/tsa.pem
certs = $tsa/tsa.pem
signer_key = $tsa/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
echo 01 >"$tsa/serial"
# The authority outlives the signer by far: the check eleven years on is about
# the signer's certificate.
openssl req -x509 -new -newkey rsa:2048 -nodes -sha256 -days 18250 -config "$tsa/root.cnf" \
  -keyout "$tsa/root.key" -out "$tsa/root.pem" 2>/dev/null &&
openssl req -new -newkey rsa:2048 -nodes -config "$tsa/tsa.cnf" -keyout "$tsa/tsa.key" -out "$tsa/tsa.csr" 2>/dev/null &&
openssl x509 -req -sha256 -days 18250 -in "$tsa/tsa.csr" -CA "$tsa/root.pem" -CAkey "$tsa/root.key" -set_serial 2 \
  -extfile "$tsa/tsa.cnf" -extensions ext -out "$tsa/tsa.pem" 2>/dev/null || { echo "FAIL: making the authority"; exit 1; }

python3 "$here/tsa_server.py" "$tsa/ts.cnf" "$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] || ! kill -0 "$server" 2>/dev/null && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "FAIL: the time-stamp server did not start"; exit 1; }
url=http://127.0.0.1:$(cat "$work/port")

# Eleven years on: the test certificate is valid for ten.
later=$(($(date +%s) + 11 * 366 * 86400))
verify_later() { osslsigncode verify -time "$later" -CAfile "$root" -TSA-CAfile "$tsa/root.pem" -in "$1" 2>&1; }

for f in "$@"; do
  [ -f "$f" ] || { fail "$f not built"; continue; }
  name=$(basename "$f")
  stamped=$work/stamped-$name unstamped=$work/unstamped-$name
  cp "$f" "$stamped" && cp "$f" "$unstamped"
  if ! out=$("${sign[@]}" --timestamp "$url" "$stamped" 2>&1); then
    fail "$name: signing with the time-stamp server failed"; printf '%s\n' "$out" | sed 's/^/    /'; continue
  fi
  "${sign[@]}" "$unstamped" || { fail "$name: signing without a server failed"; continue; }
  out=$(verify_later "$stamped")
  if [ $? -ne 0 ] || ! grep -q '^Timestamp Server Signature verification: ok' <<<"$out" ||
     ! grep -q '^Signature verification: ok' <<<"$out"; then
    fail "$name with a time stamp does not verify eleven years on"; printf '%s\n' "$out" | sed 's/^/    /'
  fi
  out=$(verify_later "$unstamped")
  if [ $? -eq 0 ] || ! grep -q 'certificate has expired' <<<"$out"; then
    fail "$name without a time stamp: not refused as expired eleven years on"; printf '%s\n' "$out" | sed 's/^/    /'
  fi
done

# A server that fails: no file, stamped or not, comes out of it.
victim=$work/victim
cp "${1:?no file to sign}" "$victim"
for bad in "$url/fail" "http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')/"; do
  if out=$("${sign[@]}" --timestamp "$bad" "$victim" 2>&1); then
    fail "signing with the failing server $bad succeeded"
  elif ! grep -q 'RFC 3161 timestamping failed' <<<"$out"; then
    fail "signing with $bad failed for another reason:"; printf '%s\n' "$out" | sed 's/^/    /'
  fi
  cmp -s "$1" "$victim" || fail "the failed signing with $bad changed the file"
  [ ! -e "$victim.signing" ] || fail "the failed signing with $bad left $victim.signing"
done

# The configuration: an organisation's certificate needs a server or "none".
configure() { # configure FOLDER [ARGS...]: the output; the status is CMake's
  local dir=$1; shift
  env -u QUILLON_SIGN_TIMESTAMP_URL -u QUILLON_SIGN_PFX cmake -S "$source_dir" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$(cache CMAKE_TOOLCHAIN_FILE)" -DQUILLON_TESTS=OFF \
    -DQUILLON_SIGN_PFX="$pfx" -DQUILLON_SIGN_PASSWORD_FILE="$pass" "$@" 2>&1
}
if out=$(configure "$work/refused"); then
  fail "configuring with QUILLON_SIGN_PFX and no time-stamp server succeeded"
elif ! grep -q 'QUILLON_SIGN_PFX is set but QUILLON_SIGN_TIMESTAMP_URL is not' <<<"$out"; then
  fail "configuring with QUILLON_SIGN_PFX and no server failed without saying why:"
  printf '%s\n' "$out" | tail -n 20 | sed 's/^/    /'
fi
if ! out=$(configure "$work/none" -DQUILLON_SIGN_TIMESTAMP_URL=none); then
  fail "configuring with QUILLON_SIGN_TIMESTAMP_URL=none failed:"; printf '%s\n' "$out" | tail -n 20 | sed 's/^/    /'
elif ! grep -q 'No time stamps: the signatures end with the certificate' <<<"$out"; then
  fail "QUILLON_SIGN_TIMESTAMP_URL=none does not say that the signatures have no time stamp"
fi

if ((fails)); then echo "$fails check(s) failed"; exit 1; fi
echo "ok: $# files stamped by $url verify eleven years on, unstamped ones are expired; failing servers fail the signing"
