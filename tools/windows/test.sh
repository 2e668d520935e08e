#!/usr/bin/env bash
# Tests the Windows build (tools/windows/build.sh) under Wine, in a fresh
# Wine prefix of its own that is removed at the end:
#
# 1. the suites built for Windows (protocol bytes and GBK, platform layer,
#    the phone page's service, rules, fuzz corpus and WebSocket client),
#    through ctest in build-win/;
# 2. the system suites of the Linux build (./test.sh builds them) with
#    Windows programs in place of ours: the Windows desk serving this
#    system's clients, and the Windows client and its order window
#    (bv_order_probe.exe) logging on and ordering at this system's desk;
#    and the browser test of the Linux build, this system's Chromium on the
#    phone page the Windows desk serves;
# 3. the two installers, run silently: every DLL an installed program or
#    DLL loads is installed with it or is Windows' own, the installed desk
#    and client pass the same system suite, the installed desk serves the
#    staff's phone page once a home switches it on, the Start-menu entries
#    are there, and the uninstallers leave nothing behind;
# 4. the client's installer for a room of machines: a bad /SERVER= fails
#    with exit code 2 and writes nothing (on a fresh machine and over an
#    installation), /SERVER=127.0.0.1:<port> writes the Setup.ini the client
#    reads, the client started as at log-on (the machine's Run value)
#    reaches a Linux desk on that port, and the uninstaller removes the
#    log-on entry.
#
# Usage: tools/windows/test.sh
set -euo pipefail

top="$(cd "$(dirname "$0")/../.." && pwd)"
win="$top/build-win"
linux="$top/build"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
version=$(sed -n 's/^project(BellVoice VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")

for f in "$win/bin/BellVoiceServer.exe" "$win/tests/bv_order_probe.exe" "$win/tests/bv_phone_setup.exe" \
         "$win/bellvoice-server-$version-win64.exe" "$win/bellvoice-client-$version-win64.exe"; do
  [ -f "$f" ] || { echo "tools/windows/test.sh: $f is missing; run tools/windows/build.sh first" >&2; exit 1; }
done
for f in "$linux/tests/tst_system" "$linux/tests/tst_system_order" "$linux/tests/tst_browser_phone" \
         "$linux/bin/BellVoiceServer"; do
  [ -x "$f" ] || { echo "tools/windows/test.sh: $f is missing; run ./test.sh first" >&2; exit 1; }
done

scratch="$(mktemp -d /tmp/bellvoice-wine-XXXXXX)"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

start=$(date +%s)
"$wine" wineboot -i >/dev/null 2>&1
echo "Wine prefix ready ($(( $(date +%s) - start )) s)"
failed=0

# ---- 1. the suites built for Windows ------------------------------------------
echo "== suites of the Windows build, under Wine"
ctest --test-dir "$win" --output-on-failure || failed=1

# ---- 2. Windows programs against this system's --------------------------------
# One at a time: a Windows program's one-instance guard is machine-wide.
system_suites() {
  local label="$1" bindir="$2" programs="$3" tests="$4"
  echo "== $label"
  BV_WINE="$wine" BV_WINDOWS_BIN_DIR="$bindir" BV_WINDOWS_PROGRAMS="$programs" \
    ctest --test-dir "$linux" -R "$tests" --output-on-failure || failed=1
}
system_suites "the Windows desk with this system's clients" "$win/bin" BellVoiceServer \
  '^tst_system(_waiting|_order)?$'
system_suites "the Windows client and order window at this system's desk" "$win/bin" \
  BellVoiceClient,bv_order_probe '^tst_system(_order)?$'
system_suites "the Windows client and order window at the Windows desk" "$win/bin" \
  BellVoiceServer,BellVoiceClient,bv_order_probe '^tst_system_order$'
# ctest brings the fixture that installs the browser driver's packages.
system_suites "the Windows desk's phone page in this system's Chromium" "$win/bin" BellVoiceServer \
  '^tst_browser_phone$'

# ---- 3. the installers ----------------------------------------------------------
drive="$WINEPREFIX/drive_c"
server_dir="$drive/BellVoice/server"
client_dir="$drive/BellVoice/client"
client_installer="$win/bellvoice-client-$version-win64.exe"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# The client's log-on entry: the Run value's data, empty when there is none.
run_value() {
  "$wine" reg query "$run_key" /v BellVoiceClient 2>/dev/null | tr -d '\r' \
    | sed -n 's/^ *BellVoiceClient *REG_SZ *//p'
}
# A silent install given a bad address: exit code 2, and the folder, the
# Run value and the registry's list of programs as they were.
bad_server_refused() {
  local value="$1" before after rc=0
  before="$(find "$client_dir" -type f -exec md5sum {} + 2>/dev/null | sort; run_value)"
  "$wine" "$client_installer" /S "/SERVER=$value" "/D=C:\\BellVoice\\client" || rc=$?
  after="$(find "$client_dir" -type f -exec md5sum {} + 2>/dev/null | sort; run_value)"
  if [ "$rc" != 2 ]; then
    echo "the client installer with /SERVER=$value: exit code $rc, not 2"; return 1
  fi
  [ "$before" = "$after" ] || { echo "the client installer with /SERVER=$value changed the installation"; return 1; }
}
echo "== installing bellvoice-server-$version-win64.exe"
"$wine" "$win/bellvoice-server-$version-win64.exe" /S "/D=C:\\BellVoice\\server" || failed=1
echo "== installing bellvoice-client-$version-win64.exe for a room: /SERVER="
for bad in 192.168.1.300 10.0.0.1:0 10.0.0.1:65536 desk_pc 010.0.0.1 10.0.0.1:; do
  bad_server_refused "$bad" || failed=1
done
[ ! -e "$client_dir" ] || { echo "a refused install made $client_dir"; failed=1; }
room_port="$(free_port)"
"$wine" "$client_installer" /S "/SERVER=127.0.0.1:$room_port" "/D=C:\\BellVoice\\client" || failed=1
want="$(printf '[Server]\r\nIP=127.0.0.1\r\nPort=%s\r\n' "$room_port")"
if [ "$(cat "$client_dir/Setup.ini" 2>/dev/null)" != "$want" ]; then
  echo "Setup.ini after /SERVER=127.0.0.1:$room_port:"; cat -A "$client_dir/Setup.ini"; failed=1
fi
[ "$(run_value)" = '"C:\BellVoice\client\BellVoiceClient.exe"' ] \
  || { echo "no log-on entry for the client: '$(run_value)'"; failed=1; }
# Over the installation, a bad value changes nothing either.
bad_server_refused 300.0.0.1:9000 || failed=1
installed=("$server_dir/BellVoiceServer.exe" "$server_dir/Uninstall.exe" "$server_dir/platforms/qwindows.dll"
           "$server_dir/libcivetweb.dll" "$server_dir/licenses/civetweb-LICENSE.md"
           "$client_dir/BellVoiceClient.exe" "$client_dir/Uninstall.exe" "$client_dir/platforms/qwindows.dll"
           "$server_dir/translations/qtbase_zh_CN.qm" "$client_dir/translations/qtbase_zh_CN.qm")
for f in "${installed[@]}"; do
  [ -f "$f" ] || { echo "not installed: $f"; failed=1; }
done
# A DLL missing from a program's folder stops the program before its first
# line, with a box nobody reads on a desk started at log-on: each import of
# every installed program and DLL is either installed beside it or one of
# Windows' own (Wine's system32 stands for them; the API sets, api-ms-*
# and ext-ms-*, are names the system's loader resolves, not files).
unresolved() {
  local dir="$1" f d
  find "$dir" -iname '*.exe' -o -iname '*.dll' | while read -r f; do
    x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p'
  done | sort -uf | grep -viE '^(api|ext)-ms-' | while read -r d; do
    [ -n "$(find "$dir" "$drive/windows/system32" -maxdepth 1 -iname "$d" -print -quit)" ] || echo "$d"
  done
}
for d in "$server_dir" "$client_dir"; do
  missing="$(unresolved "$d")"
  [ -z "$missing" ] || { echo "$d loads DLLs that are not installed:" $missing; failed=1; }
done
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
for f in "BellVoice—服务端/BellVoice—服务端.lnk" "BellVoice/BellVoice.lnk"; do
  [ -f "$menu/$f" ] || { echo "no Start-menu entry: $f"; failed=1; }
done
# Without a display the programs need the offscreen platform, which the
# installers leave out; the rest is what a cafe's machine gets.
for d in "$server_dir" "$client_dir"; do
  cp "$win/bin/platforms/qoffscreen.dll" "$d/platforms/"
done
system_suites "the installed desk with this system's clients" "$server_dir" BellVoiceServer '^tst_system$'
system_suites "the installed client at this system's desk" "$client_dir" BellVoiceClient '^tst_system$'

# The installed desk with the phone page switched on as the settings page
# does it (two settings and the PIN file, written by the Windows build's own
# code through bv_phone_setup) serves the PIN page on its port to a phone
# (curl here), and nothing else without a session.
phone_check() {
  local home="$scratch/phone-home" port code log="$scratch/phone-desk.log" pid ok=
  echo "== the installed desk's phone page"
  mkdir -p "$home"
  printf '[System]\r\nPort=%s\r\n' "$(free_port)" >"$home/SetUp.ini"
  port="$(free_port)"
  WINEPATH="Z:$win/bin" "$wine" "$win/tests/bv_phone_setup.exe" "Z:$home" "$port" 246800 \
    || { echo "bv_phone_setup failed"; return 1; }
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="Z:/usr/share/fonts/truetype/wqy" \
    SDL_AUDIODRIVER=dummy BV_MESSAGEBOX_ECHO="Z:$scratch/phone-boxes.txt" WINEQT_FORCE_STDERR_LOGGING=1 \
    "$wine" "$server_dir/BellVoiceServer.exe" --home "Z:$home" >"$log" 2>&1 &
  pid=$!
  # Until the page answers (the desk under Wine takes some seconds to
  # start), as long as the desk runs, two minutes at most.
  for _ in $(seq 120); do
    kill -0 "$pid" 2>/dev/null || break
    code="$(curl -s --noproxy '*' -o "$scratch/phone-page.html" -w '%{http_code}' --max-time 5 "http://127.0.0.1:$port/" || true)"
    [ "$code" = 200 ] && { ok=1; break; }
    sleep 1
  done
  if [ -z "$ok" ]; then
    echo "GET / on the phone page's port $port: no page (last status ${code:-none})"
  elif ! grep -q 'name="pin"' "$scratch/phone-page.html"; then
    echo "GET / on the phone page's port is not the PIN page:"; head -c 600 "$scratch/phone-page.html"; echo; ok=
  else
    code="$(curl -s --noproxy '*' -o /dev/null -w '%{http_code}' --max-time 10 "http://127.0.0.1:$port/api/state" || true)"
    [ "$code" = 401 ] || { echo "GET /api/state without a session: status $code, not 401"; ok=; }
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$ok" ] && return 0
  echo "the desk printed:"; cat "$log"
  cat "$scratch/phone-boxes.txt" 2>/dev/null || true
  return 1
}
phone_check || failed=1
# The client as the log-on starts it (the Run value's program, no options)
# reaches a Linux desk listening on the port its installer was given: the
# desk's on-line list gets the machine.
# Machines in a desk's on-line list, 0 while it has none (or no database).
online_count() {
  python3 - "$1" <<'PY'
import sqlite3, sys
try:
    db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=5)
    print(db.execute("select count(*) from OnLine").fetchone()[0])
except sqlite3.Error:
    print(0)
PY
}
room_check() {
  local home="$scratch/room-desk" log="$scratch/room.log" desk client program ok= n
  echo "== the installed client at log-on, at a Linux desk on port $room_port"
  mkdir -p "$home" "$scratch/room-run"
  chmod 700 "$scratch/room-run"
  printf '[System]\r\nPort=%s\r\n' "$room_port" >"$home/SetUp.ini"
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$scratch/room-run" \
    BV_MESSAGEBOX_ECHO="$scratch/room-desk-boxes.txt" "$linux/bin/BellVoiceServer" --home "$home" >"$log" 2>&1 &
  desk=$!
  # The client's start is its one try: the desk listens first.
  for n in $(seq 240); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 2).close()' \
      "$room_port" 2>/dev/null && break
    sleep 0.5
  done
  program="$(run_value | tr -d '"')"
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="Z:/usr/share/fonts/truetype/wqy" \
    BV_MESSAGEBOX_ECHO="Z:$scratch/room-client-boxes.txt" WINEQT_FORCE_STDERR_LOGGING=1 \
    "$wine" "$program" >>"$log" 2>&1 &
  client=$!
  for n in $(seq 240); do
    kill -0 "$client" 2>/dev/null || break
    if [ "$(online_count "$home/Data/BellVoice.db")" -ge 1 ]; then
      ok=1; break
    fi
    sleep 0.5
  done
  "$wine" taskkill /F /IM BellVoiceClient.exe >/dev/null 2>&1 || true
  kill "$client" "$desk" 2>/dev/null || true
  wait "$client" "$desk" 2>/dev/null || true
  [ -n "$ok" ] && return 0
  echo "the installed client did not log on at the desk; they printed:"; cat "$log"
  cat "$scratch/room-client-boxes.txt" "$scratch/room-desk-boxes.txt" 2>/dev/null || true
  return 1
}
room_check || failed=1

for d in "$server_dir" "$client_dir"; do
  rm -f "$d/platforms/qoffscreen.dll"
  "$wine" "$d/Uninstall.exe" /S || failed=1
done
# The uninstaller works from a copy of itself that ends after the caller:
# wait until the files are gone (a minute at most), then look.
left() {
  local d
  for d in "$server_dir" "$client_dir" "$menu/BellVoice—服务端" "$menu/BellVoice"; do
    find "$d" -type f 2>/dev/null
  done
}
for _ in $(seq 600); do
  [ -z "$(left)" ] && break
  sleep 0.1
done
if [ -n "$(left)" ]; then
  echo "left behind by the uninstallers:"; left; failed=1
fi
[ -z "$(run_value)" ] || { echo "the uninstaller left the client's log-on entry: $(run_value)"; failed=1; }

echo "tools/windows/test.sh: $([ $failed = 0 ] && echo passed || echo FAILED) ($(( $(date +%s) - start )) s)"
exit $failed
