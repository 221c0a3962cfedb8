#!/usr/bin/env bash
# Mirror failover, timed with the real korvel-updater process: a fresh
# install of a 200 MiB client (40 files of 5 MiB, half random, half text)
# that two nginx instances on loopback serve, the primary and a mirror (the
# options, published by korvel-publish and signed with the tests' key, name
# the mirror with order 1). In the outage run the primary is
# killed (SIGKILL) once half of the client's bytes are in the game folder;
# the run must then complete with no prompt and no automatic retry (a retry
# or a failure shows in the log and fails the benchmark), byte-identical
# with the client. The reference, in the same run: the same install with
# both servers up. Runs alternate (outage, reference, ...); each is printed,
# then the median ratio outage / reference against the goal of 1.3. Run by
# hand (not part of ctest), after building the updater with the test key
# (the publication is signed; mirrors serve only signed ones) and korvel-publish:
#   bench/updater/mirror_failover_bench.sh <build dir> [--runs N] [--timeout S]
# --runs: pairs of runs (default 3); --timeout: the longest one updater run
# may take (default 600 s). Needs nginx-light, python3. BENCH_KEEP=1 keeps
# the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

runs=3 timeout_s=600
bench_options "[--runs N] [--timeout S]" --runs=runs --timeout=timeout_s -- "$@"
need_build "$build" tests/e2e/korvel-updater-testkey tools/publish/korvel-publish
updater=$build/tests/e2e/korvel-updater-testkey
publish=$build/tools/publish/korvel-publish
key=$build/tests/e2e/testkey/update.key
client_bytes=$((200 << 20))

watcher_pid=
bench_cleanup_hook() { stop_pid "$watcher_pid"; }

bench_init
client=$work/client served=$work/served
mkdir -p "$client" "$served"

echo "building a 200 MiB client: 40 files of 5 MiB ..."
python3 - "$client" <<'PY'
import base64, os, sys
root = sys.argv[1]
for i in range(40):
    folder = os.path.join(root, "data" if i % 2 else "maps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pack%02d.bin" % i), "wb") as f:
        for _ in range(5):
            f.write(os.urandom(1 << 19))
            f.write(base64.encodebytes(os.urandom(1 << 19))[: 1 << 19])
PY

# Mirrors serve only signed publications: the updater built with the test
# key, and korvel-publish signing with it.
primary_port=$(free_port)
start_nginx "$served" mirror
mirror=http://127.0.0.1:$nginx_port
"$publish" build --client "$client" --client-version 1 --base-url "http://127.0.0.1:$primary_port/" \
  --mirror "$mirror/,order=1" --out "$served" --title bench --level 1 --key "$key" >"$work/publish.log" ||
  fail "korvel-publish failed: $(cat "$work/publish.log")"
printf '%s' '{"last_site_timestamp":1,"site":[],"last_forum_timestamp":1,"forum":[],"last_youtube_timestamp":1,"youtube":[]}' \
  >"$served/news"

# A fresh primary for each run (a killed one is gone), on the port the options name.
start_primary() {  # run number
  start_nginx "$served" "primary-$1" "$primary_port"
  primary_pid=$nginx_pid
}

# Kills the primary once half of the client's bytes (archives and files)
# are in the game folder.
kill_primary_halfway() {  # game folder, primary pid
  local game=$1 pid=$2
  while kill -0 "$pid" 2>/dev/null; do
    if [ -d "$game" ] && [ "$(du -sb "$game" 2>/dev/null | cut -f1)" -ge $((client_bytes / 2)) ]; then
      kill -KILL "$pid"
      echo "  primary killed at $(du -sb "$game" | cut -f1) bytes in the game folder"
      return
    fi
    nap 0.02
  done
}

run=0
install_run() {  # with "outage": the primary is killed halfway
  local game=$work/game
  run=$((run + 1))
  rm -rf "$game"
  start_primary "$run"
  if [ "$1" = outage ]; then
    kill_primary_halfway "$game" "$primary_pid" &
    watcher_pid=$!
  fi
  run_updater "$updater" "$game" "$mirror/updater/options.v2.xml" "$mirror/news" "$timeout_s" ||
    fail "the install did not finish ($1)"
  stop_pid "$watcher_pid"
  watcher_pid=
  stop_pid "$primary_pid"
  if grep -q 'automatic retry' "$game/updater.log"; then fail "the $1 run needed an automatic retry"; fi
  check_installed "$client" "$game" "$1"
  if [ "$1" = outage ]; then
    grep -q "Mirror set aside for 120 s: http://127.0.0.1" "$game/updater.log" ||
      fail "the outage run never set the primary aside: was it killed before the end?"
    echo "  archives fetched from the mirror: $(grep -c "fetched from $mirror/" "$game/updater.log")," \
      "from the primary: $(grep -vc "fetched from $mirror/" <(grep 'fetched from' "$game/updater.log"))"
  fi
}

updater_run() {
  install_run outage
  updater_seconds=$run_seconds
}

reference_run() {
  install_run both-up
  reference_seconds=$run_seconds
}

echo "korvel-updater install with the primary killed halfway against one without the outage, $runs runs each ..."
alternate_runs "$runs"
report "primary killed halfway" "no outage" 1.3
