"""The standalone MORVA window under the X display: the first-run tour dims it until clicked
through and is remembered; then the header and both panel areas are drawn, and the factory kit
and demo loop were loaded."""

import os
import shutil
import subprocess
import sys
import time

import morvatest as mt

args = mt.parse_args()

if not os.environ.get("DISPLAY"):
    print("test_standalone: skipped, DISPLAY is not set (the GUI tests need an X server, e.g. Xvfb)")
    mt.done("test_standalone")
    sys.exit(0)

app = os.path.abspath(os.path.join(args.bundle, "..", "..", "Standalone", "MORVA"))
mt.check(os.path.isfile(app) and os.access(app, os.X_OK), f"standalone not found at {app}")
convert = shutil.which("convert")
mt.check(shutil.which("import") is not None and convert is not None, "ImageMagick (import, convert) is needed")

HEADER_LINE = (0x18, 0x14, 0x1E)  # the line two pixels above the header's bottom edge
TOGGLED = (0x0E, 0x02, 0x20)      # a selected route button
PLAIN = (0x11, 0x0E, 0x16)        # a route button not selected


def grab(path):
    """Captures the whole X screen; returns (width, height, rgb bytes)."""
    subprocess.run(["import", "-window", "root", path], check=True, capture_output=True, timeout=60)
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                          text=True, timeout=60).stdout.split()
    w, h = int(size[0]), int(size[1])
    raw = subprocess.run([convert, path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                         timeout=60).stdout
    return w, h, raw


def pixel(shot, x, y):
    w, _, raw = shot
    i = (y * w + x) * 3
    return tuple(raw[i:i + 3])


def find_header(shot):
    """The editor's top-left corner, from the long 0x18141e line 54 pixels below it."""
    w, h, raw = shot
    for y in range(h):
        row = raw[y * w * 3:(y + 1) * w * 3]
        xs = [x for x in range(0, w, 2) if tuple(row[x * 3:x * 3 + 3]) == HEADER_LINE]
        if len(xs) > 400:
            left, right = xs[0], xs[-1]
            while left > 0 and tuple(row[(left - 1) * 3:left * 3]) == HEADER_LINE:
                left -= 1
            while right + 1 < w and tuple(row[(right + 1) * 3:(right + 2) * 3]) == HEADER_LINE:
                right += 1
            return left, y - 54, right - left + 1
    return None


def window_geometry():
    """(x, y, width, height) of the visible MORVA window, or None."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^MORVA$"], capture_output=True,
                         text=True, timeout=30).stdout.split()
    if not ids:
        return None
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]], capture_output=True, text=True,
                         timeout=30).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


home = os.path.join(args.work, "home")
os.makedirs(home)
marker = os.path.join(home, ".config", "QORA", "morva_tour_seen")
env = dict(os.environ, HOME=home)
env.pop("XDG_CONFIG_HOME", None)
env.pop("MORVA_LOG_STDERR", None)
log = open(os.path.join(args.work, "standalone.log"), "w")
proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT)
shot_path = os.path.join(args.work, "standalone.png")
found = None
try:
    # First run: the guided tour dims the editor until it is clicked through (15 steps; a click
    # outside the card goes on), after which the tour is remembered for this user.
    deadline = time.time() + 30
    geometry = None
    while time.time() < deadline and geometry is None:
        time.sleep(1.0)
        mt.check(proc.poll() is None, f"MORVA exited early with {proc.returncode}")
        geometry = window_geometry()
    mt.check(geometry is not None, "the MORVA window did not appear")
    time.sleep(2.0)
    shot = grab(shot_path)
    mt.check(find_header(shot) is None, f"the first-run tour does not dim the editor (see {shot_path})")
    mt.check(not os.path.exists(marker), "the tour was marked seen before it ended")

    wx, wy, ww, wh = geometry
    for _ in range(15):
        subprocess.run(["xdotool", "mousemove", str(wx + 30), str(wy + wh - 30), "click", "1"], check=True,
                       capture_output=True, timeout=30)
        time.sleep(0.3)

    deadline = time.time() + 30
    while time.time() < deadline and found is None:
        time.sleep(1.0)
        mt.check(proc.poll() is None, f"MORVA exited early with {proc.returncode}")
        shot = grab(shot_path)
        found = find_header(shot)
    mt.check(os.path.isfile(marker), f"the finished tour left no marker at {marker}")
finally:
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    log.close()

# The plug-in logs to its rotating file in the user's log folder, never to standard output (nor,
# unless MORVA_LOG_STDERR asks, to standard error).
plugin_log = os.path.join(home, ".config", "QORA", "MORVA", "logs", "morva.log")
mt.check(os.path.isfile(plugin_log) and "QoraPlugin created." in open(plugin_log).read(),
         f"no plug-in log lines in {plugin_log}")
# Its first start plays at once: the factory kit and the demo loop installed beside it were loaded.
log_text = open(plugin_log).read()
mt.check("(kit 'MORVA - Factory', loop 'MORVA Demo Loop 96 BPM.wav')" in log_text,
         f"the first start did not load the factory kit and demo loop (see {plugin_log})")
console = open(os.path.join(args.work, "standalone.log")).read()
mt.check("QoraPlugin" not in console, f"plug-in log lines on the console: {console[:300]!r}")

mt.check(found is not None, f"no editor header found on the screen (see {shot_path})")
x0, y0, width = found
print(f"editor at ({x0}, {y0}), header line {width} pixels wide")
mt.check(width == 1220, f"header line only {width} pixels wide")


def near(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


# Header: the tour ends on the route it started from (DRUMS), although its slicer steps switch
# to SLICER on the way: DRUMS selected and SLICER not, at their places around the centre.
mt.check(near(pixel(shot, x0 + 544, y0 + 18), TOGGLED), f"DRUMS fill {pixel(shot, x0 + 544, y0 + 18)}")
mt.check(near(pixel(shot, x0 + 616, y0 + 18), PLAIN), f"SLICER fill {pixel(shot, x0 + 616, y0 + 18)}")
# The rule under the header glows violet in the middle.
rule = pixel(shot, x0 + 610, y0 + 55)
mt.check(rule[2] > 80 and rule[2] > rule[1], f"header rule {rule}")
# Both panel areas: the main area's dark gradient on the left (drums) and the right (slicer),
# and the boundary between the two panels at 500 pixels.
for name, x in (("drums", x0 + 250), ("slicer", x0 + 860)):
    p = pixel(shot, x, y0 + 300)
    mt.check(8 <= max(p) <= 0x30 and near(p, (p[0], p[0], p[0]), 4), f"{name} area background {p}")
# The drums panel's pad grid (its 10-pixel margin, 0x0A080C) ends at 500 pixels, where the
# slicer panel begins: its edge, then the waveform of the demo loop a first start shows, violet.
grid = pixel(shot, x0 + 497, y0 + 200)
mt.check(near(grid, (0x0A, 0x08, 0x0C), 3), f"drum pad grid margin {grid}")
edge = pixel(shot, x0 + 500, y0 + 200)
mt.check(not near(edge, grid, 3), f"no slicer panel edge at 500 pixels: {edge}")
wave = pixel(shot, x0 + 501, y0 + 200)
mt.check(wave[2] > wave[1] + 20, f"slicer waveform {wave}")
mt.done("test_standalone")
