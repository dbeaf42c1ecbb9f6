#!/usr/bin/env bash
# Signs kx7modes.exe and a package with a throwaway CA's code-signing
# certificate through scripts/sign, checks each signature against that CA
# (and not against another), refuses a wrong password, and runs the signed
# program under Wine.
#
#   check_signing.sh WIN32_BUILD WINE_RECIPE PREFIX SCRATCH
set -euo pipefail
build=$1 recipe=$2 prefix=$3 scratch=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

authority() {  # NAME: a self-signed CA
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign 2>/dev/null
}
authority test-ca
authority other-ca
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=kx7mode test signer" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' >signer.ext
openssl x509 -req -in signer.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -days 2 -extfile signer.ext \
  -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile test-ca.pem -passout pass:throwaway -out signer.p12

# A program, a package and a PowerShell recipe, each unsigned first, then
# signed and checked; with no time-stamp server here, signed without one,
# as only KX7_SIGN_NO_TIMESTAMP allows. osslsigncode is seen through a
# wrapper that records whether the password reached its environment.
cp "$build/kx7modes.exe" "$root/deploy/kx7mode-detect.ps1" .
"$root/scripts/build-msi" "$build" 32 1.0.0 kx7mode.msi
mkdir -p wrapper
printf '#!/bin/sh\nprintenv KX7_SIGN_PASSWORD >>"%s/password-seen.txt"\nexec /usr/bin/osslsigncode "$@"\n' "$PWD" \
  >wrapper/osslsigncode
chmod +x wrapper/osslsigncode
if KX7_SIGN_PKCS12=signer.p12 KX7_SIGN_PASSWORD=throwaway "$root/scripts/sign" kx7modes.exe 2>/dev/null; then
  echo "signing went on without a time-stamp server and without KX7_SIGN_NO_TIMESTAMP=1" >&2
  exit 1
fi
for file in kx7modes.exe kx7mode.msi kx7mode-detect.ps1; do
  if osslsigncode verify -CAfile test-ca.pem -in "$file" >/dev/null 2>&1; then
    echo "the unsigned $file passed the check" >&2
    exit 1
  fi
  PATH=$PWD/wrapper:$PATH KX7_SIGN_NO_TIMESTAMP=1 KX7_SIGN_PKCS12=signer.p12 KX7_SIGN_PASSWORD=throwaway \
    "$root/scripts/sign" "$file"
  osslsigncode verify -CAfile test-ca.pem -in "$file" >verify.txt 2>&1 || { cat verify.txt >&2; exit 1; }
  if osslsigncode verify -CAfile other-ca.pem -in "$file" >/dev/null 2>&1; then
    echo "the signature of $file passed against a CA that did not sign it" >&2
    exit 1
  fi
done
if [ -s password-seen.txt ]; then
  echo "osslsigncode was given the password in its environment" >&2
  exit 1
fi
if KX7_SIGN_NO_TIMESTAMP=1 KX7_SIGN_PKCS12=signer.p12 KX7_SIGN_PASSWORD=wrong "$root/scripts/sign" kx7modes.exe 2>/dev/null; then
  echo "signing went on with a wrong password" >&2
  exit 1
fi

# The signed program still runs.
drive_c=$prefix/drive_c/signed
mkdir -p "$drive_c"
cp kx7modes.exe "$drive_c/"
version=$("$recipe" "$prefix" 32 run wine 'C:\signed\kx7modes.exe' --version | tr -d '\r')
case $version in
  "kx7modes "*) echo "signed, verified against its CA, and it runs: $version" ;;
  *) echo "the signed program printed: $version" >&2; exit 1 ;;
esac
