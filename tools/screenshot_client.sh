#!/usr/bin/env bash
# Pictures of BellVoiceClient for the documentation: docs/screenshots/client.png
# (main window) and docs/screenshots/client_sale.png (order window).
# Starts Xvfb (or falls back to the offscreen platform), a small scripted cafe
# server on 127.0.0.1 with a few goods and a photo, and the client's windows.
#   tools/screenshot_client.sh [build-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
snap="$build/tools/bv_client_snapshot"
[ -x "$snap" ] || cmake --build "$build" --target bv_client_snapshot
out="$top/docs/screenshots"
mkdir -p "$out"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

cat > "$work/cafe.py" <<'PY'
# Scripted cafe server: greeting, welcome datagrams, catalogue answers.
import socket, struct, sys, threading

ESC, FS, RS = 0x7F, 0x12, 0x14

def dgram(kind, text):
    out = bytearray()
    for b in text.encode('gbk'):
        out += {ESC: b'\x7f\x7f', 13: b'\x7fC', 10: b'\x7fL', 0: b'\x7fN'}.get(b, bytes([b]))
    return b'^' + kind.encode() + b' \x7f' + bytes(out) + b'\r\n'

def field(v):
    out = bytearray()
    for b in v:
        out += {ESC: b'\x7f\x7f', FS: b'\x7fF', RS: b'\x7fR', 13: b'\x7fC', 10: b'\x7fL', 0: b'\x7fN'}.get(b, bytes([b]))
    return bytes(out)

def block(rows):
    out = bytearray(b'\x7f\x12\x14')
    for r in rows:
        for f in r:
            out += field(f) + b'\x12'
        out += b'\x14'
    return bytes(out + b'\x14')

def unfield(v):
    out, i = bytearray(), 0
    while i < len(v):
        if v[i] == ESC and i + 1 < len(v):
            out.append({ord('F'): FS, ord('R'): RS, ord('C'): 13, ord('L'): 10, ord('N'): 0}.get(v[i + 1], v[i + 1]))
            i += 2
        else:
            out.append(v[i]); i += 1
    return bytes(out)

def bottle_bmp(w=110, h=120):
    rows = []
    for y in range(h):          # top to bottom, written bottom-up below
        row = bytearray()
        for x in range(w):
            r, g, b = 235, 242, 250
            cx = w / 2
            body = abs(x - cx) < 22 and 40 < y < 112
            neck = abs(x - cx) < 9 and 14 < y <= 40
            cap = abs(x - cx) < 10 and 8 < y <= 14
            if cap: r, g, b = 200, 30, 30
            elif neck or body:
                shade = int(40 * (x - cx + 22) / 44)
                r, g, b = 120 - shade, 40, 20
                if body and 62 < y < 84: r, g, b = 210, 30, 35
                if body and 70 < y < 76 and abs(x - cx) < 15: r, g, b = 250, 250, 250
            row += bytes((b, g, r))
        row += b'\0' * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    pixels = b''.join(reversed(rows))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 54)
    return head + info + pixels

PHOTO = bottle_bmp()
GOODS = {
    '饮料': [('G0000000001', '可口可乐', '3', '瓶'), ('G0000000002', '冰红茶', '3', '瓶'),
             ('G0000000003', '红牛', '6', '罐'), ('G0000000004', '矿泉水', '2', '瓶'),
             ('G0000000005', '绿茶', '3', '瓶'), ('G0000000006', '咖啡', '5.5', '杯')],
    '香烟': [('G0000000011', '红塔山', '10', '包')],
}

def answer(stmt):
    if 'GPHOTO' in stmt:
        return b'200 ' + block([[PHOTO if 'G0000000001' in stmt else b'']])
    for cat, rows in GOODS.items():
        if '"%s"' % cat in stmt:
            return b'200 ' + block([[gid.encode(), cat.encode('gbk'), n.encode('gbk'), p.encode(), u.encode('gbk')]
                                    for gid, n, p, u in rows])
    return b'200 ' + block([])

def serve(conn):
    conn.sendall(b'Welcome to MidWare server\r\n')
    buf = b''
    while True:
        data = conn.recv(65536)
        if not data:
            return
        buf += data
        while b'\n' in buf:
            line, buf = buf.split(b'\n', 1)
            line = line.rstrip(b'\r')
            if line.startswith(b'^BellLogon'):
                conn.sendall(dgram('SendNetBar', '星光网吧') +
                             dgram('SendNotify', '今晚22:00后通宵八折，饮料第二瓶半价！') +
                             dgram('SendAllowSale', '1'))
            elif line.startswith(b'ADOSQL '):
                blk = line[7:]
                stmt = unfield(blk[3:].split(b'\x12')[0]).decode('gbk')
                conn.sendall(answer(stmt) + b'\r\n')
            elif not line.startswith(b'^'):
                conn.sendall(b'401 ' + block([[line.split(b' ')[0], b'Unknown request']]) + b'\r\n')

srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(5)
print(srv.getsockname()[1], flush=True)
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
PY

python3 "$work/cafe.py" > "$work/port" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(head -1 "$work/port")"
mkdir -p "$work/home"
printf '[Server]\r\nIP=127.0.0.1\r\nPort=%s\r\n' "$port" > "$work/home/Setup.ini"

if command -v Xvfb >/dev/null; then
  disp=":$((90 + RANDOM % 400))"
  Xvfb "$disp" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  export DISPLAY="$disp" QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
"$snap" --home "$work/home" --out "$out"
echo "wrote $out/client.png and $out/client_sale.png"
