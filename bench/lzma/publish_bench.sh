#!/usr/bin/env bash
# `korvel-publish build` (our LZMA encoder, level 6) against the same
# client folder compressed by liblzma at xz's preset 6 (bench/lib/publish.py,
# the same dictionary cap of 8 MiB), both with the same number of jobs, in
# one run: prints the archives' total size and the times, and the ratios.
#
# The client is made of this machine's files: shared libraries and
# executables (the bulk of a game's code), text (scripts, configuration),
# already compressed files (textures and sounds are), and a large file of
# records (a game's data packs).
#
# Usage: bench/lzma/publish_bench.sh [KORVEL_PUBLISH] [RUNS] [CLIENT_MIB]
#   defaults: build/tools/publish/korvel-publish, 3 runs, 64 MiB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/benchlib.sh
source "$here/../lib/benchlib.sh"

publish=$(realpath "${1:-$here/../../build/tools/publish/korvel-publish}")
runs=${2:-3}
client_mib=${3:-64}
jobs=$(nproc)
[ -x "$publish" ] || { echo "no korvel-publish at $publish" >&2; exit 2; }

bench_init
client=$work/client
mkdir -p "$client"
echo "building a ${client_mib} MiB client from this machine's files ..."
python3 - "$client" "$client_mib" <<'PY'
import os, random, sys
client, total = sys.argv[1], int(sys.argv[2]) << 20
shares = [("bin", 0.45, ["/usr/lib/x86_64-linux-gnu", "/usr/bin"], (".so", "")),
          ("scripts", 0.15, ["/usr/share/doc", "/usr/include", "/usr/share/perl"], (".h", ".txt", ".pm", ".html")),
          ("packed", 0.15, ["/usr/share"], (".png", ".gz", ".jpg", ".xz"))]
for folder, share, roots, suffixes in shares:
    budget = int(total * share)
    os.makedirs(os.path.join(client, folder), exist_ok=True)
    n = 0
    for root in roots:
        for top, _, files in os.walk(root):
            for name in sorted(files):
                path = os.path.join(top, name)
                if budget <= 0 or os.path.islink(path) or not name.endswith(suffixes):
                    continue
                if suffixes[-1] == "" and "." in name and not name.endswith(suffixes[:-1]) and ".so." not in name:
                    continue
                try:
                    data = open(path, "rb").read(budget)
                except OSError:
                    continue
                n += 1
                with open(os.path.join(client, folder, "%05d_%s" % (n, name)), "wb") as f:
                    f.write(data)
                budget -= len(data)
# A data pack: records of small numbers, names and random stretches.
random.seed(7)
names = [b"sword", b"shield", b"potion", b"goblin", b"castle", b"forest", b"quest", b"gold"]
size = total - sum(os.path.getsize(os.path.join(t, f)) for t, _, fs in os.walk(client) for f in fs)
with open(os.path.join(client, "world.pak"), "wb") as f:
    out = bytearray()
    while len(out) < size:
        out += random.choice(names) + bytes([random.randrange(16), 0, 0, random.randrange(4)])
        out += random.randrange(1 << 32).to_bytes(4, "little") + bytes(random.randrange(8))
    f.write(out[:size])
PY
echo "client: $(du -sm "$client" | cut -f1) MiB in $(find "$client" -type f | wc -l) files; $jobs jobs each"

archive_mib() {  # folder
  find "$1" -name '*.lzma' -printf '%s\n' | awk '{ s += $1 } END { printf "%.2f", s / 1048576 }'
}

updater_run() {
  rm -rf "$work/ours"
  time_command 3600 "$publish" build --client "$client" --client-version 1.0 --base-url http://127.0.0.1/ \
    --title Bench --out "$work/ours" --jobs "$jobs" --level 6 >/dev/null 2>"$work/publish.log"
  updater_seconds=$run_seconds
}

reference_run() {
  rm -rf "$work/reference"
  time_command 3600 python3 "$bench_lib/publish.py" "$client" "$work/reference" --preset 6 --dict-mib 8 \
    --jobs "$jobs" >/dev/null
  reference_seconds=$run_seconds
}

alternate_runs "$runs"
ours_mib=$(archive_mib "$work/ours")
reference_mib=$(archive_mib "$work/reference")
printf 'archives: korvel-publish %s MiB, xz -6 %s MiB, size ratio %sx\n' \
  "$ours_mib" "$reference_mib" "$(ratio "$ours_mib" "$reference_mib")"
report "korvel-publish" "xz -6 (liblzma)" 1.0
