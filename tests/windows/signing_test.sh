#!/usr/bin/env bash
# Signing with a certificate made here: the packaging signs the programs and
# the installer, and osslsigncode verifies each against that certificate.
#   tests/windows/signing_test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvel test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
KORVEL_SIGN_CERT=$work/cert.pem KORVEL_SIGN_KEY=$work/key.pem \
  scripts/windows-package "$build" "$work/package" >/dev/null
signed=("$work"/package/programs/*.exe "$work"/package/korvel-updater-setup-*.exe)
for file in "${signed[@]}"; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/verify.log" 2>&1 \
    || { cat "$work/verify.log" >&2; echo "signing_test: $(basename "$file") is not signed as expected" >&2; exit 1; }
done
# An unsigned program does not pass as signed.
if osslsigncode verify -CAfile "$work/cert.pem" -in "$build/app/korvel-updater.exe" >/dev/null 2>&1; then
  echo "signing_test: the unsigned build passes verification" >&2
  exit 1
fi
echo "signing_test: passed (${#signed[@]} files signed and verified)"
