#!/usr/bin/env bash
# A fresh install of a 200 MiB client served by nginx on loopback by the real
# korvel-updater process, from its start until updater.ini records the
# installed version, against fetching the same archives with curl and
# unpacking each with xz -d, one after the other, in the same run. Run by
# hand (not part of ctest):
#   bench/updater/fresh_install_bench.sh <build dir> [--without-hashes]
# --without-hashes publishes records with CRCs only, as before archives
# carried their SHA-256 and length, to show what hashing costs.
set -euo pipefail
build=$(realpath "${1:?usage: $0 <build dir> [--without-hashes]}")
hashes=1
[ "${2:-}" = "--without-hashes" ] && hashes=0
updater="$build/app/korvel-updater"
[ -x "$updater" ] || { echo "build korvel-updater first" >&2; exit 2; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
# nginx goes with the script however it ends (an error, Ctrl-C, a kill).
trap 'kill "${updater_pid:-}" 2>/dev/null || true; kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/served/client" "$work/nginx/temp" "$work/curl" "$work/engine"

echo "building a 200 MiB client of 100 files ..."
python3 - "$work/served/client" "$hashes" <<'PY'
import base64, hashlib, os, sys, zlib, subprocess
root = sys.argv[1]
hashes = sys.argv[2] == "1"
# Half random, half text: archives of about two thirds of each file.
for i in range(100):
    half = os.urandom(1 << 20)
    text = base64.encodebytes(os.urandom(786432))[: 1 << 20]
    open(os.path.join(root, "file%d.bin" % i), "wb").write(half + text)
lines = ["<patchlist>"]
for name in sorted(os.listdir(root)):
    path = os.path.join(root, name)
    data = open(path, "rb").read()
    subprocess.run(["xz", "--format=lzma", "-1", "-k", "-f", path], check=True)
    packed = open(path + ".lzma", "rb").read()
    # As the publishing tool writes records: the updater checks the archive's
    # length and SHA-256 too.
    strong = ' sha256="%s" length="%d"' % (hashlib.sha256(packed).hexdigest(), len(packed)) if hashes else ""
    lines.append(' <archive filename="%s" checksum="%X" original="%X" size="%d"%s/>'
                 % (name, zlib.crc32(packed), zlib.crc32(data), len(data), strong))
lines.append("</patchlist>")
open(os.path.join(root, "patchlist.xml"), "w").write("\n".join(lines) + "\n")
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon on;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/nginx/temp/body;
    proxy_temp_path $work/nginx/temp/proxy;
    fastcgi_temp_path $work/nginx/temp/fastcgi;
    uwsgi_temp_path $work/nginx/temp/uwsgi;
    scgi_temp_path $work/nginx/temp/scgi;
    sendfile on;
    server { listen 127.0.0.1:$port; root $work/served; location / { } }
}
CONF
# Its output goes to a file: the caller's terminal or pipe is not its to hold.
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx/output.log" 2>&1
base="http://127.0.0.1:$port/client/"
for _ in $(seq 50); do
  curl -sf -o /dev/null "${base}patchlist.xml" && break
  sleep 0.1
done
curl -sf -o /dev/null "${base}patchlist.xml" || { echo "nginx did not start:" >&2; cat "$work/nginx/output.log" "$work/nginx/error.log" >&2; exit 1; }

echo "reference: curl + xz -d, file after file ..."
start=$(date +%s.%N)
cd "$work/curl"
for i in $(seq 0 99); do
  curl -sf -o "file$i.bin.lzma" "${base}file$i.bin.lzma"
  xz -d --format=lzma -c "file$i.bin.lzma" > "file$i.bin"
  rm "file$i.bin.lzma"
done
reference=$(echo "$(date +%s.%N) - $start" | bc)

printf '<options><title>bench</title><patchlist version="1">%s</patchlist></options>\n' "$base" \
  >"$work/served/options.v2.xml"
echo "korvel-updater: fresh install ..."
cd "$work/engine"
start=$(date +%s.%N)
QT_QPA_PLATFORM=offscreen KORVEL_INSTANCE_KEY="KorvelUpdaterBench-$$" \
  KORVEL_OPTIONS_URL="http://127.0.0.1:$port/options.v2.xml" KORVEL_NEWS_URL="http://127.0.0.1:$port/news" \
  "$updater" >/dev/null 2>&1 &
updater_pid=$!
# Done when the installed version is on disk, which follows the last file.
for _ in $(seq 60000); do
  grep -qs '^current_client_version=' updater.ini && break
  kill -0 "$updater_pid" 2>/dev/null || { echo "korvel-updater ended early" >&2; exit 1; }
  sleep 0.01
done
measured=$(echo "$(date +%s.%N) - $start" | bc)
grep -qs '^current_client_version=' updater.ini || { echo "the install did not finish" >&2; exit 1; }
kill "$updater_pid"
cmp -s "$work/engine/file42.bin" "$work/served/client/file42.bin" || { echo "install differs" >&2; exit 1; }

printf 'curl + xz -d:    %.3f s\nkorvel-updater:  %.3f s\nratio korvel-updater / reference: %.2fx (goal <= 1.3x)\n' \
  "$reference" "$measured" "$(echo "$measured / $reference" | bc -l)"
