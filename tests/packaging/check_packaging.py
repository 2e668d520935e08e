#!/usr/bin/env python3
"""The install rules and the two Debian packages, checked as a packager would.

Installs the build into a temporary DESTDIR and compares the tree with the
exact list of files that belong there (so a test program, a benchmark or a
static library that gains an install rule fails here), validates the desktop
entries and the AppStream files with the distribution's validators, makes the
packages with cpack into a temporary folder, reads their names, control
fields and contents, and runs lintian on both.

Exit 77 (skipped) only when a validator is not installed.
"""

import argparse
import filecmp
import gzip
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SKIP = 77
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The client's log-on entry: the one file under /etc, a conffile.
AUTOSTART = "etc/xdg/autostart/net.bellvoice.Client.desktop"

# component -> what it installs
PROGRAMS = {
    "server": {"package": "bellvoice-server", "program": "BellVoiceServer",
               "id": "net.bellvoice.Server"},
    "client": {"package": "bellvoice-client", "program": "BellVoiceClient",
               "id": "net.bellvoice.Client"},
}

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def run(cmd, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, env=env)
    return p.returncode, p.stdout


def expected_files(source, comp):
    """Paths (relative to the root, without a leading /) one component installs."""
    p = PROGRAMS[comp]
    ident, prog, pkg = p["id"], p["program"], p["package"]
    files = {
        f"usr/bin/{prog}",
        f"usr/share/applications/{ident}.desktop",
        f"usr/share/metainfo/{ident}.metainfo.xml",
        f"usr/share/icons/hicolor/scalable/apps/{ident}.svg",
        f"usr/share/man/man1/{prog}.1.gz",
        f"usr/share/doc/{pkg}/copyright",
        f"usr/share/doc/{pkg}/changelog.gz",
    }
    files |= {f"usr/share/icons/hicolor/{s}x{s}/apps/{ident}.png" for s in ICON_SIZES}
    if comp == "server":
        clips = os.path.join(source, "server/voice/clips")
        files |= {f"usr/share/bellvoice/voice/{n}" for n in os.listdir(clips)
                  if n.lower().endswith(".wav")}
    else:
        files.add("usr/share/doc/bellvoice-client/examples/Setup.ini")
        files.add(AUTOSTART)
    return files


def tree_files(root):
    out = set()
    for d, _, names in os.walk(root):
        for n in names:
            out.add(os.path.relpath(os.path.join(d, n), root))
    return out


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_gzip_reproducible(path):
    # gzip -n: no file name (flag bit 3) and a zero time stamp.
    with open(path, "rb") as f:
        head = f.read(10)
    if head[:2] != b"\x1f\x8b":
        fail(f"{path} is not gzip")
        return
    flags, mtime = head[3], struct.unpack("<I", head[4:8])[0]
    if flags & 0x08 or mtime != 0:
        fail(f"{path} carries a name or a time stamp (use gzip -n)")
    if head[8] != 2:
        fail(f"{path} is not compressed with -9")
    gzip.open(path).read()


def check_install(args, tmp):
    root = os.path.join(tmp, "root")
    env = dict(os.environ, DESTDIR=root)
    rc, out = run([args.cmake, "--install", args.build, "--prefix", "/usr"], env)
    if rc != 0:
        fail("cmake --install failed:\n" + out)
        return
    got = tree_files(root)
    want = set()
    for comp in PROGRAMS:
        want |= expected_files(args.source, comp)
    for extra in sorted(got - want):
        what = ("static library" if extra.endswith(".a") else
                "test or benchmark" if "/tst_" in extra or "bench" in extra else "file")
        fail(f"installed {what} that does not belong: /{extra}")
    for missing in sorted(want - got):
        fail(f"not installed: /{missing}")
    for f in sorted(got):
        if f.startswith("etc/") and f != AUTOSTART:
            fail(f"installed under /etc besides the autostart entry: /{f}")

    for comp, p in PROGRAMS.items():
        prog = os.path.join(root, "usr/bin", p["program"])
        if os.path.exists(prog) and not os.access(prog, os.X_OK):
            fail(f"{prog} is not executable")
        for s in ICON_SIZES:
            png = os.path.join(root, f"usr/share/icons/hicolor/{s}x{s}/apps/{p['id']}.png")
            if os.path.exists(png) and png_size(png) != (s, s):
                fail(f"{png} is not a {s}x{s} PNG (got {png_size(png)})")
        for gz in (f"usr/share/man/man1/{p['program']}.1.gz",
                   f"usr/share/doc/{p['package']}/changelog.gz"):
            if os.path.exists(os.path.join(root, gz)):
                check_gzip_reproducible(os.path.join(root, gz))
    clips = os.path.join(args.source, "server/voice/clips")
    for n in sorted(os.listdir(clips)):
        dest = os.path.join(root, "usr/share/bellvoice/voice", n)
        if n.endswith(".wav") and os.path.exists(dest) and \
                not filecmp.cmp(os.path.join(clips, n), dest, shallow=False):
            fail(f"installed clip {n} differs from the source")

    check_desktop_entries(root)
    check_metainfo(root)


def desktop_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                keys[k] = v
    return keys


def check_desktop_entries(root):
    for p in PROGRAMS.values():
        path = os.path.join(root, "usr/share/applications", p["id"] + ".desktop")
        if not os.path.exists(path):
            continue
        rc, out = run(["desktop-file-validate", path])
        if rc != 0 or out.strip():
            fail(f"desktop-file-validate {path}:\n{out}")
        keys = desktop_keys(path)
        for key in ("Name", "Name[zh_CN]", "Comment", "Comment[zh_CN]", "Categories"):
            if not keys.get(key):
                fail(f"{path}: no {key}")
        if keys.get("Exec", "").split(" ")[0] != p["program"]:
            fail(f"{path}: Exec is {keys.get('Exec')!r}, not the installed {p['program']}")
        if keys.get("Icon") != p["id"]:
            fail(f"{path}: Icon is {keys.get('Icon')!r}, not {p['id']}")
        print(f"desktop-file-validate {os.path.basename(path)}: clean")
    check_autostart(root)


def check_autostart(root):
    """The client starts at every log-on: a valid entry that runs the
    installed program, shown in no menu (the menu has its own)."""
    path = os.path.join(root, AUTOSTART)
    if not os.path.exists(path):
        return
    rc, out = run(["desktop-file-validate", path])
    if rc != 0 or out.strip():
        fail(f"desktop-file-validate {path}:\n{out}")
    keys = desktop_keys(path)
    if keys.get("Type") != "Application" or keys.get("Exec") != "BellVoiceClient":
        fail(f"{path}: does not start the installed BellVoiceClient: {keys}")
    if keys.get("NoDisplay") != "true" or keys.get("Hidden", "false") != "false":
        fail(f"{path}: must be hidden from menus and not disabled: {keys}")
    if not os.access(os.path.join(root, "usr/bin", keys.get("Exec", "")), os.X_OK):
        fail(f"{path}: Exec names no installed program")
    print(f"desktop-file-validate /{AUTOSTART}: clean")


def check_metainfo(root):
    for p in PROGRAMS.values():
        path = os.path.join(root, "usr/share/metainfo", p["id"] + ".metainfo.xml")
        if not os.path.exists(path):
            continue
        rc, out = run(["appstreamcli", "validate", "--no-net", path])
        print(f"appstreamcli validate {os.path.basename(path)}:\n{out.strip()}")
        bad = [l for l in out.splitlines() if l.strip().startswith(("E:", "W:"))]
        if rc != 0 or bad:
            fail(f"appstreamcli validate {path} reports errors or warnings:\n{out}")
        comp = ET.parse(path).getroot()
        if comp.findtext("id") != p["id"]:
            fail(f"{path}: id is {comp.findtext('id')!r}, not {p['id']}")
        launch = comp.find("launchable")
        if launch is None or launch.text != p["id"] + ".desktop":
            fail(f"{path}: launchable does not name {p['id']}.desktop")
        xml_lang = "{http://www.w3.org/XML/1998/namespace}lang"
        if not any(n.get(xml_lang) == "zh-CN" for n in comp.findall("name")):
            fail(f"{path}: no Chinese name")


def control_field(deb, field):
    rc, out = run(["dpkg-deb", "-f", deb, field])
    return out.strip() if rc == 0 else ""


def check_packages(args, tmp):
    out_dir = os.path.join(tmp, "packages")
    rc, out = run([args.cpack, "--config", os.path.join(args.build, "CPackConfig.cmake"),
                   "-G", "DEB", "-B", out_dir])
    if rc != 0:
        fail("cpack failed:\n" + out)
        return
    arch = run(["dpkg", "--print-architecture"])[1].strip()
    debs = sorted(n for n in os.listdir(out_dir) if n.endswith(".deb"))
    want = sorted(f"{p['package']}_{args.version}_{arch}.deb" for p in PROGRAMS.values())
    if debs != want:
        fail(f"cpack made {debs}, expected {want}")
        return

    for comp, p in PROGRAMS.items():
        deb = os.path.join(out_dir, f"{p['package']}_{args.version}_{arch}.deb")
        for field, value in (("Package", p["package"]), ("Version", args.version),
                             ("Architecture", arch), ("Priority", "optional")):
            if control_field(deb, field) != value:
                fail(f"{deb}: {field} is {control_field(deb, field)!r}, not {value!r}")
        for field in ("Section", "Maintainer"):
            if not control_field(deb, field):
                fail(f"{deb}: no {field}")
        depends = control_field(deb, "Depends")
        if "libqt6" not in depends:
            fail(f"{deb}: Depends not computed from the binary: {depends!r}")
        if "qt6-qpa-plugins" not in depends:
            fail(f"{deb}: Depends lacks the platform plugins: {depends!r}")
        if "qt6-translations-l10n" not in depends:
            fail(f"{deb}: Depends lacks Qt's translations: {depends!r}")
        description = control_field(deb, "Description").splitlines()
        if len(description) < 3:
            fail(f"{deb}: no extended description")
        print(f"{os.path.basename(deb)}: Depends: {depends}")

        rc, listing = run(["dpkg-deb", "-c", deb])
        paths = set()
        for line in listing.splitlines():
            path = line.split(None, 5)[-1].split(" -> ")[0]
            if not path.endswith("/"):
                paths.add(path[2:] if path.startswith("./") else path)
        own = expected_files(args.source, comp)
        rc, conffiles = run(["dpkg-deb", "-I", deb, "conffiles"])
        want_conf = ["/" + f for f in sorted(own) if f.startswith("etc/")]
        got_conf = conffiles.split() if rc == 0 else []
        if got_conf != want_conf:
            fail(f"{deb}: conffiles are {got_conf}, expected {want_conf}")
        if paths != own:
            for extra in sorted(paths - own):
                fail(f"{deb} carries /{extra}, which is not its own")
            for missing in sorted(own - paths):
                fail(f"{deb} lacks /{missing}")

    rc, out = run(["lintian", "--tag-display-limit", "0", "--display-info"]
                  + [os.path.join(out_dir, d) for d in debs])
    print("lintian:\n" + (out.strip() or "(nothing)"))
    errors = [l for l in out.splitlines() if l.startswith("E:")]
    if errors:
        fail("lintian reports errors:\n" + "\n".join(errors))

    check_unpacked_programs(out_dir, debs, tmp)


START_LIMIT_S = 120  # a program's start on a busy two-core machine


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def start_unpacked(root, program, tmp):
    """The program from the unpacked /usr/bin, as its user starts it: no
    options, HOME in the test's folder, no XDG folders of the caller's."""
    user = os.path.join(tmp, "user")
    run_dir = os.path.join(tmp, "run-" + program)
    os.makedirs(run_dir, mode=0o700, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=user, XDG_RUNTIME_DIR=run_dir, QT_QPA_PLATFORM="offscreen",
               SDL_AUDIODRIVER="dummy", BV_MESSAGEBOX_ECHO=os.path.join(tmp, program + ".boxes"))
    env.pop("BV_MESSAGEBOX_ANSWER", None)
    return subprocess.Popen([os.path.join(root, "usr/bin", program)], env=env, cwd=tmp,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    out = proc.communicate()[0]
    return out.decode("utf-8", "replace")


def check_unpacked_programs(out_dir, debs, tmp):
    """Both packages unpacked into one root: each program starts from its
    /usr/bin and keeps its files in the per-user folder."""
    root = os.path.join(tmp, "root")
    for deb in debs:
        rc, out = run(["dpkg-deb", "-x", os.path.join(out_dir, deb), root])
        if rc != 0:
            fail(f"dpkg-deb -x {deb}: {out}")
            return
    data = os.path.join(tmp, "user/.local/share/BellVoice")
    bin_before = sorted(os.listdir(os.path.join(root, "usr/bin")))

    # The desk: its port comes from the per-user SetUp.ini, so a greeting on
    # that port shows which home it took.
    port = free_port()
    write(os.path.join(data, "Server/SetUp.ini"), b"[System]\r\nPort=%d\r\n" % port)
    server = start_unpacked(root, "BellVoiceServer", tmp)
    greeting = b""
    deadline = time.monotonic() + START_LIMIT_S
    while not greeting and server.poll() is None and time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as c:
                c.settimeout(START_LIMIT_S)
                while not greeting.endswith(b"\n"):
                    chunk = c.recv(256)
                    if not chunk:
                        break
                    greeting += chunk
        except OSError:
            time.sleep(0.2)  # not listening yet: ask again
    if b"Welcome to MidWare server" not in greeting:
        fail("the unpacked server did not greet on the port of its per-user SetUp.ini:\n" + stop(server))
    elif not os.path.isfile(os.path.join(data, "Server/Data/BellVoice.db")):
        fail("the unpacked server has no database in ~/.local/share/BellVoice/Server/Data")
    stop(server)

    # A customer machine: it finds the desk through its per-user Setup.ini.
    with socket.socket() as desk:
        desk.bind(("127.0.0.1", 0))
        desk.listen(1)
        desk.settimeout(START_LIMIT_S)
        write(os.path.join(data, "Client/Setup.ini"),
              b"[Server]\r\nIP=127.0.0.1\r\nPort=%d\r\n" % desk.getsockname()[1])
        client = start_unpacked(root, "BellVoiceClient", tmp)
        try:
            conn, _ = desk.accept()
            conn.close()
        except OSError:
            fail("the unpacked client did not connect to the desk of its per-user Setup.ini:\n" + stop(client))
        stop(client)

    if sorted(os.listdir(os.path.join(root, "usr/bin"))) != bin_before:
        fail("the programs wrote into /usr/bin: " + ", ".join(os.listdir(os.path.join(root, "usr/bin"))))
    else:
        print("unpacked programs: homes in ~/.local/share/BellVoice, nothing written beside them")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--cpack", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args()

    for tool in ("desktop-file-validate", "appstreamcli", "lintian", "dpkg-deb"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed (tools/setup.sh installs it)")
            return SKIP

    with tempfile.TemporaryDirectory(prefix="bv-packaging-") as tmp:
        check_install(args, tmp)
        check_packages(args, tmp)

    if failures:
        print(f"{len(failures)} packaging check(s) failed")
        return 1
    print("packaging: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
