#!/usr/bin/python3
"""deskview and deskcap on a real X server.

Every case starts its own Xvfb (a free display number, its own framebuffer file),
the openbox window manager and, in its second variant, the xcompmgr compositing
manager; it runs the real programs on the virtual camera with a home, settings and
runtime folder of its own, drives them through XTEST (xdotool) and reads the result
back from the X server: window places from xwininfo, what the user sees from the
framebuffer. Everything a case starts is killed when it ends, and every wait has a
time-out.

    desktop_suite.py --deskview BIN --deskcap BIN [--jobs N] [--keep] [-k PATTERN]
                     [--screenshot PNG]
"""

import argparse
import concurrent.futures
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib
from dataclasses import dataclass, field
from typing import Callable, Optional

ARGS = None


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def until(probe, timeout, what, interval=0.1):
    """Polls probe() until it returns something true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:g} s: {what}")
        time.sleep(interval)


# --------------------------------------------------------------------------- geometry


@dataclass(frozen=True)
class Rect:
    x: int
    y: int
    w: int
    h: int

    @property
    def right(self):
        return self.x + self.w

    @property
    def bottom(self):
        return self.y + self.h

    def inside(self, other):
        return (self.x >= other.x and self.y >= other.y and self.right <= other.right
                and self.bottom <= other.bottom)

    def covers(self, other):
        return other.inside(self)

    def intersect(self, other):
        x, y = max(self.x, other.x), max(self.y, other.y)
        r, b = min(self.right, other.right), min(self.bottom, other.bottom)
        return Rect(x, y, max(0, r - x), max(0, b - y))

    def __str__(self):
        return f"{self.w}x{self.h}+{self.x}+{self.y}"


# The viewer's layout as deskview.cpp and main_window.cpp place it on the screen it
# runs on: the normal (Quarter and Half) shape is centred as if the control panel's
# 245 pixels and the effect panel's 106 stood beside and below the 602 x 524 view
# panel (847 x 630 in all).
MAIN_SIZE = (602, 524)
PANEL_SIZE = (245, 524)
EFFECT_SIZE = (400, 106)
MINI_SIZE = (108, 106)
FULL_PICTURE = (1024, 768)


def normal_places(screen):
    x = screen.x + (screen.w - 847) // 2
    y = screen.y + (screen.h - 630) // 2
    return {
        "main": Rect(x, y, *MAIN_SIZE),
        "panel": Rect(x + 602, y, *PANEL_SIZE),
        "effect": Rect(x, y + 524, *EFFECT_SIZE),
    }


def mini_place(screen):
    return Rect(screen.right - MINI_SIZE[0], screen.y, *MINI_SIZE)


# Buttons of the skinned windows (skin/skin_table.cpp), relative to the client
# area, which sits inside a one-pixel frame.
SKIN_FRAME = 1
MAIN_BUTTONS = {
    "Quarter": Rect(43, 461, 60, 44), "Half": Rect(109, 461, 60, 44),
    "Full": Rect(175, 461, 60, 44), "Screen": Rect(241, 461, 60, 44),
    "Ctrl": Rect(428, 461, 60, 44), "Exit": Rect(494, 461, 60, 44),
    "About": Rect(1, 1, 14, 19), "Option": Rect(510, 3, 45, 15),
}
PANEL_DIP = Rect(197, 468, 40, 38)
PANEL_CLOSE = Rect(227, 1, 15, 19)
EFFECT_CLOSE = Rect(382, 1, 14, 16)
MINI_BUTTONS = {"DIP": Rect(4, 84, 45, 15), "Half": Rect(57, 84, 45, 15)}

# The recorder's dialog (recorder/capture_dialog.cpp): the controls right of the
# 512-pixel preview.
RECORDER_X = 512 + 14
RECORDER_CAPTURE = Rect(RECORDER_X + 136, 322, 118, 24)
RECORDER_STOP = Rect(RECORDER_X + 136, 348, 56, 24)

MAIN_TITLE = "^VZ-7 View Panel"
PANEL_TITLE = "^Control Panel$"
EFFECT_TITLE = "^Digital Image Effect Panel$"
MINI_TITLE = "^Mini Control$"
RECORDER_TITLE = "^VZ-7 AVI Capture$"


def settings_text(quick_cap=None, delay_ms=None):
    """NVX_VZ30.conf as QSettings writes it (viewer/option_dialog.cpp's keys)."""
    lines = ["[General]"]
    if quick_cap is not None:
        lines.append(f"QuickCap={quick_cap}")
    if delay_ms is not None:
        lines.append(f"DelayTime={delay_ms}")
    lines += ["AlwaysFull=0", "SafeMode=0", "Version=VZ-7 USB Document Camera Viewer 1.6.0.1"]
    return "\n".join(lines) + "\n"


def ere(text):
    """text as a POSIX extended regular expression (xdotool's --name)."""
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


# -------------------------------------------------------------------------- pictures
#
# What the user sees is read from Xvfb's framebuffer (-fbdir: an XWD file the server
# keeps current), never with `xwd -root`: Qt gives each window a colormap of its own,
# so xwd reads a multi-visual screen window by window and shows a transient dialog
# over its parent as a black rectangle although the screen shows it. `xwd -id` of a
# single window is its own drawing, the reference the framebuffer is compared with.


@dataclass
class Picture:
    width: int
    height: int
    rows: list  # rows of 0xRRGGBB values

    def crop(self, r):
        r = r.intersect(Rect(0, 0, self.width, self.height))
        return Picture(r.w, r.h, [row[r.x:r.right] for row in self.rows[r.y:r.bottom]])

    def colours(self):
        return {p for row in self.rows for p in row}

    def scaled(self, k):
        rows = []
        for row in self.rows:
            wide = [p for p in row for _ in range(k)]
            rows += [wide] * k
        return Picture(self.width * k, self.height * k, rows)

    def write_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            for row in self.rows:
                f.write(b"".join(struct.pack(">I", p)[1:] for p in row))

    def write_png(self, path):
        raw = b"".join(b"\0" + b"".join(struct.pack(">I", p)[1:] for p in row)
                       for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def parse_xwd(data, area=None):
    """A 24/32-bit ZPixmap XWD image (optionally only `area` of it) as a Picture."""
    order = ">" if struct.unpack(">I", data[4:8])[0] == 7 else "<"
    h = struct.unpack(order + "25I", data[:100])
    header_size, version, fmt, depth, width, height = h[0:6]
    byte_order, bpp, bytes_per_line = h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    check(version == 7 and fmt == 2 and bpp == 32, f"unexpected XWD image ({depth} bits, {bpp} bpp)")
    check(masks == (0xFF0000, 0xFF00, 0xFF), f"unexpected pixel masks {masks}")
    offset = header_size + 12 * ncolors
    area = (area or Rect(0, 0, width, height)).intersect(Rect(0, 0, width, height))
    pixel = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(area.y, area.bottom):
        start = offset + y * bytes_per_line + 4 * area.x
        values = struct.unpack(f"{pixel}{area.w}I", data[start:start + 4 * area.w])
        rows.append([v & 0xFFFFFF for v in values])
    return Picture(area.w, area.h, rows)


def same_share(a, b):
    """The share of pixels two equally large pictures have in common."""
    if (a.width, a.height) != (b.width, b.height) or a.width * a.height == 0:
        return 0.0
    same = sum(p == q for ra, rb in zip(a.rows, b.rows) for p, q in zip(ra, rb))
    return same / (a.width * a.height)


# ------------------------------------------------------------------------- the desk


def x_selection_owner(display, name):
    """The owner of an X selection (0: none), through Xlib."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        return 0
    try:
        return xlib.XGetSelectionOwner(dpy, xlib.XInternAtom(dpy, name.encode(), 0))
    finally:
        xlib.XCloseDisplay(dpy)


class Desk:
    """One X display with a window manager, the programs on it, and their folders."""

    def __init__(self, name, size=(1280, 1024), compositing=False):
        self.name = name
        self.size = size
        self.compositing = compositing
        self.procs = []  # (name, Popen), killed in reverse order
        self.screen = Rect(0, 0, *size)  # the screen the viewer is expected to use
        self.scale = 1.0  # device pixels per pixel of the viewer's layout (QT_SCALE_FACTOR)

    # -- set-up and teardown
    def __enter__(self):
        self.tmp = tempfile.mkdtemp(prefix=f"vz-desk-{self.name}-")
        for sub in ("home", "config", "runtime", "fb", "logs", "work"):
            os.makedirs(self.path(sub), mode=0o700)
        try:
            self._start_x()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for name, proc in reversed(self.procs):
            stop(proc)
        self.procs.clear()
        if ARGS and ARGS.keep:
            print(f"  kept {self.tmp}")
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def _start_x(self):
        read_end, write_end = os.pipe()
        w, h = self.size
        xvfb = self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{w}x{h}x24",
                                   "-fbdir", self.path("fb"), "-nolisten", "tcp", "-noreset"],
                          env=dict(os.environ), pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure(f"Xvfb did not start (exit {xvfb.poll()}): {self.log('Xvfb')}")
            number += chunk
        os.close(read_end)
        self.display = f":{int(number)}"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("VZ30_", "QT_", "WAYLAND_", "XDG_")) and k != "DISPLAY"}
        self.env.update(DISPLAY=self.display, HOME=self.path("home"),
                        XDG_CONFIG_HOME=self.path("config"), XDG_RUNTIME_DIR=self.path("runtime"),
                        VZ30_DRIVER="virtual", LANG="C.UTF-8")
        self.spawn("openbox", ["openbox", "--sm-disable"])
        until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.tool(["xprop", "-root"]),
              10, "openbox to manage the screen")
        if self.compositing:
            self.spawn("xcompmgr", ["xcompmgr"])
            until(lambda: x_selection_owner(self.display, "_NET_WM_CM_S0"), 10,
                  "xcompmgr to own the compositing selection")

    def spawn(self, name, argv, env=None, pass_fds=()):
        log = open(self.path("logs", f"{name}.log"), "ab")
        proc = subprocess.Popen(argv, env=self.env if env is None else env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, pass_fds=pass_fds,
                                start_new_session=True)
        log.close()
        self.procs.append((name, proc))
        return proc

    def log(self, name):
        try:
            with open(self.path("logs", f"{name}.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def start(self, program, env=None, settings=None, name=None):
        """Starts deskview or deskcap on the virtual camera."""
        if settings is not None:
            with open(self.path("config", "NVX_VZ30.conf"), "w") as f:
                f.write(settings)
        e = dict(self.env)
        e.update(env or {})
        binary = ARGS.deskview if program == "deskview" else ARGS.deskcap
        return self.spawn(name or program, [binary], env=e)

    def tool(self, argv, timeout=10, ok=(0,)):
        try:
            r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{argv[0]} did not answer within {timeout} s: {' '.join(argv)}")
        if r.returncode not in ok:
            return ""
        return r.stdout

    # -- windows
    def windows(self, name=None, pid=None):
        """Ids of the viewable client windows whose title matches `name` (an ERE)."""
        argv = ["xdotool", "search", "--all", "--onlyvisible"]
        if pid is not None:
            argv += ["--pid", str(pid)]
        # A window without a title (the about box) is found by its class.
        argv += ["--name", name] if name else ["--class", "."]
        return [int(w) for w in self.tool(argv, ok=(0, 1)).split()]

    def wait_window(self, name, timeout=20, pid=None):
        return until(lambda: (self.windows(name, pid) or [None])[0], timeout,
                     f"a window '{name}' on the screen")

    def info(self, wid):
        """(client rectangle, viewable) of a window; None once it is gone."""
        out = self.tool(["xwininfo", "-id", str(wid)], ok=(0,))
        if not out:
            return None
        def num(label):
            return int(re.search(label + r":\s+(-?\d+)", out).group(1))
        rect = Rect(num("Absolute upper-left X"), num("Absolute upper-left Y"),
                    num("Width"), num("Height"))
        return rect, "IsViewable" in out

    def viewable(self, wid):
        i = self.info(wid)
        return bool(i and i[1])

    def rect(self, wid):
        i = self.info(wid)
        check(i is not None, f"window {wid:#x} is gone")
        return i[0]

    def frame_rect(self, wid):
        """The window with the window manager's frame around it."""
        r = self.rect(wid)
        out = self.tool(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], ok=(0,))
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        if not m:
            return r
        left, right, top, bottom = map(int, m.groups())
        return Rect(r.x - left, r.y - top, r.w + left + right, r.h + top + bottom)

    def wait_gone(self, wid, timeout=5, what="window"):
        until(lambda: not self.viewable(wid), timeout, f"the {what} {wid:#x} to leave the screen")

    def stays(self, wid, seconds, what):
        """The window stays viewable for `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            check(self.viewable(wid), f"the {what} left the screen")
            time.sleep(0.2)

    # -- input
    def activate(self, wid):
        self.tool(["xdotool", "windowactivate", "--sync", str(wid)], timeout=5, ok=(0, 1))
        until(lambda: self.tool(["xdotool", "getactivewindow"], ok=(0, 1)).strip() == str(wid), 5,
              f"window {wid:#x} to become the active window")

    def key(self, *keys, window=None):
        if window is not None:
            self.activate(window)
        self.tool(["xdotool", "key", *keys])

    def move_pointer(self, x, y):
        # Not `mousemove --sync`: it waits for a motion, forever when the pointer is
        # already there.
        self.tool(["xdotool", "mousemove", str(x), str(y)])
        until(lambda: self.tool(["xdotool", "getmouselocation"]).startswith(f"x:{x} y:{y} "), 5,
              f"the pointer to reach {x},{y}", interval=0.05)

    def click(self, x, y):
        self.move_pointer(x, y)
        self.tool(["xdotool", "click", "1"])

    def park_pointer(self):
        """The pointer to the screen's bottom-right corner, out of the way."""
        self.move_pointer(self.size[0] - 1, self.size[1] - 1)

    def click_control(self, wid, control):
        r, k = self.rect(wid), self.scale
        self.click(r.x + round(k * (SKIN_FRAME + control.x + control.w / 2)),
                   r.y + round(k * (SKIN_FRAME + control.y + control.h / 2)))

    # -- the screen
    def framebuffer(self, area=None):
        with open(self.path("fb", "Xvfb_screen0"), "rb") as f:
            return parse_xwd(f.read(), area)

    def own_picture(self, wid):
        data = subprocess.run(["xwd", "-silent", "-id", str(wid)], env=self.env,
                              capture_output=True, timeout=10).stdout
        check(len(data) > 100, f"xwd could not read window {wid:#x}")
        return parse_xwd(data)

    def shown(self, wid, timeout=8):
        """Waits until the framebuffer shows the window's own drawing at its place.
        Returns the framebuffer's picture of the window."""
        last = {}

        def probe():
            info = self.info(wid)
            check(info is not None, f"window {wid:#x} was destroyed")
            last.update(viewable=info[1], place=info[0])
            if not info[1]:
                return None
            seen = self.framebuffer(info[0])
            own = self.own_picture(wid)
            last.update(share=same_share(seen, own), colours=len(seen.colours()))
            return seen if last["share"] >= 0.95 and last["colours"] > 4 else None

        try:
            return until(probe, timeout, "", interval=0.3)
        except Failure:
            if not last.get("viewable"):
                raise Failure(f"window {wid:#x} left the screen (not viewable, at {last.get('place')})")
            raise Failure(f"window {wid:#x} is not on the screen as it draws itself: "
                          f"{last.get('share', 0):.0%} of its pixels match, "
                          f"{last.get('colours', 0)} colours on the screen at {last.get('place')}")

    def ocr(self, picture):
        """Tesseract's words (text, Rect in the picture) of a picture, read at 3x."""
        k = 3
        path = self.path("work", f"ocr-{time.monotonic_ns()}.ppm")
        picture.scaled(k).write_ppm(path)
        out = self.tool(["tesseract", path, "-", "--psm", "11", "tsv"], timeout=30)
        words = []
        for line in out.splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) == 12 and cols[11].strip():
                left, top, w, h = (int(c) // k for c in cols[6:10])
                words.append((cols[11].strip(), Rect(left, top, w, h)))
        return words


def stop(proc, grace=3):
    """Ends a process group started by the suite: SIGTERM, then SIGKILL. A leader
    already reaped is left alone: its number may belong to someone else by now."""
    if proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


def wait_exit(proc, timeout, what):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not end within {timeout} s")


# --------------------------------------------------------------------- shared steps


def start_viewer(desk, env=None, settings=None, name="deskview"):
    """Starts deskview and waits for its view panel. Returns (process, window)."""
    proc = desk.start("deskview", env=env, settings=settings, name=name)
    try:
        wid = desk.wait_window(MAIN_TITLE, 25, pid=proc.pid)
    except Failure:
        shown = [desk.tool(["xdotool", "getwindowname", str(w)]).strip()
                 for w in desk.windows(pid=proc.pid)]
        state = "running" if proc.poll() is None else f"ended with {proc.returncode}"
        raise Failure(f"deskview ({state}) has no view panel on the X display; its windows "
                      f"there: {shown}. {desk.log(name)}")
    return proc, wid


def streaming(desk, main):
    """Waits until the live picture runs (the mode buttons are enabled then): the
    virtual camera's page has a moving mark, so the picture's area of the view
    panel changes from one look to the next."""
    r, k = desk.rect(main), desk.scale
    area = Rect(r.x + round(45 * k), r.y + round(45 * k), round(512 * k), round(384 * k))
    looks = [desk.framebuffer(area)]

    def moved():
        looks.append(desk.framebuffer(area))
        return len(looks[-1].colours()) > 16 and same_share(looks[-2], looks[-1]) < 1.0

    until(moved, 15, "the live picture to move", interval=0.3)


def choose_mode(desk, window, button, placed, what):
    """Clicks a mode button (of the view panel, or a control of `window`) until the
    layout `placed()` is reached: the buttons work only while the picture streams,
    which restarts with each mode."""
    control = MAIN_BUTTONS[button] if isinstance(button, str) else button
    deadline = time.monotonic() + 20
    while True:
        desk.click_control(window, control)
        try:
            return until(placed, 3, what)
        except Failure:
            if time.monotonic() >= deadline:
                raise


def check_box_text(desk, wid, words):
    """The box is on the screen with its drawing, and its text reads there."""
    desk.park_pointer()
    found = [w for w, _ in desk.ocr(desk.shown(wid))]
    joined = " ".join(found).lower()
    check(any(word.lower() in joined for word in words),
          f"none of {words} read on the screen in the box (read: {' '.join(found)!r})")


def press_ok(desk, wid):
    """Clicks the box's OK button where the screen shows it: the one thing drawn under
    the box's text, right of the icon (OCR does not read the button's short label
    reliably)."""
    desk.park_pointer()  # Xvfb draws the pointer into the framebuffer
    seen = desk.shown(wid)
    words = desk.ocr(seen)
    check(words, "no text read in the box")
    left, top = min(r.x for _, r in words), max(r.bottom for _, r in words) + 3
    below = seen.crop(Rect(left, top, seen.width - left, seen.height - top))
    counts = {}
    for row in below.rows:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
    check(counts, "nothing under the box's text")
    background = max(counts, key=counts.get)
    marked = [(x, y) for y, row in enumerate(below.rows) for x, p in enumerate(row) if p != background]
    check(marked, "no button under the box's text")
    xs, ys = [x for x, _ in marked], [y for _, y in marked]
    button = Rect(left + min(xs), top + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    check(button.w >= 30 and button.h >= 15, f"no button under the box's text (found {button})")
    box = desk.rect(wid)
    desk.click(box.x + button.x + button.w // 2, box.y + button.y + button.h // 2)


def dismiss(desk, wid, how):
    if how == "enter":
        desk.key("Return", window=wid)
    else:
        press_ok(desk, wid)
    desk.wait_gone(wid, 5, f"message box (after {how})")


def check_inside(desk, windows, area, what):
    for name, wid in windows.items():
        frame = desk.frame_rect(wid)
        check(frame.inside(area), f"{what}: the {name} ({frame}) is not inside {area}")


def check_place(desk, wid, expected, what):
    got = desk.rect(wid)
    check(got == expected, f"{what}: at {got}, expected {expected}")


def save_screenshot(desk, windows, path):
    """A framebuffer picture of the windows given, with a margin, as PNG."""
    rects = [desk.frame_rect(w) for w in windows]
    x, y = min(r.x for r in rects) - 12, min(r.y for r in rects) - 12
    area = Rect(x, y, max(r.right for r in rects) + 12 - x, max(r.bottom for r in rects) + 12 - y)
    desk.framebuffer(area).write_png(path)


# -------------------------------------------------------------------- message boxes


def click_in_dialog(desk, dialog, control):
    r = desk.rect(dialog)
    desk.click(r.x + control.x + control.w // 2, r.y + control.y + control.h // 2)


def record(desk, proc, dialog, path):
    """Starts a recording into `path` through the Capture button and its file dialog."""
    known = desk.windows(pid=proc.pid)
    click_in_dialog(desk, dialog, RECORDER_CAPTURE)
    chooser = new_window(desk, proc.pid, known, "the file dialog")
    desk.activate(chooser)
    # The name field has the focus, its proposal selected.
    desk.tool(["xdotool", "key", "ctrl+a"])
    desk.tool(["xdotool", "type", "--delay", "20", path])
    desk.tool(["xdotool", "key", "Return"])
    desk.wait_gone(chooser, 10, "file dialog")


@dataclass
class BoxCase:
    name: str
    program: str
    caption: str
    words: tuple  # one of them must read on the screen
    then: str  # "ends": the program ends; "goes on": its main window stays
    code: int = 0  # the exit code when it ends
    env: dict = field(default_factory=dict)
    settings: Optional[Callable] = None  # desk -> settings text
    before: Optional[Callable] = None  # desk -> None: before the program starts
    trigger: Optional[Callable] = None  # (desk, proc, main window) -> None
    after: Optional[Callable] = None  # (desk, proc, main window) -> None: more checks


def start_first_viewer(desk):
    desk.first, desk.first_main = start_viewer(desk, name="first-deskview")


def first_viewer_goes_on(desk, proc, main):
    desk.stays(desk.first_main, 1.0, "first viewer's view panel")
    check(desk.first.poll() is None, "the first viewer ended")


def quick_save_folder_under_file(desk):
    blocker = desk.path("work", "not-a-folder")
    open(blocker, "w").close()
    return settings_text(quick_cap=os.path.join(blocker, "stills"))


def webcam_through_pipewire(desk):
    # The suite's runtime folder has no PipeWire daemon in it.
    return settings_text() + "WebcamRoute=2\n"


def press_f2(desk, proc, main):
    streaming(desk, main)
    desk.key("F2", window=main)


def record_then_stop(desk, proc, dialog):
    desk.avi = desk.path("work", "take.avi")
    record(desk, proc, dialog, desk.avi)
    time.sleep(2)
    click_in_dialog(desk, dialog, RECORDER_STOP)


def recording_kept(desk, proc, dialog):
    check(os.path.getsize(desk.avi) > 0, "the recording's file is empty")


def killed_recording(desk):
    """A recorder killed while it records: the next start repairs its file."""
    desk.avi = desk.path("work", "killed.avi")
    proc = desk.start("deskcap", env={"VZ30_AUTO_CAPTURE": "10:none:" + desk.avi},
                      name="killed-deskcap")
    until(lambda: os.path.exists(desk.avi) and os.path.getsize(desk.avi) > 3_000_000, 25,
          "the first recording to grow")
    os.killpg(proc.pid, signal.SIGKILL)
    wait_exit(proc, 10, "the killed recorder")


def recording_plays(desk, proc, dialog):
    """The recording's file is finished: a player reads its duration."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                            "csv=p=0", desk.avi], capture_output=True, text=True, timeout=30)
    check(probe.returncode == 0 and float(probe.stdout.strip() or 0) > 0,
          f"the repaired recording has no duration: {probe.stdout} {probe.stderr}")


def record_capped(desk, proc, dialog):
    desk.avi = desk.path("work", "capped.avi")
    record(desk, proc, dialog, desk.avi)


def record_under_file(desk, proc, dialog):
    blocker = desk.path("work", "not-a-folder")
    open(blocker, "w").close()
    record(desk, proc, dialog, os.path.join(blocker, "take.avi"))


BOX_CASES = [
    BoxCase("no-camera", "deskview", "Error (AHL00001)", ("driver", "plug"), "ends",
            env={"VZ30_VIRTUAL_INSTANCES": ""}),
    # The USB driver with no camera id anywhere finds no camera, as with none attached.
    BoxCase("no-camera-id", "deskview", "Error (AHL00001)", ("driver", "plug"), "ends",
            env={"VZ30_DRIVER": "usb"}),
    BoxCase("second-instance", "deskview", "Error (AWN00001)", ("Program", "Exists"), "ends",
            before=start_first_viewer, after=first_viewer_goes_on),
    BoxCase("cable-pulled", "deskview", "Error (ABK00005)", ("communication", "problem"), "ends",
            env={"VZ30_VIRTUAL_UNPLUG_AFTER_FRAMES": "30"}),
    BoxCase("quick-save-fails", "deskview", "Error (AIG00004)", ("Save", "Image"), "goes on",
            settings=quick_save_folder_under_file, trigger=press_f2),
    # The webcam output cannot reach PipeWire: one warning, and the viewer goes on.
    BoxCase("webcam-no-pipewire", "deskview", "Webcam Output", ("webcam", "PipeWire"), "goes on",
            settings=webcam_through_pipewire),
    # A setting the programs cannot start with: told in a box, and the exit code says so.
    BoxCase("bad-setting", "deskview", "deskview", ("VZ30_VIRTUAL_SPEED", "help"), "ends",
            env={"VZ30_VIRTUAL_SPEED": "warp"}, code=1),
    BoxCase("recorder-bad-setting", "deskcap", "deskcap", ("VZ30_DRIVER", "help"), "ends",
            env={"VZ30_DRIVER": "floppy"}, code=1),
    BoxCase("recorder-usb11", "deskcap", "Error (USB00001)", ("requires", "USB2.0"), "ends",
            env={"VZ30_VIRTUAL_SPEED": "full"}),
    BoxCase("recording-done", "deskcap", "Capture Process", ("complete", "processing"), "goes on",
            trigger=record_then_stop, after=recording_kept),
    # A failure that ends the recorder ends it with exit code 1.
    BoxCase("recording-repaired", "deskcap", "Capture Process", ("repaired", "finished"),
            "goes on", before=killed_recording, after=recording_plays),
    # The file-size limit (as FAT's 4 GiB) stops the recording before it bites.
    BoxCase("recording-size-limit", "deskcap", "Error (AVI00024)", ("Disk", "FAT32"), "ends",
            env={"VZ30_RECORD_SIZE_LIMIT": "1000000"}, trigger=record_capped,
            after=recording_plays, code=1),
    BoxCase("recording-unwritable", "deskcap", "Error (AVI00019)", ("convert", "output"), "ends",
            trigger=record_under_file, code=1),
]


def run_box_case(case, desk, how):
    settings = case.settings(desk) if case.settings else None
    main = None
    if case.before:
        case.before(desk)
    proc = desk.start(case.program, env=case.env, settings=settings)
    if case.trigger:
        title = MAIN_TITLE if case.program == "deskview" else RECORDER_TITLE
        main = desk.wait_window(title, 25, pid=proc.pid)
        case.trigger(desk, proc, main)
    try:
        box = desk.wait_window("^" + ere(case.caption) + "$", 25, pid=proc.pid)
    except Failure:
        raise Failure(f"no '{case.caption}' box (program exit {proc.poll()}): {desk.log(case.program)}")
    check_box_text(desk, box, case.words)
    if ARGS.screenshot and case.name == "cable-pulled" and how == "enter" and not desk.compositing:
        owners = [w for w in desk.windows(MAIN_TITLE, proc.pid)] + [box]
        save_screenshot(desk, owners, ARGS.screenshot)
    dismiss(desk, box, how)
    if case.then == "ends":
        code = wait_exit(proc, 20, f"{case.program} after its box")
        check(code == case.code, f"{case.program} ended with {code}, not {case.code}")
    else:
        if main is None:  # a box of the start-up, before the window showed
            title = MAIN_TITLE if case.program == "deskview" else RECORDER_TITLE
            main = desk.wait_window(title, 25, pid=proc.pid)
        check(desk.viewable(main), f"{case.program}'s window left the screen")
        desk.stays(main, 1.0, f"{case.program}'s window")
        check(proc.poll() is None, f"{case.program} ended ({proc.returncode})")
    if case.after:
        case.after(desk, proc, main)


# ---------------------------------------------------------------- standard dialogs


def new_window(desk, pid, known, what):
    return until(lambda: (set(desk.windows(pid=pid)) - set(known) or {None}).pop(), 10, what)


def run_dialogs(desk):
    proc, main = start_viewer(desk)
    desk.shown(main)
    for button, what in (("Option", "option dialog"), ("About", "about box")):
        known = desk.windows(pid=proc.pid)
        desk.click_control(main, MAIN_BUTTONS[button])
        dialog = new_window(desk, proc.pid, known, f"the {what}")
        desk.shown(dialog)
        close_with_wm(desk, dialog, what)
    recorder = desk.start("deskcap", env={"XDG_RUNTIME_DIR": desk.path("work")})
    dialog = desk.wait_window(RECORDER_TITLE, 25, pid=recorder.pid)
    desk.shown(dialog)


# ----------------------------------------------------------------- window manager close


def close_with_wm(desk, wid, what):
    """Alt+F4 on the window, through openbox's key binding. On a loaded machine a key
    pressed just as the focus moves is now and then lost: it is pressed again while
    the window is still there and active (never with another window active)."""
    for attempt in range(3):
        if attempt and not desk.viewable(wid):
            return
        desk.key("alt+F4", window=wid)
        try:
            return desk.wait_gone(wid, 3, f"{what} after Alt+F4")
        except Failure:
            if attempt == 2:
                raise


def reopen_after_close(desk, pid, title, what, button_window, button, own_close):
    """Opens a panel with a button and closes it, first with its own close button,
    then with Alt+F4; each time the same button must bring it back."""
    desk.click_control(button_window, button)
    panel = desk.wait_window(title, 5, pid=pid)
    for how in ("close button", "Alt+F4"):
        if how == "Alt+F4":
            close_with_wm(desk, panel, what)
        else:
            desk.click_control(panel, own_close)
            desk.wait_gone(panel, 5, f"{what} after its close button")
        desk.click_control(button_window, button)
        # By its title: a window-manager close may have taken its native window.
        panel = until(lambda: (desk.windows(title, pid) or [None])[0], 5,
                      f"the {what} to come back from its button after {how}")


def in_screen_mode(desk, delay_ms):
    """deskview in Screen mode with the given auto-hide delay: (process, mini panel)."""
    proc, main = start_viewer(desk, settings=settings_text(delay_ms=delay_ms))
    streaming(desk, main)
    half = desk.rect(main).w
    mini = choose_mode(desk, main, "Screen", lambda: (desk.windows(MINI_TITLE, proc.pid) or [None])[0],
                       "the mini panel in Screen mode")
    until(lambda: desk.rect(main).w > half, 5, "Screen: the view panel to grow")
    time.sleep(0.5)  # the view panel is shown again as it changes shape
    return proc, mini


def run_alt_f4_control_panel(desk):
    proc, main = start_viewer(desk)
    streaming(desk, main)
    desk.wait_window(PANEL_TITLE, 10, pid=proc.pid)
    reopen_after_close(desk, proc.pid, PANEL_TITLE, "control panel", main, MAIN_BUTTONS["Ctrl"],
                       PANEL_CLOSE)
    check(desk.viewable(main) and proc.poll() is None, "the viewer went with its control panel")


def run_alt_f4_effect_panel(desk):
    proc, main = start_viewer(desk)
    streaming(desk, main)
    panel = desk.wait_window(PANEL_TITLE, 10, pid=proc.pid)
    reopen_after_close(desk, proc.pid, EFFECT_TITLE, "effect panel", panel, PANEL_DIP, EFFECT_CLOSE)


def run_alt_f4_mini_panel(desk):
    # With no auto-hide the mini panel is the only way back from Screen mode: after
    # Alt+F4 it must be there again (whether it stayed or left and came back).
    proc, mini = in_screen_mode(desk, 0)
    desk.key("alt+F4", window=mini)
    time.sleep(1)
    for x, y in ((300, 300), (340, 340)):
        desk.move_pointer(x, y)
    until(lambda: desk.windows(MINI_TITLE, proc.pid), 5, "the mini panel to be there after Alt+F4")
    check(proc.poll() is None, f"deskview ended ({proc.returncode})")


def run_alt_f4_effect_from_mini(desk):
    proc, mini = in_screen_mode(desk, 0)
    reopen_after_close(desk, proc.pid, EFFECT_TITLE, "effect panel", mini, MINI_BUTTONS["DIP"],
                       EFFECT_CLOSE)


# ------------------------------------------------------------------ layouts and modes


def mode_windows(desk, proc):
    names = {"view panel": MAIN_TITLE, "control panel": PANEL_TITLE, "mini panel": MINI_TITLE,
             "effect panel": EFFECT_TITLE}
    found = {}
    for what, title in names.items():
        ids = desk.windows(title, proc.pid)
        if ids:
            found[what] = ids[0]
    return found


def walk_modes(desk, proc, main, check_mode):
    """Half (at start), Quarter, Full, back to Half from the mini panel, Screen;
    check_mode(mode, windows) after each."""
    # The view panel's normal width, whatever the scale (scaled, Qt may round it a
    # pixel differently at another place).
    half = desk.rect(main).w
    check_mode("Half", mode_windows(desk, proc))
    choose_mode(desk, main, "Quarter", lambda: abs(desk.rect(main).w - half) <= 2, "Quarter")
    check_mode("Quarter", mode_windows(desk, proc))
    choose_mode(desk, main, "Full", lambda: desk.windows(MINI_TITLE, proc.pid), "Full: the mini panel")
    until(lambda: desk.rect(main).w > half + 2, 5, "Full: the view panel to change its shape")
    time.sleep(0.5)
    check_mode("Full", mode_windows(desk, proc))
    mini = desk.windows(MINI_TITLE, proc.pid)[0]
    choose_mode(desk, mini, MINI_BUTTONS["Half"],
                lambda: desk.windows(PANEL_TITLE, proc.pid) and abs(desk.rect(main).w - half) <= 2,
                "Half again from the mini panel")
    streaming(desk, main)
    choose_mode(desk, main, "Screen", lambda: desk.windows(MINI_TITLE, proc.pid),
                "Screen: the mini panel")
    until(lambda: desk.rect(main).w > half, 5, "Screen: the view panel to grow")
    time.sleep(0.5)
    check_mode("Screen", mode_windows(desk, proc))


def expect_layout(desk, mode, windows, screen):
    """The places deskview.cpp gives each window on `screen`, the primary screen."""
    normal = normal_places(screen)
    if mode in ("Half", "Quarter"):
        check_place(desk, windows["view panel"], normal["main"], mode)
        check_place(desk, windows["control panel"], normal["panel"], mode)
        if "effect panel" in windows:
            check_place(desk, windows["effect panel"], normal["effect"], mode)
        check("mini panel" not in windows, f"{mode}: the mini panel is shown")
    elif mode == "Full":
        client = desk.rect(windows["view panel"])
        frame = desk.frame_rect(windows["view panel"])
        check((client.w, client.h) == FULL_PICTURE, f"Full: client area {client}, expected 1024x768")
        # Centred across, the window manager's frame (whose size Qt can only guess) give
        # or take; down, only inside the screen, for the same reason.
        left = screen.x + (screen.w - 1024) // 2
        check(frame.x <= left <= client.x, f"Full: frame at {frame}, client area at {client}, "
              f"expected centred across {screen}")
        check(frame.inside(screen), f"Full: frame {frame} not inside {screen}")
        check_place(desk, windows["mini panel"], mini_place(screen), mode)
        check("control panel" not in windows, "Full: the control panel is shown")
    else:
        # The view panel covers its screen and shows nothing on any other: it may
        # overhang the root window's edge, never another monitor.
        main = desk.rect(windows["view panel"])
        root = Rect(0, 0, *desk.size)
        check(main.covers(screen) and main.intersect(root) == screen,
              f"Screen: view panel at {main} covers {main.intersect(root)} of the screen, "
              f"expected exactly {screen}")
        check_place(desk, windows["mini panel"], mini_place(screen), mode)


def run_modes(desk):
    proc, main = start_viewer(desk)
    streaming(desk, main)
    walk_modes(desk, proc, main, lambda mode, ws: expect_layout(desk, mode, ws, desk.screen))


def run_auto_hide(desk):
    delay_ms = 1000
    proc, mini = in_screen_mode(desk, delay_ms)
    until(lambda: not desk.viewable(mini), delay_ms / 1000 + 4, "the mini panel to hide itself")
    for x, y in ((400, 400), (420, 430), (460, 470)):
        desk.move_pointer(x, y)
    until(lambda: desk.windows(MINI_TITLE, proc.pid), 4, "the mini panel to come back with the mouse")


def run_wayland(desk):
    socket = "vz-wayland-0"
    desk.spawn("weston", ["weston", "--backend=headless-backend.so", f"--socket={socket}",
                          "--idle-time=0"])
    until(lambda: os.path.exists(desk.path("runtime", socket)), 15, "weston's socket")
    env = {"WAYLAND_DISPLAY": socket, "XDG_SESSION_TYPE": "wayland"}
    proc, main = start_viewer(desk, env=env)
    streaming(desk, main)
    expect_layout(desk, "Half", mode_windows(desk, proc), desk.screen)


def run_primary_right(desk):
    # Xvfb's single screen split into two RandR monitors; the primary one is on the
    # right, so its top-left corner is not the root window's. Qt 6 takes RandR
    # monitors as its screens (qt.qpa.screen logs "right" at +2048+0, primary).
    left, primary = Rect(0, 0, 2048, 1024), Rect(2048, 0, 1280, 1024)
    for name, r, output in (("*right", primary, "screen"), ("left", left, "none")):
        desk.tool(["xrandr", "--setmonitor", name, f"{r.w}/{r.w // 4}x{r.h}/{r.h // 4}+{r.x}+{r.y}",
                   output])
    monitors = desk.tool(["xrandr", "--listmonitors"])
    check("*right 1280/320x1024/256+2048+0" in monitors, f"monitors not set up: {monitors}")
    desk.screen = primary
    proc, main = start_viewer(desk)
    streaming(desk, main)
    desk.click_control(desk.windows(PANEL_TITLE, proc.pid)[0], PANEL_DIP)
    desk.wait_window(EFFECT_TITLE, 5, pid=proc.pid)

    def check_mode(mode, windows):
        # Screen mode's view panel overhangs its screen on purpose; expect_layout
        # checks that it covers exactly the primary monitor.
        inside = {k: v for k, v in windows.items() if mode != "Screen" or k != "view panel"}
        check_inside(desk, inside, primary, mode)
        expect_layout(desk, mode, windows, primary)

    walk_modes(desk, proc, main, check_mode)


def run_scaled(desk):
    proc, main = start_viewer(desk, env={"QT_SCALE_FACTOR": "1.5"})
    # Scaled windows or drawn in device pixels: the buttons are found either way.
    desk.scale = desk.rect(main).w / MAIN_SIZE[0]
    streaming(desk, main)
    screen = Rect(0, 0, *desk.size)

    def check_mode(mode, windows):
        if mode == "Screen":
            view = desk.rect(windows["view panel"])
            check(view.covers(screen), f"Screen: view panel {view} does not cover {screen}")
            check_inside(desk, {"mini panel": windows["mini panel"]}, screen, mode)
        else:
            check_inside(desk, windows, screen, mode)

    walk_modes(desk, proc, main, check_mode)


# ------------------------------------------------------------------------- the table


@dataclass
class Case:
    name: str
    run: Callable  # desk -> None
    size: tuple = (1280, 1024)
    compositing: bool = False


def all_cases():
    cases = []
    for comp in (False, True):
        tag = "composited" if comp else "plain"
        for box in BOX_CASES:
            for how in ("enter", "click"):
                cases.append(Case(f"box/{box.name}/{how}/{tag}",
                                  lambda desk, box=box, how=how: run_box_case(box, desk, how),
                                  compositing=comp))
        cases += [
            Case(f"dialogs/{tag}", run_dialogs, compositing=comp),
            Case(f"alt-f4/control-panel/{tag}", run_alt_f4_control_panel, compositing=comp),
            Case(f"alt-f4/effect-panel/{tag}", run_alt_f4_effect_panel, compositing=comp),
            Case(f"alt-f4/mini-panel/{tag}", run_alt_f4_mini_panel, compositing=comp),
            Case(f"alt-f4/effect-from-mini/{tag}", run_alt_f4_effect_from_mini, compositing=comp),
            Case(f"modes/{tag}", run_modes, compositing=comp),
            Case(f"auto-hide/{tag}", run_auto_hide, compositing=comp),
        ]
    cases += [
        Case("wayland-and-x", run_wayland),
        Case("primary-on-the-right", run_primary_right, size=(3328, 1024)),
        Case("scaled-1.5", run_scaled, size=(1920, 1080)),
    ]
    return cases


def run_case(case):
    started = time.monotonic()
    try:
        with Desk(re.sub(r"\W", "-", case.name), case.size, case.compositing) as desk:
            try:
                case.run(desk)
            except Failure:
                raise
            except Exception as e:
                raise Failure(f"{type(e).__name__}: {e}\n{traceback.format_exc()}")
        return case.name, None, time.monotonic() - started
    except Failure as e:
        return case.name, str(e), time.monotonic() - started


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deskview", required=True)
    parser.add_argument("--deskcap", required=True)
    parser.add_argument("--jobs", type=int, default=2, help="cases run at the same time")
    parser.add_argument("-k", dest="pattern", help="only the cases whose name matches (regex)")
    parser.add_argument("--keep", action="store_true", help="keep each case's folder and logs")
    parser.add_argument("--screenshot", help="save the ABK00005 box over the viewer as PNG")
    ARGS = parser.parse_args()
    for tool in ("Xvfb", "openbox", "xcompmgr", "xdotool", "xwininfo", "xprop", "xwd", "xrandr",
                 "tesseract", "weston"):
        if not shutil.which(tool):
            print(f"desktop suite: {tool} is missing (scripts/bootstrap.sh installs it)")
            return 1
    cases = [c for c in all_cases() if not ARGS.pattern or re.search(ARGS.pattern, c.name)]
    failed = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, ARGS.jobs)) as pool:
        for name, error, seconds in pool.map(run_case, cases):
            print(f"{'ok  ' if error is None else 'FAIL'} {name} ({seconds:.1f} s)", flush=True)
            if error is not None:
                print("     " + error.replace("\n", "\n     "), flush=True)
                failed.append(name)
    print(f"{len(cases) - len(failed)} of {len(cases)} cases passed in "
          f"{time.monotonic() - started:.0f} s")
    for name in failed:
        print(f"  failed: {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
