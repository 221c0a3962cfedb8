#!/usr/bin/env bash
# A fresh install of 1,000 small files (2 to 32 KiB, text, random and mixed,
# in a few folders) by the real korvel-updater process, from its start until
# updater.ini records the installed version, from nginx behind
# bench/net/delayproxy.py, which holds every chunk 20 ms each way (40 ms a
# round trip): the options file, the patch list and every archive go through
# it. The reference, in the same run through the same proxy: one
# `curl --parallel --parallel-max 8` fetching the same 1,000 archives. Runs
# alternate (updater, curl, updater, ...); each is printed, then the median
# ratio updater / curl against the goal of 1.3. Run by hand (not part of
# ctest), after building korvel-updater:
#   bench/updater/latency_install_bench.sh <build dir> [--runs N] [--delay-ms MS] [--timeout S]
# --runs: pairs of runs (default 3); --delay-ms: the proxy's delay each way
# (default 20); --timeout: the longest one updater run may take before it is
# killed and the benchmark fails (default 900 s). Needs nginx-light, curl,
# python3. BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

runs=3 delay_ms=20 timeout_s=900
bench_options "[--runs N] [--delay-ms MS] [--timeout S]" \
  --runs=runs --delay-ms=delay_ms --timeout=timeout_s -- "$@"
need_build "$build" app/korvel-updater
updater=$build/app/korvel-updater
files=1000

bench_init
client=$work/client served=$work/served
mkdir -p "$client" "$served/client"

echo "building a client of $files files of 2 to 32 KiB ..."
python3 - "$client" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1000)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
    return bytes(out[:n])
folders = ["data", "data/textures", "data/sounds", "maps", "scripts", "ui/fonts"]
for i in range(count):
    size = rng.randint(2 << 10, 32 << 10)
    kind = i % 3
    if kind == 0:
        data = text(size)
    elif kind == 1:
        data = os.urandom(size)
    else:
        data = text(size // 2) + os.urandom(size - size // 2)
    folder = os.path.join(root, folders[i % len(folders)])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%04d.%s" % (i, ("txt", "bin", "dat")[kind])), "wb") as f:
        f.write(data)
PY
python3 "$bench_lib/publish.py" "$client" "$served/client"

start_nginx "$served"
start_delay_proxy "$nginx_port" "$delay_ms"
base=http://127.0.0.1:$proxy_port
write_options "$served" "$base/client/"
echo "nginx on port $nginx_port, delay proxy ($delay_ms ms each way) on port $proxy_port"

# One curl, eight transfers at a time, url/output pairs in a config file.
( cd "$served/client" && find . -name '*.lzma' | sort ) | while read -r path; do
  printf 'url = "%s/client/%s"\noutput = "%s/curl/%s"\n' "$base" "${path#./}" "$work" "${path#./}"
done >"$work/curl.conf"

reference_run() {
  rm -rf "$work/curl"
  mkdir -p "$work/curl"
  time_command 600 curl --silent --no-progress-meter --show-error --fail --create-dirs \
    --parallel --parallel-max 8 --config "$work/curl.conf" || fail "curl did not fetch the archives"
  local got
  got=$(find "$work/curl" -name '*.lzma' | wc -l)
  [ "$got" = "$files" ] || fail "curl fetched $got archives of $files"
  reference_seconds=$run_seconds
}

updater_run() {
  local game=$work/game
  rm -rf "$game"
  run_updater "$updater" "$game" "$base/options.v2.xml" "$base/news" "$timeout_s" ||
    fail "the install did not finish"
  check_installed "$client" "$game"
  updater_seconds=$run_seconds
}

echo "korvel-updater fresh install against curl --parallel --parallel-max 8, $runs runs each, alternating ..."
alternate_runs "$runs"
report "korvel-updater" "curl --parallel-max 8" 1.3
