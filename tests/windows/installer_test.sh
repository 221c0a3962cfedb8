#!/usr/bin/env bash
# The Windows installer under Wine: a silent install into a game folder whose
# path holds Cyrillic letters and spaces puts the updater, the uninstaller,
# the shortcuts and the uninstall entry there; a silent uninstall takes all
# of them away and leaves nothing the installer made. The game files the
# updater recorded stay, unless the player asks for them to go
# (/REMOVEGAMEFILES, the uninstaller's checkbox): then they go too, with the
# folders they leave empty and the updater's records, and a file the updater
# did not record still stays.
#   tests/windows/installer_test.sh SETUP.exe
set -euo pipefail
cd "$(dirname "$0")/../.."
setup=$(realpath "$1")
wine_run=$PWD/scripts/wine-run
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvelUpdater'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

users_tree() {
  # Wine's own temporary files come and go on their own.
  (cd "${WINEPREFIX:-build-windows/wineprefix}/drive_c/users" && find . -path '*/Temp' -prune -o -print | sort)
}
fail() {
  echo "installer_test: $*" >&2
  exit 1
}
wait_for() { # wait_for SECONDS COMMAND...: until the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 1
  done
}

"$wine_run" cmd /c exit 0 # the prefix exists before the first look at it
cd "$(dirname "$setup")"
before=$(users_tree)
game="$work/Мои игры/Korvel"
mkdir -p "$work/Мои игры"
windows_game="Z:${game//\//\\}"

# The installer takes /D= only unquoted, as the last word of its command
# line, spaces and all; Wine would quote it as an argument, cmd passes it on
# as typed.
install() {
  "$wine_run" cmd /c "$(basename "$setup") /S /D=$windows_game" </dev/null
  wait_for 60 test -f "$game/uninstall-korvel-updater.exe" || fail "no uninstaller in $game"
  cmp -s "$game/korvel-updater.exe" "$(dirname "$setup")/programs/korvel-updater.exe" || fail "no updater in $game"
  "$wine_run" reg query "$uninstall_key" /v InstallLocation | grep -q 'Korvel' || fail "no uninstall entry"
  links=$(users_tree | grep -c 'Korvel Updater.lnk' || true)
  [ "$links" = 2 ] || fail "expected the Start menu and desktop shortcuts, found $links"
}
# The uninstaller runs from a copy in the temporary folder: it ends later.
uninstall() {
  "$wine_run" "$game/uninstall-korvel-updater.exe" "$@"
  wait_for 60 test ! -e "$game/uninstall-korvel-updater.exe" || fail "the uninstaller is still there"
  wait_for 30 test ! -e "$game/korvel-updater.exe" || fail "the updater is still there"
  if "$wine_run" reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstall entry is still there"
  fi
}
# What an updater run leaves: game files it recorded, its records, and a
# file a player (or the game) made, which it never recorded.
play() {
  mkdir -p "$game/data/Карты"
  echo game > "$game/korvel.exe"
  echo map > "$game/data/Карты/мир 1.bin"
  echo saved > "$game/data/savegame.dat"
  printf '[General]\ncurrent_client_version=3\n' > "$game/updater.ini"
  cat > "$game/pathlist.xml" <<'LIST'
<?xml version="1.0" encoding="UTF-8"?>
<list>
    <archive filename="korvel.exe" checksum="1" original="2" size="5"/>
    <archive filename="data\Карты\мир 1.bin" checksum="1" original="2" size="4"/>
</list>
LIST
}

install
play
uninstall /S
for kept in korvel.exe "data/Карты/мир 1.bin" data/savegame.dat pathlist.xml updater.ini; do
  [ -f "$game/$kept" ] || fail "the uninstaller removed $kept without being asked"
done

install
uninstall /S /REMOVEGAMEFILES
wait_for 30 test ! -e "$game/korvel.exe" || fail "the recorded korvel.exe is still there"
for gone in "data/Карты" pathlist.xml updater.ini; do
  [ ! -e "$game/$gone" ] || fail "$gone is still there after the game files were removed"
done
[ -f "$game/data/savegame.dat" ] || fail "the uninstaller removed a file the updater had not recorded"
after=$(users_tree)
[ "$before" = "$after" ] || fail "left in the profile: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
echo "installer_test: passed"
