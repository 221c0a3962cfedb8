#!/usr/bin/env bash
# The real korvel-updater against servers that misbehave on purpose (endless
# bodies, deep nesting, a decompression bomb, a huge news title): each case
# prints the updater's peak resident memory, what it left in the game folder
# and the log line that shows how it reacted. The reference, measured in the
# same run, is an idle start against a well-behaved published client.
# Run by hand (not part of ctest), after building korvel-updater,
# korvel-updater-testkey and korvel-publish:
#   bench/hostile/hostile_rss.sh <build dir>
# BENCH_KEEP=1 keeps the work folder (sites, game folders, logs) for a look.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib/benchlib.sh
. "$here/../lib/benchlib.sh"
bench_options "" -- "$@"
need_build "$build" app/korvel-updater tests/e2e/korvel-updater-testkey tools/publish/korvel-publish
updater=$build/app/korvel-updater
testkey_updater=$build/tests/e2e/korvel-updater-testkey
publish=$build/tools/publish/korvel-publish

limit_mib=128
wait_seconds=20   # the longest a case may take to show its outcome
settle_seconds=2  # after the outcome line, for the window to lay out its prompt

# Each case: name | updater | game folder it starts from (fresh, or a copy of
# an earlier case's) | outcome line in updater.log (extended regex).
cases=(
  "ref-install       |updater|fresh      |Update finished"
  "ref-idle          |updater|ref-install|last_youtube_timestamp"
  "options-endless   |updater|fresh      |Options file not loaded"
  "options-chunked   |updater|fresh      |Options file not loaded"
  "options-gzip      |updater|fresh      |Options file not loaded"
  "options-deflate   |updater|fresh      |Options file not loaded"
  "options-nested    |updater|fresh      |Options file not loaded"
  "patchlist-endless |updater|fresh      |Network error"
  "patchlist-chunked |updater|fresh      |Network error|Patch list larger"
  "patchlist-gzip    |updater|fresh      |Not a patch list"
  "patchlist-deflate |updater|fresh      |Not a patch list"
  "patchlist-nested  |updater|fresh      |Not a patch list"
  "archive-endless   |updater|fresh      |Fault:"
  "archive-chunked   |updater|fresh      |Fault:"
  "archive-gzip      |updater|fresh      |Fault:"
  "archive-deflate   |updater|fresh      |Fault:"
  "bomb-1g           |updater|fresh      |Fault:"
  "bomb-256m-in-limit|updater|fresh      |Fault:"
  "selfupdate-endless|testkey|fresh      |Updater download failed"
  "news-huge-title   |updater|ref-install|download SiteStruct"
)

server_pid=
bench_cleanup_hook() { stop_pid "$server_pid"; }
bench_init
site=$work/site

start_server() {
  mkdir -p "$site"
  python3 "$here/hostile_server.py" "$site" "$work/port" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
  done
  [ -s "$work/port" ] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
  base="http://127.0.0.1:$(cat "$work/port")"
}

# --- What the server holds -------------------------------------------------------

crc32() {
  python3 -c 'import sys, zlib; print("%X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"
}

# A bomb archive of N of zeros (a head -c size), made once per build folder.
bomb() {
  local file=$build/hostile-cache/zeros-$1.lzma
  if [ ! -s "$file" ]; then
    mkdir -p "$build/hostile-cache"
    head -c "$1" /dev/zero | xz --format=lzma -0 >"$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# Options with a common patch list at this case's client/, plus any extra XML.
good_options() {
  printf '<?xml version="1.0"?>\n<options>\n <title>%s</title>\n <patchlist id="1" version="1">%s</patchlist>\n %s\n <run><program>game.exe</program></run>\n</options>\n' \
    "$case" "$base/$case/client/" "${1:-}" >options.xml
}

patchlist() {
  mkdir -p client
  printf '<?xml version="1.0"?>\n<patchlist>\n %s\n</patchlist>\n' "$1" >client/patchlist.xml
}

# FILE is served without a length: HEAD, then HEAD's last line forever.
endless() {
  mkdir -p "$(dirname "$1")"
  printf '%b' "$2" >"$1.endless"
}

# The same in HTTP chunks, never the last one.
chunked() {
  mkdir -p "$(dirname "$1")"
  printf '%b' "$2" >"$1.chunked"
}

# FILE is sent as 1 GiB of zeros compressed with ENCODING (gzip or deflate,
# about 1 MiB), with that Content-Encoding; made once per build folder.
encoded_bomb() {
  local cached=$build/hostile-cache/zeros-1g.$2
  if [ ! -s "$cached" ]; then
    mkdir -p "$build/hostile-cache"
    python3 -c '
import sys, zlib
packer = zlib.compressobj(9, zlib.DEFLATED, 31 if sys.argv[1] == "gzip" else 15)
zeros = bytes(1 << 20)
with open(sys.argv[2], "wb") as out:
    for _ in range(1024):
        out.write(packer.compress(zeros))
    out.write(packer.flush())' "$2" "$cached.part"
    mv "$cached.part" "$cached"
  fi
  mkdir -p "$(dirname "$1")"
  cp "$cached" "$1.$2"
}

# ROOT with 50,000 nested elements inside it.
nested() {
  mkdir -p "$(dirname "$2")"
  python3 -c 'import sys; n = 50000; print("<%s>" % sys.argv[1] + "<a>" * n + "</a>" * n + "</%s>" % sys.argv[1])' "$1" >"$2"
}

# An archive record for NAME whose CRCs are ARCHIVE's own, so that it passes
# the archive check, with a SIZE that the archive's content far exceeds.
bomb_record() {
  local crc
  crc=$(crc32 "$2")
  printf '<archive filename="%s" checksum="%s" original="%s" size="%s"/>' "$1" "$crc" "$crc" "$3"
}

site_ref_install() {
  local client=$work/ref-client
  mkdir -p "$client/data/sub"
  printf '#!/bin/sh\necho started "$@"\n' >"$client/game.exe"
  head -c 1048576 /dev/urandom >"$client/data/textures.bin"
  seq 1 50000 >"$client/data/strings.txt"
  head -c 262144 /dev/urandom >"$client/data/sub/sounds.bin"
  "$publish" build --client "$client" --client-version 1 --base-url "$base/ref-install/" \
    --out . --title "Korvel" --program game.exe >"$work/publish.log" 2>&1
  cp updater/options.v2.xml options.xml
}
site_ref_idle() { cp ../ref-install/options.xml options.xml; }
site_options_endless() { endless options.xml '<options>\n<title>filler</title>\n'; }
site_options_nested() { nested options options.xml; }
site_options_chunked() { chunked options.xml '<options>\n<title>filler</title>\n'; }
site_options_gzip() { encoded_bomb options.xml gzip; }
site_options_deflate() { encoded_bomb options.xml deflate; }
site_patchlist_endless() {
  good_options
  endless client/patchlist.xml '<patchlist>\n<archive filename="f.bin" checksum="1" original="1" size="1"/>\n'
}
site_patchlist_nested() { good_options; nested patchlist client/patchlist.xml; }
site_patchlist_chunked() {
  good_options
  chunked client/patchlist.xml '<patchlist>\n<archive filename="f.bin" checksum="1" original="1" size="1"/>\n'
}
site_patchlist_gzip() { good_options; encoded_bomb client/patchlist.xml gzip; }
site_patchlist_deflate() { good_options; encoded_bomb client/patchlist.xml deflate; }
site_archive_endless() {
  good_options
  patchlist '<archive filename="data\small.bin" checksum="1" original="1" size="100"/>'
  endless client/data/small.bin.lzma 'not an archive\n'
}
site_archive_chunked() {
  good_options
  patchlist '<archive filename="data\small.bin" checksum="1" original="1" size="100"/>'
  chunked client/data/small.bin.lzma 'not an archive\n'
}
site_archive_gzip() {
  good_options
  patchlist '<archive filename="data\small.bin" checksum="1" original="1" size="100"/>'
  encoded_bomb client/data/small.bin.lzma gzip
}
site_archive_deflate() {
  good_options
  patchlist '<archive filename="data\small.bin" checksum="1" original="1" size="100"/>'
  encoded_bomb client/data/small.bin.lzma deflate
}
site_bomb_1g() {
  good_options
  patchlist "$(bomb_record zeros.bin "$(bomb 1G)" 100)"
  cp "$(bomb 1G)" client/zeros.bin.lzma
}
# Small enough to pass the download's size bound, so the decoder meets it.
site_bomb_256m_in_limit() {
  good_options
  patchlist "$(bomb_record zeros.bin "$(bomb 256M)" 100)"
  cp "$(bomb 256M)" client/zeros.bin.lzma
}
# The test updater trusts only options signed with its key, unexpired and
# naming a hash and length for each list (this one is never fetched, so any
# will do); the announced release signature is only checked once the
# archive has arrived.
site_selfupdate_endless() {
  local signature now expires
  signature=$(head -c 64 /dev/zero | base64 -w0)
  good_options "<updater version=\"99\" localName=\"korvel-updater-testkey\" signature=\"$signature\" releaseSignature=\"$signature\">$base/$case/updater.lzma</updater>"
  now=$(date -u +%s)
  expires=$(date -u -d "@$((now + 86400))" +%Y-%m-%dT%H:%M:%SZ)
  sed -i -e "s/^<options>\$/<options sequence=\"$now\" expires=\"$expires\">/" \
    -e "s/<patchlist id=\"1\" version=\"1\">/<patchlist id=\"1\" version=\"1\" role=\"common\" sha256=\"$(printf '0%.0s' $(seq 64))\" length=\"0\">/" \
    options.xml
  openssl pkeyutl -sign -inkey "$build/tests/e2e/testkey/update.key" -rawin -in options.xml \
    | base64 -w0 >options.xml.sig
  endless updater.lzma 'not an updater\n'
}
# Just under the 4 MiB feed bound: one site record whose title is rich text.
site_news_huge_title() {
  cp ../ref-install/options.xml options.xml
  python3 -c '
import json, sys
title = "<b>big</b> <i>news</i> " * (4000000 // 23)
json.dump({"last_site_timestamp": 2, "site": [{"date": "01.01", "title": title}],
           "last_forum_timestamp": 0, "forum": [], "last_youtube_timestamp": 0, "youtube": []},
          sys.stdout)' >news
}

# A small well-behaved feed, for every case that has no feed of its own.
normal_news() {
  [ -e news ] || printf '%s' '{"last_site_timestamp":1,"site":[{"date":"01.01","title":"Hello"}],"last_forum_timestamp":1,"forum":[{"date":"01.01","title":"Forum"}],"last_youtube_timestamp":1,"youtube":[{"title":"Video"}]}' >news
}

make_site() {
  mkdir -p "$site/$case"
  (cd "$site/$case" && "site_${case//-/_}" && normal_news)
}

# --- One run of the updater -------------------------------------------------------

start_updater() {  # program, game folder
  mkdir -p "$work/ipc"
  (cd "$2" && exec env QT_QPA_PLATFORM=offscreen TMPDIR="$work/ipc" \
    KORVEL_OPTIONS_URL="$base/$case/options.xml" KORVEL_NEWS_URL="$base/$case/news" \
    KORVEL_INSTANCE_KEY="KorvelUpdaterRss-$$-$case" "$1") >"$work/$case.out" 2>&1 &
  updater_pid=$!
}

wait_for_outcome() {  # log, pattern: fails when time runs out or the updater ends
  local deadline=$((SECONDS + wait_seconds))
  while [ $SECONDS -lt $deadline ]; do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    kill -0 "$updater_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

peak_mib() {
  awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$updater_pid/status" 2>/dev/null || true
}

# The line that shows the outcome, else the log's last line; cut for the table.
outcome_line() {  # log, pattern
  { grep -E "$2" "$1" 2>/dev/null || grep -v '^\s*$' "$1" 2>/dev/null || echo "(no log)"; } |
    tail -n 1 | python3 -c 'import sys; print(sys.stdin.read().strip()[:110])'
}

run_case() {  # program, start, pattern
  local game=$work/games/$case note='' peak
  mkdir -p "$game"
  if [ "$2" != fresh ]; then
    cp -a "$work/games/$2/." "$game/"
    rm -f "$game"/updater.log*  # only this run's lines may count
  fi
  start_updater "$1" "$game"
  if wait_for_outcome "$game/updater.log" "$3"; then
    sleep "$settle_seconds"
  else
    note="NO OUTCOME: "
  fi
  peak=$(peak_mib)
  if [ -z "$peak" ]; then
    wait "$updater_pid" 2>/dev/null && status=0 || status=$?
    updater_pid=
    note="DIED (exit status $status): "
    peak=0
  fi
  stop_updater
  [ -z "$note" ] || failed=1
  printf '%-19s %10s %12s  %s\n' "$case" "$peak" "$(du -sb "$game" | cut -f1)" \
    "$note$(outcome_line "$game/updater.log" "$3")"
  peaks[$case]=$peak
}

# --- The run ------------------------------------------------------------------------

started=$SECONDS
start_server
declare -A peaks
failed=0
printf '%-19s %10s %12s  %s\n' case "peak MiB" "folder bytes" "outcome (updater.log)"
for row in "${cases[@]}"; do
  IFS='|' read -r case program start pattern <<<"$row"
  case=${case// /} program=${program// /} start=${start// /}
  make_site
  [ "$program" = testkey ] && program=$testkey_updater || program=$updater
  run_case "$program" "$start" "$pattern"
done

largest=0 largest_case=
for case in "${!peaks[@]}"; do
  [[ $case == ref-* ]] && continue
  if awk -v a="${peaks[$case]}" -v b="$largest" 'BEGIN { exit !(a > b) }'; then
    largest=${peaks[$case]} largest_case=$case
  fi
done
idle=${peaks[ref-idle]}
echo
printf 'reference, idle start against a published client: %s MiB (first install: %s MiB)\n' "$idle" "${peaks[ref-install]}"
printf 'largest hostile peak: %s MiB (%s), %.2fx the idle start\n' "$largest" "$largest_case" \
  "$(awk -v a="$largest" -v b="$idle" 'BEGIN { print (b > 0 ? a / b : 0) }')"
printf 'run time: %d s\n' $((SECONDS - started))
if [ "$failed" = 0 ] && awk -v a="$largest" -v l="$limit_mib" 'BEGIN { exit !(a <= l) }'; then
  echo "PASS: every hostile case stayed within $limit_mib MiB"
else
  echo "FAIL: a case went over $limit_mib MiB, died or showed no outcome"
  exit 1
fi
