#!/usr/bin/env bash
# korvel-publish.exe under Wine: it starts, and a small `build` writes
# archives that the Linux korvel-lzma (the updater's decoder) unpacks to the
# client's bytes.
#   tests/windows/publish_test.sh KORVEL_PUBLISH_EXE KORVEL_LZMA
set -euo pipefail
cd "$(dirname "$0")/../.."
publish=$1
unpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "publish_test: $*" >&2
  exit 1
}

scripts/wine-run "$publish" --version >"$work/version.txt" 2>&1 || fail "--version failed: $(cat "$work/version.txt")"
grep -q '^korvel-publish ' "$work/version.txt" || fail "--version printed: $(cat "$work/version.txt")"

client=$work/client
mkdir -p "$client/data" "$client/system"
head -c 300000 /dev/urandom >"$client/data/noise.bin"
# A block that comes back 200 KiB later, beyond a small file's dictionary.
head -c 4096 "$client/data/noise.bin" >"$client/data/repeat.bin"
head -c 200000 /dev/zero >>"$client/data/repeat.bin"
head -c 4096 "$client/data/noise.bin" >>"$client/data/repeat.bin"
for i in $(seq 3000); do echo "line $i of the realm's quest log"; done >"$client/data/quests.txt"
: >"$client/data/empty.dat"
printf 'MZ' >"$client/system/game.exe"

scripts/wine-run "$publish" build --client "Z:$client" --client-version 1.0 --base-url http://127.0.0.1/ \
  --title Test --out "Z:$work/out" --jobs 2 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build failed"; }

count=0
while IFS= read -r -d '' file; do
  name=${file#"$client"/}
  archive=$work/out/client/$name.lzma
  [ -f "$archive" ] || fail "no archive for $name"
  "$unpack" "$archive" "$work/unpacked" || fail "$name.lzma does not unpack"
  cmp -s "$file" "$work/unpacked" || fail "$name.lzma unpacks to other bytes"
  count=$((count + 1))
done < <(find "$client" -type f -print0)
echo "publish_test: passed (--version, $count archives unpacked to the client's bytes)"
