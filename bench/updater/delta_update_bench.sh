#!/usr/bin/env bash
# The update of one pack with 1 % of its 64 KiB blocks rewritten (mixed
# compressible and random blocks, bench/delta/gamedata.py), published by
# korvel-publish as version 2 with a delta from version 1, installed by the
# real korvel-updater through bench/net/delayproxy.py shaping the link to
# 100 Mbit/s (and 20 ms each way) in front of nginx on loopback. The
# reference, in the same run: the same updater, same link, same publication,
# with a game folder whose pack is not the delta's base (one byte differs),
# so it fetches and unpacks the whole archive. Timed from the updater's start
# to updater.ini recording version 2; both include the options, the list and
# the full check. Prints each pair, the median ratio (goal <= 0.5), the bytes
# the delta run fetched against the archive (goal <= 3 %) and the updater's
# peak resident memory. Run by hand (not part of ctest) after building
# korvel-updater and korvel-publish:
#   bench/updater/delta_update_bench.sh <build dir> [--mib N] [--runs N] [--level L] [--timeout S]
# --mib: the pack's size (default 1024); --level: the archive's LZMA preset
# (default 6); --runs: pairs (default 3). Needs nginx-light, curl, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

mib=1024 runs=3 level=6 timeout_s=1800
bench_options "[--mib N] [--runs N] [--level L] [--timeout S]" \
  --mib=mib --runs=runs --level=level --timeout=timeout_s -- "$@"
need_build "$build" app/korvel-updater tools/publish/korvel-publish
updater=$build/app/korvel-updater
publish=$build/tools/publish/korvel-publish

bench_init
mkdir -p "$work/v1/data" "$work/v2/data" "$work/site"
echo "making a $mib MiB pack and its version with 1 % of the blocks rewritten ..."
python3 "$bench_dir/delta/gamedata.py" pack "$work/v1/data/world.pak" "$work/v2/data/world.pak" "$mib"

start_nginx "$work/site"
start_delay_proxy "$nginx_port" 20 100
base=http://127.0.0.1:$proxy_port
write_options "$work/site" "$base/client/" # only the news; the options are korvel-publish's
publish_version() {  # client folder, version
  "$publish" build --client "$1" --client-version "$2" --base-url "$base/" --out "$work/site" \
    --title bench --program data/world.pak --level "$level" --jobs 2 >"$work/publish-$2.log" 2>&1 ||
    { cat "$work/publish-$2.log" >&2; fail "korvel-publish failed"; }
}
echo "publishing version 1, then version 2 with its delta (LZMA preset $level) ..."
publish_version "$work/v1" 1.0
publish_version "$work/v2" 2.0
archive_bytes=$(stat -c %s "$work/site/client/data/world.pak.lzma")
delta_file=$(find "$work/site/client/data" -name 'world.pak.*.delta' | head -n 1)
[ -n "$delta_file" ] || fail "korvel-publish listed no delta (see $work/publish-2.0.log)"
delta_bytes=$(stat -c %s "$delta_file")

fetched_by() {  # log: the files the updater asked for, one per line
  grep -Eo 'http://127\.0\.0\.1:[0-9]+/client/[^" ]+\.(lzma|delta)' "$1" | sort -u || true
}

peak_mib=0
update_run() {  # "base" or "other": what the game folder holds
  local game=$work/game-$1
  rm -rf "$game"
  mkdir -p "$game/data"
  cp "$work/v1/data/world.pak" "$game/data/world.pak"
  if [ "$1" = other ]; then
    printf '\x5a' | dd of="$game/data/world.pak" bs=1 seek=12345 conv=notrunc status=none
  fi
  run_updater "$updater" "$game" "$base/updater/options.v2.xml" "$base/news" "$timeout_s" ||
    fail "the update did not finish"
  cmp -s "$game/data/world.pak" "$work/v2/data/world.pak" || fail "the updated pack differs from version 2"
  peak_mib=$(awk -v a="$run_peak_mib" -v b="$peak_mib" 'BEGIN { print (a > b ? a : b) }')
  echo "  $1: peak RSS $run_peak_mib MiB, fetched: $(fetched_by "$game/updater.log" | sed 's|.*/client/||' | tr '\n' ' ')"
}
updater_run() {
  update_run base
  fetched_by "$work/game-base/updater.log" | grep -q '\.lzma$' && fail "the delta run fetched the archive"
  updater_seconds=$run_seconds
}
reference_run() {
  update_run other
  fetched_by "$work/game-other/updater.log" | grep -q '\.delta$' && fail "the reference fetched a delta"
  reference_seconds=$run_seconds
}

echo "korvel-updater with the delta against the whole archive, 100 Mbit/s, $runs runs each, alternating ..."
alternate_runs "$runs"
report "delta update" "whole archive" 0.5
printf 'bytes fetched: delta %s against archive %s: %s %% (goal <= 3 %%): %s\n' "$delta_bytes" "$archive_bytes" \
  "$(awk -v a="$delta_bytes" -v b="$archive_bytes" 'BEGIN { printf "%.2f", 100 * a / b }')" \
  "$(awk -v a="$delta_bytes" -v b="$archive_bytes" 'BEGIN { print (a <= 0.03 * b ? "met" : "NOT MET") }')"
printf 'korvel-updater peak RSS (VmHWM), largest of the runs: %s MiB\n' "$peak_mib"
