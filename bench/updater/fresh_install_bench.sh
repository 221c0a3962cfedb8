#!/usr/bin/env bash
# A fresh install of a 200 MiB client (300 small files of 16 to 320 KiB and
# one of 150 MiB, half random, half text) served by nginx on loopback, by the
# real korvel-updater process, from its start until updater.ini records the
# installed version; archives made with a 1 MiB dictionary (LZMA preset 1, as
# `xz --format=lzma --lzma1=preset=1,dict=1MiB`). The reference, in the same
# run: curl fetching each archive and `xz -d` unpacking it, file after file.
# Runs alternate (updater, reference, updater, ...); each is printed, then
# the median ratio updater / reference against the goal of 1.0, and the
# updater's peak resident memory (VmHWM from /proc, the largest of the runs)
# against the goal of 96 MiB. Run by hand (not part of ctest), after
# building korvel-updater:
#   bench/updater/fresh_install_bench.sh <build dir> [--without-hashes] [--runs N] [--timeout S]
# --without-hashes publishes records with CRCs only, as before archives
# carried their SHA-256 and length, to show what hashing costs; --runs: pairs
# of runs (default 3); --timeout: the longest one updater run may take before
# it is killed and the benchmark fails (default 600 s). Needs nginx-light,
# curl, xz-utils, python3. BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

hash_option='' runs=3 timeout_s=600
bench_options "[--without-hashes] [--runs N] [--timeout S]" \
  --without-hashes!hash_option --runs=runs --timeout=timeout_s -- "$@"
need_build "$build" app/korvel-updater
command -v xz >/dev/null || fail "xz is not installed (apt-get install xz-utils)"
updater=$build/app/korvel-updater
rss_goal_mib=96

bench_init
client=$work/client served=$work/served
mkdir -p "$client" "$served/client"

echo "building a 200 MiB client: 300 small files and one of 150 MiB ..."
python3 - "$client" <<'PY'
import base64, os, random, sys
root = sys.argv[1]
rng = random.Random(300)

def content(size):
    # 1 MiB blocks (or less), each half random, half base64 text: archives
    # of about nine tenths of the file.
    out = bytearray()
    while len(out) < size:
        n = min(1 << 20, size - len(out))
        half = n // 2
        out += os.urandom(half)
        out += base64.encodebytes(os.urandom(n))[: n - half]
    return bytes(out)

small_total = 50 << 20
weights = [rng.uniform(0.1, 1.9) for _ in range(300)]
sizes = [int(w * small_total / sum(weights)) for w in weights]
sizes[-1] += small_total - sum(sizes)
folders = ["data", "data/models", "data/sounds", "maps", "ui"]
for i, size in enumerate(sizes):
    folder = os.path.join(root, folders[i % len(folders)])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%03d.bin" % i), "wb") as f:
        f.write(content(size))
os.makedirs(os.path.join(root, "data"), exist_ok=True)
with open(os.path.join(root, "data", "world.pak"), "wb") as f:
    for _ in range(150):
        f.write(content(1 << 20))
PY
python3 "$bench_lib/publish.py" "$client" "$served/client" --preset 1 --dict-mib 1 ${hash_option:+"$hash_option"}

start_nginx "$served"
base=http://127.0.0.1:$nginx_port
write_options "$served" "$base/client/"
(cd "$client" && find . -type f | sed 's|^\./||' | sort) >"$work/files.txt"

# What the updater does, by the simplest tools: fetch, unpack, one by one.
fetch_and_unpack() {
  local out=$work/curl path
  while IFS= read -r path; do
    mkdir -p "$out/$(dirname "$path")"
    curl -sf -o "$out/$path.lzma" "$base/client/$path.lzma" || return 1
    xz -d --format=lzma -c "$out/$path.lzma" >"$out/$path" || return 1
    rm "$out/$path.lzma"
  done <"$work/files.txt"
}

reference_run() {
  rm -rf "$work/curl"
  mkdir -p "$work/curl"
  time_command 600 bash -c "$(declare -f fetch_and_unpack); work='$work' base='$base' fetch_and_unpack" ||
    fail "curl + xz -d did not finish"
  cmp -s "$work/curl/data/world.pak" "$client/data/world.pak" || fail "the reference unpacked something else"
  reference_seconds=$run_seconds
}

peak_mib=0
updater_run() {
  local game=$work/game
  rm -rf "$game"
  run_updater "$updater" "$game" "$base/options.v2.xml" "$base/news" "$timeout_s" ||
    fail "the install did not finish"
  check_installed "$client" "$game"
  updater_seconds=$run_seconds
  echo "  korvel-updater peak RSS: $run_peak_mib MiB"
  peak_mib=$(awk -v a="$run_peak_mib" -v b="$peak_mib" 'BEGIN { print (a > b ? a : b) }')
}

echo "korvel-updater fresh install against curl + xz -d per file, $runs runs each, alternating ..."
alternate_runs "$runs"
report "korvel-updater" "curl + xz -d" 1.0
printf 'korvel-updater peak RSS (VmHWM), largest of %d runs: %s MiB (goal <= %s MiB): %s\n' "$runs" "$peak_mib" \
  "$rss_goal_mib" "$(awk -v a="$peak_mib" -v g="$rss_goal_mib" 'BEGIN { print (a <= g ? "met" : "NOT MET") }')"
