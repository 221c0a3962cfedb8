#!/usr/bin/env bash
# A full check by the real korvel-updater process of a client that is already
# up to date: 20,000 files, 2 GiB in all by default (sizes spread around the
# mean), in the page cache, listed with their right CRCs by a patch list
# served by nginx on loopback; updater.ini and pathlist.xml are absent, so the
# updater reads every file and compares its CRC, and downloads nothing. Timed
# from the start of the process until updater.ini records the version. The
# reference, in the same run: korvel-bench-crc-reference, zlib's crc32() over
# the same files with a 512 KiB buffer on one thread. Both run once untimed
# first (the page cache is warm for both), then alternate; each run is
# printed, then the median ratio updater / reference against the goal of 1.0.
# Run by hand (not part of ctest), after building korvel-updater and
# korvel-bench-crc-reference:
#   bench/updater/full_check_bench.sh <build dir> [--files N] [--total-mib M] [--runs N] [--timeout S]
# Defaults: 20,000 files, 2048 MiB, 3 runs, 1800 s for one updater run before
# it is killed and the benchmark fails. The files are written under $TMPDIR
# (default /tmp), which needs the total plus 5% and 512 MiB free, and removed
# at the end (BENCH_KEEP=1 keeps them). Needs nginx-light, curl, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

files=20000 total_mib=2048 runs=3 timeout_s=1800
bench_options "[--files N] [--total-mib M] [--runs N] [--timeout S]" \
  --files=files --total-mib=total_mib --runs=runs --timeout=timeout_s -- "$@"
need_build "$build" app/korvel-updater bench/updater/korvel-bench-crc-reference
updater=$build/app/korvel-updater
reference=$build/bench/updater/korvel-bench-crc-reference

# Room on the disk, and in memory for the page cache to hold it all.
scratch=${TMPDIR:-/tmp}
need_kib=$((total_mib * 1024 * 105 / 100 + 512 * 1024))
free_kib=$(df -Pk "$scratch" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "REFUSED: $total_mib MiB of files need $((need_kib / 1024)) MiB free in $scratch; it has $((free_kib / 1024)) MiB." >&2
  echo "Free some space, point TMPDIR at a larger disk or pass a smaller --total-mib." >&2
  exit 2
fi
available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if [ "$available_kib" -lt $((total_mib * 1024 * 12 / 10)) ]; then
  echo "warning: $((available_kib / 1024)) MiB of memory available: $total_mib MiB of files may not stay in the page cache" >&2
fi

bench_init
game=$work/game served=$work/served
mkdir -p "$game" "$served/client"

echo "writing $files files, $total_mib MiB in all ..."
gen_start=$(now_us)
python3 - "$game" "$files" "$total_mib" "$served/client/patchlist.xml" "$work/list.txt" <<'PY'
import os, random, sys, zlib
game, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20
rng = random.Random(20000)
# Sizes from a fifth to nine fifths of the mean, scaled to the total.
weights = [rng.uniform(0.2, 1.8) for _ in range(count)]
scale = total / sum(weights)
sizes = [max(1, int(w * scale)) for w in weights]
sizes[-1] += total - sum(sizes)
# Contents cut from one block of random bytes at random places: written in
# big writes, and every file differs.
pool = memoryview(os.urandom(64 << 20) * 2)
block = 64 << 20
folders = 100
for d in range(folders):
    os.makedirs(os.path.join(game, "data", "d%02d" % d), exist_ok=True)
records, listing = [], []
for i, size in enumerate(sizes):
    rel = "data/d%02d/file%05d.bin" % (i % folders, i)
    path = os.path.join(game, rel)
    crc = 0
    with open(path, "wb", buffering=0) as f:
        left = size
        while left:
            n = min(left, block)
            at = rng.randrange(block)
            piece = pool[at:at + n]
            f.write(piece)
            crc = zlib.crc32(piece, crc)
            left -= n
    records.append(' <archive filename="%s" checksum="0" original="%X" size="%d"/>'
                   % (rel.replace("/", "\\"), crc, size))
    listing.append("%s\t%X" % (path, crc))
with open(sys.argv[4], "w") as f:
    f.write('<?xml version="1.0"?>\n<patchlist>\n' + "\n".join(records) + "\n</patchlist>\n")
with open(sys.argv[5], "w") as f:
    f.write("\n".join(listing) + "\n")
PY
echo "written in $(seconds_since "$gen_start") s"

start_nginx "$served"
base=http://127.0.0.1:$nginx_port
write_options "$served" "$base/client/"

updater_run() {  # sets updater_seconds
  # Nothing of an earlier run may turn the full check into a quicker one.
  rm -rf "$game/updater.ini" "$game/pathlist.xml" "$game/cache.dat" "$game/tmp" "$game"/updater.log*
  run_updater "$updater" "$game" "$base/options.v2.xml" "$base/news" "$timeout_s" ||
    fail "the full check did not finish"
  grep -q 'Files to update: 0' "$game/updater.log" ||
    { grep 'Files to update' "$game/updater.log" >&2; fail "the full check found files to update in an up-to-date client"; }
  updater_seconds=$run_seconds
}

reference_run() {  # sets reference_seconds
  time_command "$timeout_s" "$reference" "$work/list.txt" >"$work/reference.out" ||
    { cat "$work/reference.out" >&2; fail "the reference failed"; }
  grep -q "^files $files .* mismatches 0 unreadable 0 " "$work/reference.out" ||
    { cat "$work/reference.out" >&2; fail "the reference did not read every file right"; }
  reference_seconds=$run_seconds
}

echo "untimed first runs, for a warm page cache ..."
reference_run
echo "  reference: $reference_seconds s ($(cat "$work/reference.out"))"
updater_run
echo "  korvel-updater: $updater_seconds s, peak RSS $run_peak_mib MiB"

echo "korvel-updater full check against korvel-bench-crc-reference, $runs runs each, alternating ..."
alternate_runs "$runs"
report "korvel-updater" "zlib crc32 loop" 1.0
