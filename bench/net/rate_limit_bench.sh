#!/usr/bin/env bash
# The download rate limit of the real korvel-updater process: a fresh install
# of 40 MiB of incompressible files (one of 24 MiB and four of 4 MiB, so that
# parallel transfers share the limit) from nginx on loopback, with
# max_download_rate in updater.ini (default 2048 KiB/s: about 20 s). A watcher
# beside the updater looks at the archives in the game's tmp/ every 5 ms:
# from the first byte of the first archive to the last byte of the last one
# is the download; the archives' bytes over that time is the achieved rate,
# printed against the limit as a ratio (goal: between 0.9 and 1.1). The whole
# run (start to updater.ini recording the version, with the unpacking) is
# printed too. Run by hand (not part of ctest), after building korvel-updater:
#   bench/net/rate_limit_bench.sh <build dir> [--rate KIB_PER_S] [--timeout S]
# Needs nginx-light, curl, python3. BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

rate_kib=2048 timeout_s=120
bench_options "[--rate KIB_PER_S] [--timeout S]" --rate=rate_kib --timeout=timeout_s -- "$@"
need_build "$build" app/korvel-updater
updater=$build/app/korvel-updater

bench_init
client=$work/client served=$work/served
mkdir -p "$client/data" "$served/client"
echo "building a client of 40 MiB of random bytes ..."
head -c $((24 << 20)) /dev/urandom >"$client/data/world.pak"
for i in 1 2 3 4; do
  head -c $((4 << 20)) /dev/urandom >"$client/data/part$i.pak"
done
python3 "$bench_lib/publish.py" "$client" "$served/client" --preset 1 --dict-mib 1
archive_bytes=$(find "$served/client" -name '*.lzma' -printf '%s\n' | awk '{ s += $1 } END { print s }')

start_nginx "$served"
base=http://127.0.0.1:$nginx_port
write_options "$served" "$base/client/"

game=$work/game
mkdir -p "$game"
printf '[General]\nmax_download_rate=%s\n' "$rate_kib" >"$game/updater.ini"

# Prints "first last" (seconds of the clock): when the first archive got its
# first byte and when the last one was whole. An archive is removed once it
# is installed: one seen and then gone was whole by then.
watch_archives() {  # served client folder, game folder, timeout in seconds
  python3 - "$@" <<'PY'
import os, sys, time
served, game, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
sizes = {}
for folder, _, names in os.walk(served):
    for name in names:
        if name.endswith(".lzma"):
            path = os.path.join(folder, name)
            sizes[os.path.join(game, "tmp", os.path.relpath(path, served))] = os.path.getsize(path)
first, seen, whole = None, set(), {}
deadline = time.monotonic() + timeout
while len(whole) < len(sizes) and time.monotonic() < deadline:
    now = time.monotonic()
    for path, size in sizes.items():
        if path in whole:
            continue
        try:
            got = os.path.getsize(path)
        except OSError:
            if path in seen:
                whole[path] = now
            continue
        if got > 0:
            seen.add(path)
            first = first if first is not None else now
        if got == size:
            whole[path] = now
    time.sleep(0.005)
if first is not None and len(whole) == len(sizes):
    print("%.4f %.4f" % (first, max(whole.values())))
PY
}
watch_archives "$served/client" "$game" "$timeout_s" >"$work/window.txt" &
watcher_pid=$!
bench_cleanup_hook() { stop_pid "$watcher_pid"; }
echo "korvel-updater installing $(awk -v b="$archive_bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MiB of archives at max_download_rate=$rate_kib KiB/s ..."
run_updater "$updater" "$game" "$base/options.v2.xml" "$base/news" "$timeout_s" || fail "the install did not finish"
check_installed "$client" "$game"

wait "$watcher_pid" || true
watcher_pid=
read -r first last <"$work/window.txt" || fail "the watcher did not see every archive arrive"
download_seconds=$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.3f", b - a }')
achieved=$(awk -v b="$archive_bytes" -v s="$download_seconds" 'BEGIN { printf "%.1f", b / 1024 / s }')
ratio=$(awk -v a="$achieved" -v l="$rate_kib" 'BEGIN { printf "%.3f", a / l }')
printf 'korvel-updater: %s s for the whole install, %s s downloading, %s KiB/s achieved, limit %s KiB/s\n' \
  "$run_seconds" "$download_seconds" "$achieved" "$rate_kib"
printf 'ratio achieved / limit: %sx (goal 0.9 to 1.1): %s\n' "$ratio" \
  "$(awk -v r="$ratio" 'BEGIN { print (r >= 0.9 && r <= 1.1 ? "met" : "NOT MET") }')"
printf 'machine: %s cores, load average %s (at the start: %s)\n' "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$bench_start_load"
