#!/usr/bin/env bash
# Starts BellVoiceServer on a virtual X display with a tray host, fills its
# database with a small catalogue, timed announcements and a playlist, lets
# three machines log on, call and order over raw sockets, opens every page from the toolbar and saves screenshots to
# docs/screenshots/ (server_<page>.png, server_about.png, the shift report
# server_handover.png, the goods window server_goods.png, the sale history server_salehistory.png and its
# export's save dialog server_savedialog.png, window only;
# server_desktop.png, the whole screen with the tray and the pop-ups).
#
# Needs: Xvfb, trayer, xwininfo (x11-utils), python3, fonts-wqy-microhei.
# Usage: tools/screenshot_server.sh [path/to/BellVoiceServer]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$top/build/bin/BellVoiceServer}"
out="$top/docs/screenshots"
[ -x "$bin" ] || { echo "no server program at $bin (build first)"; exit 1; }
for tool in Xvfb trayer xwininfo xprop python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done
mkdir -p "$out"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
disp=90
while [ -e "/tmp/.X11-unix/X$disp" ] || [ -e "/tmp/.X$disp-lock" ]; do disp=$((disp + 1)); done
export DISPLAY=":$disp"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# The tray host along the bottom edge, like a task bar. There is no window
# manager to work out the work area, so it is announced by hand: pop-ups
# then sit above the bar as they would on a desktop.
trayer --edge bottom --align right --widthtype percent --width 100 --height 28 --SetDockType true \
  --SetPartialStrut true --transparent true --alpha 0 --tint 0x2b3a4a --expand true >/dev/null 2>&1 &
pids+=($!)
xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_WORKAREA
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1024, 740"
sleep 1

# A home of its own, with a few settings so the pages are not empty.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[System]\nPort=%s\n' "$port" > "$work/SetUp.ini"

export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"

# First start creates the database; it is then filled with a small
# catalogue, timed announcements, a playlist and the cafe's texts.
"$bin" --home "$work" >"$work/first.log" 2>&1 &
first=$!
for _ in $(seq 100); do [ -s "$work/Data/BellVoice.db" ] && xwininfo -root -tree | grep -q BellVoice && break; sleep 0.1; done
kill "$first"; wait "$first" 2>/dev/null || true
python3 - "$work" <<'EOF'
import datetime, sqlite3, sys
home = sys.argv[1]
db = sqlite3.connect(f"{home}/Data/BellVoice.db")
goods = [("G0000000001", "饮料", "冰红茶", 30000, "瓶"), ("G0000000002", "快餐", "红烧牛肉面", 60000, "桶"),
         ("G0000000003", "香烟", "中南海", 100000, "包"), ("G0000000004", "副食", "火腿肠", 15000, "个")]
db.executemany("insert into Goods (GID, GTYPE, GNAME, GPRICE, GUNIT, GHIDE) values (?,?,?,?,?,0)", goods)
# One goods sold out, one counted and running low.
db.execute("update Goods set GSOLDOUT=1 where GID='G0000000003'")
db.execute("update Goods set GSTOCK=3, GLOWSTOCK=5 where GID='G0000000004'")
sound = "/srv/bellvoice/Sound"
timing = [("T0000000001", "开门迎宾", "09", "00", f"{sound}/开门迎宾.wav"),
          ("T0000000002", "午餐提醒", "12", "00", f"{sound}/午餐提醒.wav"),
          ("T0000000003", "通宵开始", "22", "30", f"{sound}/通宵开始.wav")]
db.executemany("insert into Timing values (?,?,?,?,?)", timing)
music = [("M0000000001", "晴天", "周杰伦", "叶惠美", "/music/qingtian.mp3"),
         ("M0000000002", "后来", "刘若英", "我等你", "/music/houlai.mp3"),
         ("M0000000003", "平凡之路", "朴树", "猎户星座", "/music/pingfan.mp3")]
db.executemany("insert into Music values (?,?,?,?,?)", music)
until = (datetime.datetime.now() + datetime.timedelta(hours=2)).strftime("%Y-%m-%d %H:%M:%S")
db.execute("insert into RejectCall values (?,?,?)", ("127.0.0.14", "d301", until))
# The morning's confirmed orders, for the lower list and the shift report.
today = datetime.date.today().strftime("%Y-%m-%d")
# Each keeps the price it arrived at and who confirmed it.
sales = [("S0000000001", "G0000000001", 2, "127.0.0.21", "a008", f"{today} 08:12:40", 1, "", 30000, "服务台"),
         ("S0000000002", "G0000000002", 1, "127.0.0.22", "b012", f"{today} 08:30:05", 1, "多放醋", 60000, "小王"),
         ("S0000000003", "G0000000003", 1, "127.0.0.23", "c031", f"{today} 08:47:51", 1, "", 100000, "小王"),
         ("S0000000004", "G0000000001", 3, "127.0.0.24", "a016", f"{today} 09:05:22", 1, "要冰的", 30000, "服务台"),
         ("S0000000005", "G0000000004", 2, "127.0.0.22", "b012", f"{today} 09:20:13", 1, "", 15000, "小李")]
db.executemany("insert into Sale (SID, SGID, SCOUNT, SIP, SHOST, SDATE, SCONFIRM, SRemark, SPRICE, SBY)"
               " values (?,?,?,?,?,?,?,?,?,?)", sales)
# The morning's calls, taken: who took them, when, and the reply.
calls = [("C0000000001", "a008", "127.0.0.21", "呼叫网管", f"{today} 08:05:10", "小王", f"{today} 08:05:40", "马上到"),
         ("C0000000002", "b012", "127.0.0.22", "呼叫服务员", f"{today} 08:28:02", "服务台", f"{today} 08:28:15", "")]
db.executemany("insert into Call (CID, CHOST, CIP, CTYPE, CDATE, CTAKEN, CBY, CTAKENDATE, CREPLY)"
               " values (?,?,?,?,?,1,?,?,?)", calls)
db.executemany("insert or replace into CodeNum values (?,?)", [("G", 4), ("T", 3), ("M", 3), ("S", 5), ("C", 2)])
db.executemany("insert or replace into SysSet values (?,?)",
               [("网吧名称", "星空网吧"), ("最新公告", "本店通宵优惠：22:00-次日8:00 仅需10元"),
                ("是否启用商品销售", "1")])
db.commit()
EOF

# As on a Chinese desk: its locale (the file dialog's dates), and its home
# as the folder the file dialogs open in.
(cd "$work" && LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 exec "$bin" --home "$work") >"$work/server.log" 2>&1 &
pids+=($!)

python3 - "$out" "$port" <<'EOF'
import ctypes, ctypes.util, socket, struct, subprocess, sys, time, zlib

out, port = sys.argv[1], int(sys.argv[2])
import os
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")
x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None

dpy = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(dpy)
# A quiet desktop colour instead of black.
x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetWindowBackground(dpy, root, 0x3A6E8F)
x11.XClearWindow(dpy, root)
x11.XFlush(dpy)

def window_geometry(name):
    """Top-left and size of the top-level window whose name contains `name`."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, env=UTF8).stdout
    for line in tree.splitlines():
        if name in line and "+" in line:
            wid = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, env=UTF8).stdout
            vals = {}
            for l in info.splitlines():
                l = l.strip()
                for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
                    if l.startswith(key + ":"):
                        vals[key] = l.split(":", 1)[1].strip()
            if vals.get("Map State") == "IsViewable":
                return (int(vals["Absolute upper-left X"]), int(vals["Absolute upper-left Y"]),
                        int(vals["Width"]), int(vals["Height"]))
    return None

def click(x, y):
    xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
    x11.XFlush(dpy)
    time.sleep(0.15)
    xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
    xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
    x11.XFlush(dpy)

def move_away():
    xtst.XTestFakeMotionEvent(dpy, -1, 1020, 300, 0)
    x11.XFlush(dpy)

def png(path, rect):
    x, y, w, h = rect
    img = x11.XGetImage(dpy, root, x, y, w, h, 0xFFFFFFFF, 2).contents
    bpl = img.bytes_per_line
    raw = ctypes.string_at(img.data, bpl * h)
    rows = []
    for r in range(h):
        line = raw[r * bpl: r * bpl + w * 4]
        rgb = bytearray(w * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(b"\x00" + bytes(rgb))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)
    print("saved", path)

# Wait for the main window.
geo = None
for _ in range(150):
    geo = window_geometry("BellVoice")
    if geo and geo[2] > 600:
        break
    time.sleep(0.1)
if not geo:
    sys.exit("the main window did not appear")
wx, wy, ww, wh = geo
time.sleep(1.0)

# Three machines log on (the on-line list and "上线通知" pop-ups).
def datagram(kind, payload):
    return b"^" + kind + b" \x7f" + payload.encode("gbk") + b"\r\n"

clients = []
for i, name in enumerate(("a023", "b105", "c212")):
    # Machines are told apart by address: each gets a loopback address of its own.
    s = socket.create_connection(("127.0.0.1", port), source_address=(f"127.0.0.{11 + i}", 0))
    s.recv(4096)
    s.sendall(datagram(b"BellLogon", f"@{name}#"))
    clients.append(s)
    time.sleep(0.3)
time.sleep(2.0)  # the pop-ups fade in over 1.7 s
move_away()
png(f"{out}/server_desktop.png", (0, 0, 1024, 768))

# Calls and orders for the call and sale pages.
clients[0].sendall(datagram(b"BellCall", "@CWG#"))
clients[1].sendall(datagram(b"BellCall", "@CTXT#请帮忙换一副耳机"))
clients[2].sendall(datagram(b"BellCall", "@CFWY#"))
clients[1].sendall(datagram(b"BellSale", "@G0000000001#2$少冰"))
clients[2].sendall(datagram(b"BellSale", "@G0000000002#1$加个蛋"))
time.sleep(8.0)  # every pop-up has faded out again

# Toolbar: eight 70 x 55 buttons with dividers between them.
pages = ["main", "call", "sale", "timing", "music", "setting"]
ys = wy + 6 + 27
for i, page in enumerate(pages):
    click(wx + 4 + i * 78 + 35, ys)
    time.sleep(0.6)
    if page == "main":
        # The pointer rests on "发送": its hint shows in the status bar.
        xtst.XTestFakeMotionEvent(dpy, -1, wx + 733, wy + 206, 0)
        x11.XFlush(dpy)
    else:
        move_away()
    time.sleep(0.3)
    png(f"{out}/server_{page}.png", (wx, wy, ww, wh))

def press_escape():
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    esc = x11.XKeysymToKeycode(dpy, 0xFF1B)
    xtst.XTestFakeKeyEvent(dpy, esc, 1, 0)
    xtst.XTestFakeKeyEvent(dpy, esc, 0, 0)
    x11.XFlush(dpy)

def wait_window(name):
    """The geometry of a window once it shows, or None after 5 s."""
    for _ in range(50):
        rect = window_geometry(name)
        if rect:
            return rect
        time.sleep(0.1)
    return None

def snap_dialog(name, path):
    """Saves the window titled `name` once it shows, then closes it."""
    rect = wait_window(name)
    if not rect:
        print(f"{name} did not open")
        return
    time.sleep(0.5)
    png(path, rect)
    press_escape()

# The about box (toolbar button 7), closed again with Escape.
click(wx + 4 + 6 * 78 + 35, ys)
move_away()
snap_dialog("关于本程序", f"{out}/server_about.png")

# The shift report: the sale page's "交班" (fourth button of its caption bar).
click(wx + 4 + 2 * 78 + 35, ys)
time.sleep(0.6)
click(wx + 515, wy + 76)
move_away()
snap_dialog("交班报表", f"{out}/server_handover.png")

# The goods window ("商品管理"): a sold-out goods and a stock running low.
click(wx + 650, wy + 76)
goods = wait_window("商品资料")
if goods:
    click(goods[0] + 100, goods[1] + 177)  # the sold-out row, 中南海
    move_away()
snap_dialog("商品资料", f"{out}/server_goods.png")

# The sale history ("销售查询", the caption bar's last button) as it opens,
# and its "导出Excel" with Qt's own save dialog, in Chinese.
click(wx + 748, wy + 76)
move_away()
hist = wait_window("销售记录管理")
if hist:
    time.sleep(0.5)
    png(f"{out}/server_salehistory.png", hist)
    hx, hy, hw, hh = hist
    click(hx + 95, hy + 30)
    move_away()
    snap_dialog("另存为", f"{out}/server_savedialog.png")
    press_escape()
else:
    print("the sale history did not open")
for s in clients:
    s.close()
EOF
