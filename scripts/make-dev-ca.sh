#!/usr/bin/env bash
# Creates a throwaway certificate authority and a server certificate for 127.0.0.1 / localhost,
# used by the local service's TLS push channel. The client trusts it with SSL_CERT_FILE=<dir>/ca.pem.
#   scripts/make-dev-ca.sh [OUT_DIR]      (default: .cache/devservice-ca)
# Files: ca.pem, ca.key, server.pem, server.key. Existing files are kept unless they expire within a day.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/.cache/devservice-ca"}
mkdir -p "$out"
chmod 700 "$out"
cd "$out"

if [ -f ca.pem ] && [ -f server.pem ] && [ -f server.key ] \
  && openssl x509 -checkend 86400 -noout -in server.pem >/dev/null 2>&1 \
  && openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1; then
  exit 0
fi

umask 077
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 825 \
  -subj "/CN=Quorvel local test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
chmod 644 ca.pem server.pem
echo "make-dev-ca: wrote $out/ca.pem and $out/server.pem"
