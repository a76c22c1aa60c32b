"""A bounce sounds like playback: rendered offline (the host's non-real-time mode, as an export
sets it), every block waits for the background work its sound depends on. BPM SYNC stretches
the first note, a restored project plays every pad from its first note (a new instance's
factory kick is in test_fresh_instance), two bounces are identical and a bounce equals a real-time render once
that one has its stretched slices."""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()
RATE = 48000


def path(name):
    return mt.work_file(args, name)


def render(name, *extra):
    """Renders into name.wav; returns (channels, WAV bytes, stderr)."""
    out = path(name + ".wav")
    summary, err = mt.host(args, "render", args.bundle, "--rate", str(RATE), "--out", out, *extra)
    mt.check(summary["nonFinite"] == 0, f"{name}: non-finite output")
    _, channels = mt.read_wav(out)
    return channels, open(out, "rb").read(), err


def peak(channels, start_s, end_s):
    a, b = int(start_s * RATE), int(end_s * RATE)
    return max(max((abs(v) for v in ch[a:b]), default=0.0) for ch in channels)


def sounding_length(channel, start_s, threshold=0.01):
    last = int(start_s * RATE)
    for i in range(int(start_s * RATE), len(channel)):
        if abs(channel[i]) > threshold:
            last = i
    return (last - int(start_s * RATE)) / RATE


def burst(hz, seconds, level=0.5):
    return [level * math.sin(2 * math.pi * hz * i / RATE) for i in range(int(seconds * RATE))]


# A loop of four 0.25 s slices made at 120 BPM, each a 0.19 s burst.
loop = []
for k in range(4):
    loop += burst(220 + 110 * k, 0.19) + [0.0] * int(0.06 * RATE)
mt.write_wav(path("loop.wav"), RATE, [loop, loop])
slicer = {"file": path("loop.wav"), "markers": [0, 12000, 24000, 36000], "original_bpm": 120.0, "bpm_sync": True}

# 1. BPM SYNC with the host at 60 BPM: the very first note, in the first block, plays the slice
#    stretched to twice its length.
sync_doc = mt.write_doc(args, "sync.json", {"route": "slicer", "slicer": slicer})
lengths = {}
for bpm in (120, 60):
    out, _, err = render(f"sync-{bpm}", "--offline", "--state-in", sync_doc, "--bpm", str(bpm),
                         "--notes", "0:36:127:1.5", "--seconds", "1.5")
    lengths[bpm] = sounding_length(out[0], 0.0)
    mt.check("offline render went on" not in err, f"{bpm} BPM: the render gave up waiting: {err}")
ratio = lengths[60] / max(1e-6, lengths[120])
mt.check(1.85 < ratio < 2.15, f"first-note slice lengths {lengths} (ratio {ratio:.2f})")

# 2. A restore followed at once by a bounce: every restored pad plays from its first note.
pads = []
for k in range(16):
    mt.write_wav(path(f"pad{k}.wav"), RATE, [burst(150 + 40 * k, 0.08)])
    pads.append({"files": [path(f"pad{k}.wav")]})
kit_doc = mt.write_doc(args, "kit.json", {"drums": pads, "slicer": {"file": "", "markers": []}})
notes = ",".join(f"{0.1 * k:.1f}:{36 + k}:127:0.05" for k in range(16))
out, _, _ = render("pads", "--offline", "--state-in", kit_doc, "--notes", notes, "--seconds", "1.7")
quiet = [k + 1 for k in range(16) if peak(out, 0.1 * k, 0.1 * k + 0.08) < 0.1]
mt.check(not quiet, f"restored pads silent on their first note: {quiet}")

# 3. A whole project (pads, the slicer with BPM SYNC at another tempo, a pattern with every
#    step's probability 1 on the running transport): two bounces are byte-identical.
steps = [[{"on": (row == s % 4 and s % 2 == 0), "prob": 1.0, "cond": 0} for s in range(16)] for row in range(16)]
project = {"route": "slicer", "drums": pads, "slicer": dict(slicer, banks=[steps], active_bank=0)}
project_doc = mt.write_doc(args, "project.json", project)
bounce = ("--offline", "--state-in", project_doc, "--bpm", "90", "--playing", "--seconds", "3",
          "--notes", "0.5:38:127:0.1,1.0:40:110:0.1")
first, first_bytes, _ = render("bounce-1", *bounce)
_, second_bytes, _ = render("bounce-2", *bounce)
mt.check(peak(first, 0.0, 3.0) > 0.1, "the bounce is silent")
mt.check(first_bytes == second_bytes, "two bounces of the same project differ")

# 4. A bounce equals a real-time render once that one has its stretched slices: notes from 2 s
#    on leave the real-time worker two seconds (it needs milliseconds); a render that still
#    missed them on a loaded machine is tried again.
late = ("--state-in", sync_doc, "--bpm", "80", "--seconds", "3", "--notes", "2.0:36:127:0.5,2.5:37:100:0.4")
_, offline_bytes, _ = render("late-offline", "--offline", *late)
same = False
for attempt in range(3):
    _, live_bytes, _ = render(f"late-live-{attempt}", "--realtime", *late)
    same = live_bytes == offline_bytes
    if same:
        break
mt.check(same, "the bounce differs from the real-time render of the same project")

mt.done("test_offline")
