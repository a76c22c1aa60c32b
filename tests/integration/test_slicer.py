"""The slicer section of the state through the built bundle: a generated loop is loaded, its
markers, slice parameters, banks and groove survive a save and a second round byte for byte.

(Slice playback through the host, with the note route stored in the document, is covered by
test_project; the rest of the audible slicer by the in-process processor tests.)"""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()

# A one-second stereo loop at 48 kHz with four hits.
rate, frames = 48000, 48000
left = [0.0] * frames
for hit in range(4):
    for i in range(2000):
        left[hit * 12000 + i] = 0.7 * math.exp(-i / 300.0) * math.sin(i * 0.3)
loop = os.path.join(args.work, "loop.wav")
mt.write_wav(loop, rate, [left, [0.5 * v for v in left]])

step_on = {"on": True, "prob": 0.5, "cond": 3}
bank = [[dict(step_on) if (row + k) % 5 == 0 else {"on": False} for k in range(16)] for row in range(16)]
doc = {
    "project": {"bpm": 96.0, "name": "Slicer", "numerator": 4, "denominator": 4, "sampleRate": 48000},
    "tour_seen": True,
    "slicer": {
        "file": loop,
        "markers": [0, 12000, 24000, 36000, 40000],
        "bpm_sync": True,
        "no_overlap": True,
        "original_bpm": 96.0,
        "slice_params": [{"volume": 0.5, "pan": -0.25, "tune": 3, "reverse": True, "tag": 2},
                         {"fade_in": 0.1, "fade_out": 0.2, "gate": True, "decay": 0.3},
                         {"start_trim": 0.25, "end_trim": 0.75}],
        "banks": [[], bank, [], []],
        "active_bank": 1,
        "groove_on": True,
        "groove_offsets": [0.1, -0.2, 0.05],
    },
}
doc_in = os.path.join(args.work, "in.json")
with open(doc_in, "w", encoding="utf-8") as f:
    json.dump(doc, f)

first = os.path.join(args.work, "first.json")
second = os.path.join(args.work, "second.json")
summary, err = mt.host(args, "render", args.bundle, "--state-in", doc_in, "--state-out", first,
                       "--seconds", "0.5", "--rate", "48000")
mt.check("AudioSlicer: loaded 'loop.wav' — 2 ch, 48000 samples @ 48000 Hz" in err, "loop loaded")
mt.check("QoraPlugin: state restored" in err, "restore logged")
mt.check(summary["nonFinite"] == 0, "finite output")
mt.host(args, "render", args.bundle, "--state-in", first, "--state-out", second, "--seconds", "0.1")
a, b = open(first, "rb").read(), open(second, "rb").read()
mt.check(a == b, "second round trip is byte-identical")

s = json.loads(a)["slicer"]
mt.check(s["file"] == loop, f"file {s['file']}")
mt.check(s["markers"] == [0, 12000, 24000, 36000, 40000], f"markers {s['markers']}")
mt.check(len(s["slice_params"]) == 5, "one parameter object per slice")
p0, p1, p2 = s["slice_params"][:3]
mt.check(p0["volume"] == 0.5 and p0["pan"] == -0.25 and p0["tune"] == 3.0 and p0["reverse"] is True
         and p0["tag"] == 2, f"slice 1 {p0}")
mt.check(p1["gate"] is True and p1["fade_in"] == 0.10000000149011612 and p1["decay"] == 0.30000001192092896,
         f"slice 2 {p1}")
mt.check(p2["start_trim"] == 0.25 and p2["end_trim"] == 0.75, f"slice 3 {p2}")
# Slices the document leaves out keep default parameters and the tag their audio was classified
# with: slice 4 starts on a short bright ping (Perc), slice 5 is silent (unclassified).
mt.check(s["slice_params"][3]["volume"] == 1.0 and s["slice_params"][3]["tag"] == 11, "defaults")
mt.check(s["slice_params"][4]["tag"] == 0, "silent slice unclassified")
mt.check(s["bpm_sync"] is True and s["no_overlap"] is True and s["original_bpm"] == 96.0, "switches")
mt.check(s["active_bank"] == 1 and s["patterns"] == s["banks"][1], "active bank and its copy")
mt.check(s["banks"][1][5][0] == {"cond": 3, "on": True, "prob": 0.5}, "a stored step")
mt.check(s["banks"][1][0][1] == {"cond": 0, "on": False, "prob": 1.0}, "a default step")
mt.check(all(st == {"cond": 0, "on": False, "prob": 1.0} for row in s["banks"][0] for st in row), "bank A empty")
mt.check(s["groove_on"] is True and len(s["groove_offsets"]) == 16, "groove")
mt.check(abs(s["groove_offsets"][1] + 0.2) < 1e-7 and s["groove_offsets"][15] == 0.0, "groove offsets")

# A document naming a file that is gone keeps its path, markers and slice settings for the next
# save, and its switches, banks and groove apply as they are.
gone = dict(doc)
gone["slicer"] = dict(doc["slicer"], file=os.path.join(args.work, "gone.wav"))
gone_in = os.path.join(args.work, "gone.json")
with open(gone_in, "w", encoding="utf-8") as f:
    json.dump(gone, f)
third = os.path.join(args.work, "third.json")
_, err = mt.host(args, "render", args.bundle, "--state-in", gone_in, "--state-out", third, "--seconds", "0.1")
t = json.loads(open(third, "rb").read())["slicer"]
mt.check(t["file"] == gone["slicer"]["file"] and t["markers"] == doc["slicer"]["markers"], "the missing loop is remembered")
mt.check(t["slice_params"][0]["volume"] == 0.5 and t["slice_params"][0]["tag"] == 2, "its slice settings too")
mt.check(t["active_bank"] == 1 and t["no_overlap"] is True and t["groove_on"] is True, "switches, banks and groove apply")

mt.done("slicer")
