"""A new instance plays at once: the bundle's factory kit on the pads and its demo loop in the
slicer, loaded in the background. A restored project always wins over them, also when it comes
right after creation, while they are still loading."""

import json
import math
import os
import shutil

import morvatest as mt

args = mt.parse_args()
factory = os.path.join(mt.binary_dir(args.bundle), "Resources", "Kits", "MORVA Factory")
kit = json.load(open(os.path.join(factory, "kit.json")))
loop = os.path.join(factory, "MORVA Demo Loop 96 BPM.wav")
mt.check(os.path.isfile(loop), f"no demo loop in {factory}")
RATE = 48000


def peak(channels, start_s, end_s):
    a, b = int(start_s * RATE), int(end_s * RATE)
    return max(max((abs(v) for v in ch[a:b]), default=0.0) for ch in channels)


def render(name, *extra):
    out = os.path.join(args.work, name + ".wav")
    state = os.path.join(args.work, name + ".json")
    summary, _ = mt.host(args, "render", args.bundle, "--rate", str(RATE), "--out", out, "--state-out", state, *extra)
    mt.check(summary["nonFinite"] == 0, f"{name}: non-finite output")
    _, channels = mt.read_wav(out)
    text = open(state, encoding="utf-8").read()
    return channels, json.loads(text), text


# 1. No state, bounced (rendered offline) from the first block: note 36 at 0.05 s plays the
#    factory kick (nothing sounds by itself before it), and the saved document names every
#    factory sample and the demo loop.
channels, doc, _ = render("fresh", "--seconds", "0.5", "--offline", "--notes", "0.05:36:127:0.3")
mt.check(peak(channels, 0.0, 0.049) == 0.0, "the fresh instance sounds before any note")
mt.check(peak(channels, 0.05, 0.3) > 0.1, f"note 36 is not audible: peak {peak(channels, 0.05, 0.3)}")
for entry in kit["pads"]:
    want = [os.path.join(factory, s) for s in entry["samples"]]
    got = doc["drums"][entry["index"]]["files"]
    mt.check([os.path.realpath(f) for f in got] == [os.path.realpath(f) for f in want],
             f"pad {entry['index']}: {got} instead of {want}")
slicer = doc["slicer"]
mt.check(os.path.realpath(slicer["file"]) == os.path.realpath(loop), f"slicer file {slicer['file']!r}")
mt.check(len(slicer["slice_params"]) == 8 and len(slicer["markers"]) == 8, "the demo loop is not cut into 8 slices")
mt.check(math.isclose(slicer["original_bpm"], 96.0), f"loop tempo {slicer['original_bpm']}")
bank_a = [(row, step) for row, steps in enumerate(slicer["banks"][0]) for step, s in enumerate(steps) if s["on"]]
others = [s for bank in slicer["banks"][1:] for row in bank for s in row if s["on"]]
mt.check(len(bank_a) >= 3 and not others, f"demo pattern: bank A {bank_a}, other banks {len(others)} steps")

# 2. A project with one user pad, restored right after creation (the host restores before it
#    plays; the defaults are still loading then): exactly that pad, nothing of the defaults,
#    neither in the saved document nor in the sound. Both a complete document and a minimal one
#    that leaves the other pads and the slicer out.
user_wav = os.path.join(args.work, "user tom.wav")
mt.write_wav(user_wav, 44100, [[0.6 * math.sin(2 * math.pi * 180 * i / 44100) * math.exp(-i / 6000.0)
                                 for i in range(22050)]])
full = {"drums": [{"files": [user_wav] if i == 5 else []} for i in range(16)],
        "slicer": {"file": "", "markers": []}}
minimal = {"drums": [{} for _ in range(5)] + [{"files": [user_wav]}]}
for name, project in (("full", full), ("minimal", minimal)):
    path = os.path.join(args.work, f"project-{name}.json")
    with open(path, "w") as f:
        json.dump(project, f)
    for attempt in range(3):  # the restore meets the load at different points
        channels, doc, text = render(f"restored-{name}-{attempt}", "--state-in", path, "--seconds", "1.5",
                                     "--notes", "0.25:36:127:0.2,0.5:38:127:0.2,1.0:41:127:0.3")
        label = f"{name} #{attempt}"
        files = [p["files"] for p in doc["drums"]]
        mt.check(files[5] == [user_wav] and all(f == [] for i, f in enumerate(files) if i != 5),
                 f"{label}: pads {files}")
        mt.check(doc["slicer"]["file"] == "" and doc["slicer"]["slice_params"] == [], f"{label}: slicer {doc['slicer']['file']!r}")
        mt.check("MORVA Factory" not in text and "MORVA Demo Loop" not in text, f"{label}: the defaults leak into {text[:300]}")
        mt.check(not any(s["on"] for bank in doc["slicer"]["banks"] for row in bank for s in row),
                 f"{label}: the demo pattern stayed")
        mt.check(peak(channels, 0.0, 0.95) == 0.0, f"{label}: notes 36 and 38 still play factory sounds")
        mt.check(peak(channels, 1.0, 1.3) > 0.1, f"{label}: the user pad (note 41) is silent")

# 3. A bundle copied without its Resources: the new instance starts empty, with one log line.
bare = os.path.join(args.work, "bare", "MORVA.vst3")
binary = os.path.join("Contents", "x86_64-linux")
os.makedirs(os.path.join(bare, binary))
shutil.copy2(os.path.join(args.bundle, binary, "MORVA.so"), os.path.join(bare, binary, "MORVA.so"))
out, state = os.path.join(args.work, "bare.wav"), os.path.join(args.work, "bare.json")
summary, err = mt.host(args, "render", bare, "--rate", str(RATE), "--seconds", "1.5", "--offline",
                       "--notes", "1.0:36:127:0.3", "--out", out, "--state-out", state)
lines = [l for l in err.splitlines() if "FactoryDefaults:" in l]
instances = err.count("QoraPlugin created.")  # the host's scan makes one more
mt.check(instances >= 1 and len(lines) == instances and all("[warning]" in l and "starting empty" in l for l in lines),
         f"missing factory files, {instances} instances: {lines}")
mt.check(max(summary["peak"]) == 0.0, "an instance without factory files plays something")
doc = json.load(open(state))
mt.check(all(p["files"] == [] for p in doc["drums"]) and doc["slicer"]["file"] == "", "not empty")

mt.done("test_fresh_instance")
