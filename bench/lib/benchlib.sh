# shellcheck shell=bash disable=SC2034  # sets variables for the scripts that source it
# Shared by the scripts under bench/ that time the real korvel-updater
# process: sourced, not run. It keeps everything it starts (nginx, the delay
# proxy, the updater) in variables that bench_cleanup, the EXIT trap, ends by
# process id; every wait in it is bounded.
#
#   bench_options USAGE SPEC... -- "$@"
#                                   $build (the first argument, required) and the
#                                   options: SPEC "--name=variable" takes a value,
#                                   "--name!variable" is a flag that sets it to
#                                   its own name; USAGE follows "<build dir>"
#   bench_init                      $work: a fresh folder; traps set
#   start_nginx ROOT [NAME [PORT]]  $nginx_port, $nginx_pid: nginx serving ROOT on
#                                   loopback (NAME: its folder in $work, for a second
#                                   one; PORT: that port, else a free one)
#   start_delay_proxy PORT [MS] [MBIT]
#                                   $proxy_port: bench/net/delayproxy.py to PORT
#   write_options ROOT URL          ROOT/options.v2.xml naming the patch list URL, ROOT/news
#   run_updater UPDATER GAME OPTIONS_URL NEWS_URL TIMEOUT
#                                   $run_seconds, $run_peak_mib; 1 on failure
#   time_command TIMEOUT CMD...     $run_seconds; 1 on failure or timeout
#   check_installed CLIENT GAME     fails unless GAME holds CLIENT's files (and the
#                                   updater's own)
#   add_run UPDATER_S REFERENCE_S   one alternate pair, printed
#   alternate_runs RUNS             the script's updater_run and reference_run
#                                   (setting $updater_seconds and
#                                   $reference_seconds) in turn, RUNS times
#   report UPDATER_NAME REFERENCE_NAME GOAL
#                                   the medians and the median ratio against GOAL
#
# BENCH_KEEP=1 keeps $work (served files, game folders, logs) for a look.

bench_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_dir=$(cd "$bench_lib/.." && pwd)

work=
nginx_pid=
nginx_pids=()
proxy_pid=
updater_pid=
bench_instance=0
updater_times=()
reference_times=()

bench_init() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-bench.XXXXXX")
  bench_start_load=$(cut -d' ' -f1-3 /proc/loadavg)
  trap bench_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  mkdir -p "$work/ipc"
  # A sleep without a process: read with a time-out on a FIFO nobody writes.
  mkfifo "$work/nap"
  exec {bench_nap_fd}<>"$work/nap"
}

nap() {  # seconds (fractions allowed)
  read -r -t "$1" -u "$bench_nap_fd" _ || true
}

now_us() {  # the wall clock in microseconds, without a process
  local t=$EPOCHREALTIME
  echo "${t//[!0-9]/}"
}

seconds_since() {  # start in microseconds
  awk -v a="$1" -v b="$(now_us)" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'
}

stop_pid() {  # pid: TERM, then KILL after 5 s
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    nap 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

stop_updater() {
  [ -n "$updater_pid" ] || return 0
  kill -KILL "$updater_pid" 2>/dev/null || true
  wait "$updater_pid" 2>/dev/null || true
  updater_pid=
}

# The single-instance guard's SysV objects outlive a killed updater. Each run
# keeps its key files in $work/ipc, so only this script's are removed.
release_guards() {
  local file key
  for file in "$work"/ipc/qipc_*; do
    [ -e "$file" ] || continue
    key=$(python3 -c 'import os, sys; s = os.stat(sys.argv[1]); print(hex(0x51 << 24 | (s.st_dev & 0xff) << 16 | (s.st_ino & 0xffff)))' "$file")
    case $file in
      */qipc_sharedmemory_*) ipcrm -M "$key" 2>/dev/null || true ;;
      */qipc_systemsem_*) ipcrm -S "$key" 2>/dev/null || true ;;
    esac
    rm -f "$file"
  done
}

bench_cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  stop_updater
  stop_pid "$proxy_pid"
  local pid
  for pid in "${nginx_pids[@]}"; do stop_pid "$pid"; done
  if [ -n "$work" ] && [ -d "$work" ]; then
    release_guards
    if declare -F bench_cleanup_hook >/dev/null; then bench_cleanup_hook || true; fi
    if [ -n "${BENCH_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
  fi
  exit "$status"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bench_options() {  # usage, specs..., --, the script's arguments
  usage="usage: $0 <build dir> $1"
  shift
  local -A values=() flags=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case $1 in
      --*=*) values[${1%%=*}]=${1#*=} ;;
      --*!*) flags[${1%%!*}]=${1#*!} ;;
      *) fail "bench_options: bad option spec $1" ;;
    esac
    shift
  done
  shift
  [ $# -gt 0 ] || fail "$usage"
  build=$(realpath "$1")
  shift
  while [ $# -gt 0 ]; do
    if [ -n "${values[$1]:-}" ]; then
      [ $# -ge 2 ] || fail "$1 needs a value ($usage)"
      printf -v "${values[$1]}" '%s' "$2"
      shift 2
    elif [ -n "${flags[$1]:-}" ]; then
      printf -v "${flags[$1]}" '%s' "$1"
      shift
    else
      fail "unknown option $1 ($usage)"
    fi
  done
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_url() {  # url: any HTTP answer, up to 10 s
  local i
  for i in $(seq 100); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "$1")" != 000 ] && return 0
    nap 0.1
  done
  return 1
}

# nginx in the foreground of a background job, so that its process id is ours.
start_nginx() {  # root folder, [name of its folder in $work, [port]]
  local root=$1 dir=$work/${2:-nginx} nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx_bin" ] || fail "nginx is not installed (apt-get install nginx-light)"
  nginx_port=${3:-$(free_port)}
  mkdir -p "$dir/temp"
  cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    sendfile on;
    keepalive_requests 100000;
    types { application/xml xml; application/json json; }
    default_type application/octet-stream;
    server { listen 127.0.0.1:$nginx_port; root $root; location / { } }
}
CONF
  # Its output goes to a file: the caller's terminal or pipe is not its to hold.
  "$nginx_bin" -e "$dir/error.log" -p "$dir" -c "$dir/nginx.conf" \
    >"$dir/output.log" 2>&1 </dev/null &
  nginx_pid=$!
  nginx_pids+=("$nginx_pid")
  wait_for_url "http://127.0.0.1:$nginx_port/" ||
    { cat "$dir/output.log" "$dir/error.log" >&2; fail "nginx did not start"; }
}

start_delay_proxy() {  # target port, delay in ms (default 20), link rate in Mbit/s (default: loopback's)
  rm -f "$work/proxy.port"
  python3 "$bench_dir/net/delayproxy.py" "$1" --delay-ms "${2:-20}" --rate-mbit "${3:-0}" --port-file "$work/proxy.port" \
    >"$work/proxy.log" 2>&1 </dev/null &
  proxy_pid=$!
  local i
  for i in $(seq 100); do
    [ -s "$work/proxy.port" ] && break
    kill -0 "$proxy_pid" 2>/dev/null || break
    nap 0.1
  done
  [ -s "$work/proxy.port" ] || { cat "$work/proxy.log" >&2; fail "the delay proxy did not start"; }
  proxy_port=$(cat "$work/proxy.port")
}

write_options() {  # served root, patch list base URL (ending in /)
  printf '<?xml version="1.0"?>\n<options><title>bench</title><patchlist version="1">%s</patchlist></options>\n' \
    "$2" >"$1/options.v2.xml"
  printf '%s' '{"last_site_timestamp":1,"site":[{"date":"01.01","title":"Bench"}],"last_forum_timestamp":1,"forum":[],"last_youtube_timestamp":1,"youtube":[]}' \
    >"$1/news"
}

ini_has_version() {  # updater.ini: read by the shell itself, no process per look
  local line
  [ -r "$1" ] || return 1
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line == current_client_version=* ]] && return 0
  done <"$1"
  return 1
}

# Starts UPDATER in GAME and waits until GAME/updater.ini records the client
# version, which the updater writes after the last file. Sets run_seconds and
# run_peak_mib (VmHWM, the kernel's record of the peak resident set, read just
# before the updater is killed). An updater that ends, reports a failure in its
# log or has not finished after TIMEOUT seconds is killed: returns 1.
run_updater() {  # updater, game folder, options URL, news URL, timeout in seconds
  local updater=$1 game=$2 options_url=$3 news_url=$4 timeout=$5
  local log=$game/updater.log out looks=0 start deadline
  bench_instance=$((bench_instance + 1))
  out=$work/updater-$bench_instance.out
  mkdir -p "$game"
  # The folder is made for the game: an updater.ini marks it as the updater's,
  # so the window installs into it without asking to adopt the files there.
  [ -e "$game/updater.ini" ] || : >"$game/updater.ini"
  run_seconds='' run_peak_mib=''
  start=$(now_us)
  deadline=$((start + timeout * 1000000))
  # 96 dpi as a desktop at 100 %: the offscreen screen's own 100 dpi would
  # scale the window by 1.04 and draw it with the pictures for 200 %.
  (cd "$game" && exec env QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96 TMPDIR="$work/ipc" \
    KORVEL_OPTIONS_URL="$options_url" KORVEL_NEWS_URL="$news_url" \
    KORVEL_INSTANCE_KEY="KorvelBench-$$-$bench_instance" "$updater") >"$out" 2>&1 </dev/null &
  updater_pid=$!
  local why=
  while ! ini_has_version "$game/updater.ini"; do
    if ! kill -0 "$updater_pid" 2>/dev/null; then why="korvel-updater ended early"; break; fi
    if [ "$(now_us)" -gt "$deadline" ]; then why="no version in updater.ini after $timeout s: killed"; break; fi
    looks=$((looks + 1))
    if [ $((looks % 50)) = 0 ] && grep -Eqs 'Fault:|Network error|Options file not loaded|Not a patch list|refused' "$log"; then
      why="korvel-updater reported a failure"
      break
    fi
    nap 0.01
  done
  if [ -z "$why" ]; then
    run_seconds=$(seconds_since "$start")
    run_peak_mib=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$updater_pid/status" 2>/dev/null || true)
  fi
  stop_updater
  release_guards
  if [ -n "$why" ]; then
    echo "$why; the end of its log ($log):" >&2
    tail -n 15 "$log" >&2 2>/dev/null || cat "$out" >&2
    return 1
  fi
  return 0
}

time_command() {  # timeout in seconds, command...: run_seconds
  local limit=$1 start
  shift
  start=$(now_us)
  run_seconds=
  timeout --kill-after=5 "$limit" "$@" || { echo "the reference failed or timed out ($limit s): $*" >&2; return 1; }
  run_seconds=$(seconds_since "$start")
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}

median() {  # numbers...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

add_run() {  # updater seconds, reference seconds
  updater_times+=("$1")
  reference_times+=("$2")
  printf 'run %d: korvel-updater %8.3f s   reference %8.3f s   ratio %sx\n' \
    "${#updater_times[@]}" "$1" "$2" "$(ratio "$1" "$2")"
}

# The median of the runs' ratios (each run pairs times taken one after the
# other), against GOAL: the ratio must not exceed it.
report() {  # updater name, reference name, goal
  local ratios=() i m
  for i in "${!updater_times[@]}"; do
    ratios+=("$(ratio "${updater_times[$i]}" "${reference_times[$i]}")")
  done
  m=$(median "${ratios[@]}")
  printf '%-28s median %8.3f s\n' "$1:" "$(median "${updater_times[@]}")"
  printf '%-28s median %8.3f s\n' "$2:" "$(median "${reference_times[@]}")"
  printf 'ratio %s / %s: %.2fx, median of %d runs (goal <= %sx): %s\n' "$1" "$2" "$m" \
    "${#ratios[@]}" "$3" "$(awk -v a="$m" -v g="$3" 'BEGIN { print (a <= g ? "met" : "NOT MET") }')"
  # Other work on the machine slows both sides, not always alike.
  printf 'machine: %s cores, load average %s (at the start: %s)\n' "$(nproc)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$bench_start_load"
}

# Fails the run, showing the first differences, unless GAME holds exactly
# the files of CLIENT besides the updater's own (its records, logs, lock,
# last options and staging folder).
check_installed() {  # client, game, [which run, for the message]
  diff -rq "$1" "$2" -x updater.ini -x 'updater.log*' -x pathlist.xml -x cache.dat -x tmp -x updater.lock \
    -x 'options.last.xml*' -x updater.pack -x updater.part -x _rm >"$work/diff.txt" ||
    { head "$work/diff.txt" >&2; fail "the installed files differ from the client${3:+ ($3)}"; }
}

need_build() {  # build dir, programs relative to it...
  local build=$1 program
  shift
  for program in "$@"; do
    [ -x "$build/$program" ] || fail "build $(basename "$program") in $build first (cmake --build $build --target $(basename "$program"))"
  done
}

alternate_runs() {  # runs
  local _
  for _ in $(seq "$1"); do
    updater_run
    reference_run
    add_run "$updater_seconds" "$reference_seconds"
  done
  echo
}
