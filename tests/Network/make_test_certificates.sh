#!/usr/bin/env bash
# Makes the certificates of the server authentication tests in the folder
# given: a test root and intermediate (RSA, and an ECDSA pair), server
# certificates for localhost and 127.0.0.1, and one of each fault. Test
# programs run in parallel: the first makes them, the others wait for it and
# find them made (until this script changes).
set -euo pipefail
script="$(readlink -f "$0")"
mkdir -p "$1"
cd "$1"
exec 9>.lock
flock 9
if cmp -s "$script" .made-by; then exit 0; fi
rm -f .made-by
export OPENSSL_CONF=/dev/null

rsa() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
ec() { openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$2" -out "$1.key" 2>/dev/null; }
csr() { openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"; }

printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > root.ext
printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n' > intermediate.ext
server_ext() {
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n'
  printf 'extendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$1"
}
server_ext 'DNS:localhost,IP:127.0.0.1' > server.ext
server_ext 'DNS:other.test' > otherhost.ext
server_ext 'DNS:*.example.test,DNS:Exact.Test,IP:127.0.0.1,IP:::1' > names.ext

# sign NAME ISSUER EXT DIGEST [DAYS]
sign() {
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -extfile "$3" \
    -"$4" -days "${5:-3650}" -out "$1.pem" 2>/dev/null
}
# selfsign NAME SUBJECT EXT DIGEST
selfsign() {
  openssl req -x509 -key "$1.key" -subj "/CN=$2" -days 3650 -"$4" -extensions v3 \
    -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[v3]\n'; cat "$3") -out "$1.pem"
}

rsa root && selfsign root "Sorvane Test Root" root.ext sha256
rsa intermediate && csr intermediate "Sorvane Test Intermediate" && sign intermediate root intermediate.ext sha256
rsa rsa-server && csr rsa-server localhost && sign rsa-server intermediate server.ext sha256

ec ec-root P-384 && selfsign ec-root "Sorvane Test ECDSA Root" root.ext sha384
ec ec-intermediate P-256 && csr ec-intermediate "Sorvane Test ECDSA Intermediate" &&
  sign ec-intermediate ec-root intermediate.ext sha384
ec ec-server P-256 && csr ec-server localhost && sign ec-server ec-intermediate server.ext sha256

ec names P-256 && csr names names && sign names intermediate names.ext sha256
ec expired P-256 && csr expired localhost && sign expired intermediate server.ext sha256 -1
ec otherhost P-256 && csr otherhost localhost && sign otherhost intermediate otherhost.ext sha256
ec selfsigned P-256 && selfsign selfsigned localhost server.ext sha256
ec other-root P-256 && selfsign other-root "Someone Else's Root" root.ext sha256
ec unknown P-256 && csr unknown localhost && sign unknown other-root server.ext sha256
# A server certificate used as if it were a CA.
ec leafca P-256 && csr leafca leafca && sign leafca intermediate server.ext sha256
ec underleaf P-256 && csr underleaf localhost && sign underleaf leafca server.ext sha256
cat leafca.pem intermediate.pem > leafca-chain.pem
# A chain one intermediate too deep for the intermediate's path length 0.
ec deep-intermediate P-256 && csr deep-intermediate "Deep Intermediate" &&
  sign deep-intermediate intermediate intermediate.ext sha256
ec deep P-256 && csr deep localhost && sign deep deep-intermediate server.ext sha256

# Not yet valid: only `openssl ca` takes a start date.
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=issued\nserial=serial.txt\n' > ca.cnf
printf 'default_md=sha256\npolicy=any\nunique_subject=no\n[any]\ncommonName=supplied\n' >> ca.cnf
mkdir -p issued
: > index.txt
echo 1000 > serial.txt
ec future P-256 && csr future localhost
openssl ca -batch -config ca.cnf -cert intermediate.pem -keyfile intermediate.key -in future.csr \
  -startdate 20990101000000Z -enddate 21000101000000Z -extfile server.ext -notext -out future.pem 2>/dev/null

for name in *.pem; do
  [[ $name == *-chain.pem ]] || openssl x509 -in "$name" -outform DER -out "${name%.pem}.der"
done
cp "$script" .made-by
