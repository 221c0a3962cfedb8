#!/usr/bin/env bash
# Measures the delta formats Debian packages on game-like data, to choose the
# one korvel-publish makes: for each case the delta's size against the whole
# LZMA archive's, the time to make it, and the time and peak memory to apply it.
#
#   [OLD_PROGRAM=a NEW_PROGRAM=b] bench/delta/delta_formats.sh DELTATOOL [PACK_MIB]   (default 64)
#
# DELTATOOL: build/bench/delta/korvel-deltatool, our own format (segmented
# zstd patch-from) as korvel-publish makes it and the updater applies it.
#
# Cases: a pack with 1 % of its blocks changed, the same pack with one block
# inserted, the same pack with 100 MiB (at most half of it) moved to its end,
# a file rewritten entirely, and (given two builds of one of our programs) a
# program rebuilt with a small change. Needs zstd, xdelta3,
# bsdiff and xz. bsdiff is given BSDIFF_SECONDS (default 900) per delta.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
deltatool=$(realpath "$1")
mib=${2:-64}
bsdiff_seconds=${BSDIFF_SECONDS:-900}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-delta.XXXXXX")
trap 'rm -rf "$work"' EXIT

measure() {  # label timeout cmd...: prints "seconds peak_kib", or "- -" on failure/timeout
  local label=$1 limit=$2
  shift 2
  if /usr/bin/time -f "%e %M" -o "$work/time" timeout "$limit" "$@" >/dev/null 2>"$work/$label.err"; then
    cat "$work/time"
  else
    echo "- -"
  fi
}

size_of() { [ -f "$1" ] && stat -c %s "$1" || echo -; }

printf '%-8s %-8s %12s %8s %9s %9s %10s\n' case format bytes "%whole" make_s apply_s apply_MiB
run_case() {  # name old new
  local name=$1 old=$2 new=$3 whole m a
  m=$(measure "$name-lzma" 1800 sh -c 'xz --format=lzma -6 -c "$1" >"$2"' _ "$new" "$work/whole.lzma")
  whole=$(size_of "$work/whole.lzma")
  a=$(measure "$name-unlzma" 600 xz --format=lzma -d -c "$work/whole.lzma")
  row "$name" lzma-whole "$whole" "$whole" "$m" "$a"

  m=$(measure "$name-ours" 1800 "$deltatool" make "$old" "$new" "$work/d.kdelta")
  a=$(measure "$name-unours" 600 "$deltatool" apply "$old" "$work/d.kdelta" "$work/out")
  cmp -s "$work/out" "$new" || a="- -"
  row "$name" segments "$(size_of "$work/d.kdelta")" "$whole" "$m" "$a"

  for level in 3 19; do
    m=$(measure "$name-zstd$level" 1800 zstd -q -f -$level --long=31 --patch-from="$old" "$new" -o "$work/d.zst")
    a=$(measure "$name-unzstd" 600 zstd -q -d -f --long=31 --patch-from="$old" "$work/d.zst" -o "$work/out")
    row "$name" zstd-$level "$(size_of "$work/d.zst")" "$whole" "$m" "$a"
  done

  m=$(measure "$name-xdelta" 1800 xdelta3 -f -e -9 -B 1073741824 -s "$old" "$new" "$work/d.vcdiff")
  a=$(measure "$name-unxdelta" 600 xdelta3 -f -d -B 1073741824 -s "$old" "$work/d.vcdiff" "$work/out")
  row "$name" xdelta3 "$(size_of "$work/d.vcdiff")" "$whole" "$m" "$a"

  rm -f "$work/d.bsdiff"
  m=$(measure "$name-bsdiff" "$bsdiff_seconds" bsdiff "$old" "$new" "$work/d.bsdiff")
  a=$(measure "$name-bspatch" 600 bspatch "$old" "$work/out" "$work/d.bsdiff")
  row "$name" bsdiff "$(size_of "$work/d.bsdiff")" "$whole" "$m" "$a"
  rm -f "$work/out" "$work"/d.*
}

row() {  # case format bytes whole "make_s kib" "apply_s kib"
  local pct mib_used
  pct=$(awk -v a="$3" -v b="$4" 'BEGIN { if (a == "-") print "-"; else printf "%.2f", 100 * a / b }')
  read -r make_s _ <<<"$5"
  read -r apply_s apply_kib <<<"$6"
  mib_used=$(awk -v k="$apply_kib" 'BEGIN { if (k == "-") print "-"; else printf "%.0f", k / 1024 }')
  printf '%-8s %-8s %12s %8s %9s %9s %10s\n' "$1" "$2" "$3" "$pct" "$make_s" "$apply_s" "$mib_used"
}

for kind in pack insert move rewrite; do
  python3 "$here/gamedata.py" "$kind" "$work/old" "$work/new" "$mib"
  run_case "$kind" "$work/old" "$work/new"
done
if [ -n "${OLD_PROGRAM:-}" ]; then
  run_case program "$OLD_PROGRAM" "$NEW_PROGRAM"
fi
