"""Host automation through the built bundle: the parameter list a host sees, parameter changes as
automation makes them, their place in the saved project, and their smoothing under a held note."""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()
RATE = 48000
W = args.work


def path(name):
    return mt.work_file(args, name)


def write_doc(name, doc):
    return mt.write_doc(args, name, doc)


def render(name, doc, notes, seconds, *extra):
    out = path(name + ".wav")
    summary, _ = mt.host(args, "render", args.bundle, "--rate", str(RATE), "--block", "512", "--seconds", str(seconds),
                         "--out", out, "--state-in", write_doc(name + ".json", doc), "--notes", notes, *extra)
    mt.check(summary["nonFinite"] == 0, f"{name}: finite output")
    return mt.read_wav(out)[1]


LV2 = mt.is_lv2(args.bundle)


def text(ours_, plain):
    """A value as a host types it: our own texts through VST3; LV2 hosts know plain numbers only."""
    return plain if LV2 else ours_


# 1. The host lists our named, automatable parameters (VST3: before its MIDI controller
#    stand-ins; LV2 adds its own bypass switch).
info, _ = mt.host(args, "info", args.bundle)
params = info["parameters"]
ours = [p for p in params if not p["name"].startswith("MIDI CC") and p["name"] != "Bypass"]
mt.check(len(ours) >= 48 and all(p["automatable"] for p in ours), f"48 or more automatable parameters ({len(ours)})")
if LV2:
    mt.check(not any(p["name"].startswith("MIDI CC") for p in params), "no MIDI controller stand-ins in LV2")
else:
    first_cc = next(i for i, p in enumerate(params) if p["name"].startswith("MIDI CC"))
    mt.check(all(params.index(p) < first_cc for p in ours), "the real parameters come before the MIDI controllers")
names = [p["name"] for p in ours]
for name in ("Pad 1 Volume", "Pad 16 Mute", "Reverb Size", "Delay Time", "Slice 1 Volume", "Slice 16 Transpose"):
    mt.check(name in names, f"{name} listed")
delay = next(p for p in ours if p["name"] == "Delay Time")
if LV2:  # the host shows the plain range the bundle declares
    mt.check(delay["text"] == "375", f"Delay Time shows {delay['text']}")
else:
    mt.check(delay["label"] == "ms" and delay["text"].endswith("ms"), "units in label and text")

# A held pad: a constant sample in loop mode, so its level shows sample by sample.
dc = path("dc.wav")
mt.write_wav(dc, RATE, [[0.5] * RATE], bits=32)
doc = {"drums": [{"files": [dc], "playbackMode": "loop"}], "bus": {"rv_mix": 0, "dly_mix": 0}}
held = "0.0:36:127:2.0"

# 2. "Pad 1 Volume" at 0 silences pad 1; the same render without it sounds.
loud = render("loud", doc, held, 0.5)
mt.check(max(abs(x) for x in loud[0]) > 0.3, "pad 1 sounds")
silent = render("silent", doc, held, 0.5, "--param", "Pad 1 Volume=0")
mt.check(max(abs(x) for c in silent for x in c) == 0.0, "Pad 1 Volume = 0 silences pad 1")

# 3. An automated value is the project's value: saved, and played again after a restore.
state = path("automated.json")
mt.host(args, "render", args.bundle, "--rate", str(RATE), "--seconds", "0.1", "--state-in", write_doc("base.json", doc),
        "--param", "Pad 1 Volume=0.25", "--param", "Pad 1 Pan=" + text("L 0.5", "-0.5"),
        "--param", "Delay Time=" + text("500 ms", "500"),
        "--state-out", state)
with open(state, encoding="utf-8") as f:
    saved = json.load(f)
mt.check(abs(saved["drums"][0]["volume"] - 0.25) < 1e-6, "the volume is saved")
mt.check(abs(saved["drums"][0]["pan"] + 0.5) < 1e-6, "the pan is saved")
mt.check(abs(saved["bus"]["dly_time"] - 500.0) < 1e-3, "the delay time is saved")
saved["bus"]["dly_mix"] = 0
saved["bus"]["rv_mix"] = 0
again = render("restored", saved, held, 0.3)
ratio = max(abs(x) for x in again[1]) / max(abs(x) for x in loud[1])
# Pan -0.5 puts sin(pi/8) of the level on the right, against 0.7071 at the centre.
mt.check(abs(ratio - 0.25 * math.sin(math.pi / 8) / 0.70710678) < 0.01, f"the restored pad plays at its saved volume and pan ({ratio:.4f})")

# 4. A change in the middle of the held note ramps: no step between samples beyond the ramp's share.
moved = render("ramp", doc, held, 1.0, "--param", "Pad 1 Volume=0.1@0.5")
left = moved[0]
at = int(0.5 * RATE) // 512 * 512  # the change arrives with its block
before, after = left[at - 10], left[at + 2000]
mt.check(abs(before - 0.5 * 0.70710678) < 1e-4 and abs(after - 0.05 * 0.70710678) < 1e-4, "from the old level to the new")
steps = [abs(left[i + 1] - left[i]) for i in range(at - 100, at + 2000)]
largest = max(steps)
full = abs(before - after)
mt.check(largest < full / 100, f"no zipper step: largest {largest:.6f} of a {full:.4f} change")
ramp_len = sum(1 for s in steps if s > 1e-7)
mt.check(48 <= ramp_len <= 960, f"the change takes a few milliseconds ({ramp_len} samples)")

mt.done("parameters")
