#!/usr/bin/env bash
# Makes a throw-away code-signing certificate for builds that are given no
# organisation's certificate, so that every build signs what it ships:
#
#   packaging/make-test-certificate.sh DIR
#
# DIR receives test-root.pem (a self-made root, the only one that trusts the
# signer), signer.pfx (the signing certificate, its key and the root) and
# signer.pass (the password of signer.pfx, readable by the owner alone).
# Nothing that these files sign is trusted anywhere else. The keys never leave
# DIR; the root's key is deleted once the signer's certificate is made.
set -euo pipefail
dir=${1:?usage: make-test-certificate.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
work=$(mktemp -d "$dir/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT
umask 077

cat >"$work/root.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
O = Quillon test signing
CN = Quillon Test Root (not trusted)
[ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF
cat >"$work/signer.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
O = Quillon test signing
CN = Quillon Test Code Signing (not trusted)
[ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

openssl req -x509 -new -newkey rsa:3072 -nodes -sha256 -days 3650 -config "$work/root.cnf" \
  -keyout "$work/root.key" -out "$work/root.pem" 2>/dev/null
openssl req -new -newkey rsa:3072 -nodes -config "$work/signer.cnf" \
  -keyout "$work/signer.key" -out "$work/signer.csr" 2>/dev/null
openssl x509 -req -sha256 -days 3650 -in "$work/signer.csr" -CA "$work/root.pem" -CAkey "$work/root.key" \
  -set_serial "0x$(openssl rand -hex 16)" -extfile "$work/signer.cnf" -extensions ext -out "$work/signer.pem" 2>/dev/null
openssl rand -hex 24 >"$work/signer.pass"
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -certfile "$work/root.pem" \
  -name "Quillon test code signing" -passout "file:$work/signer.pass" -out "$work/signer.pfx"

# The files appear together: the password before the store it opens, the root last.
mv -f "$work/signer.pass" "$dir/signer.pass"
mv -f "$work/signer.pfx" "$dir/signer.pfx"
chmod 644 "$work/root.pem"
mv -f "$work/root.pem" "$dir/test-root.pem"
