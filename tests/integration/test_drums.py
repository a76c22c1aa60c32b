"""The drum engine through the built bundle: pads from the state document, MIDI in, audio out."""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()
RATE = 44100
W = args.work


def path(name):
    return mt.work_file(args, name)


def write_doc(name, doc):
    return mt.write_doc(args, name, doc)


def render(name, doc, notes, seconds=0.5, extra=()):
    """Renders with a state document; returns (channels, stderr)."""
    out = path(name + ".wav")
    summary, err = mt.host(args, "render", args.bundle, "--rate", str(RATE), "--block", "512",
                           "--seconds", str(seconds), "--out", out, "--state-in",
                           write_doc(name + ".json", doc), "--notes", notes, *extra)
    mt.check(summary["nonFinite"] == 0, f"{name}: finite output")
    _, chans = mt.read_wav(out)
    return chans, err


def pad(files, **fields):
    d = {"files": files}
    d.update(fields)
    return d


# Fixtures: a mono decaying ramp and a short click, written as float WAV so values are exact.
N = 2000
shape = [0.5 * (1.0 - i / N) for i in range(N)]
ramp = path("ramp.wav")
mt.write_wav(ramp, RATE, [shape], bits=32)
other = path("other.wav")
mt.write_wav(other, RATE, [[0.25] * N], bits=32)

quiet_bus = {"rv_mix": 0, "dly_mix": 0}
VEL = 100
v = VEL / 127.0
start = int(round(0.1 * RATE))

# 1. Pad 0 plays the WAV at note 36: 0.7071 x velocity on both channels, from the note's sample on.
chans, err = render("centre", {"drums": [pad([ramp])], "bus": quiet_bus}, f"0.1:36:{VEL}:0.2")
mt.check("QoraPlugin: state restored" in err, "state restored")
mt.check(all(x == 0.0 for c in chans for x in c[:start]), "silent before the note")
worst = max(abs(chans[c][start + i] - 0.70710678 * v * shape[i]) for c in (0, 1) for i in range(N))
mt.check(worst < 1e-5, f"sample at 0.7071 x velocity on both channels (worst error {worst})")
mt.check(all(x == 0.0 for c in chans for x in c[start + N + 1:]), "silent after the sample")

# 2. Pan -1 leaves the right channel silent and puts the full level on the left.
chans, _ = render("left", {"drums": [pad([ramp], pan=-1)], "bus": quiet_bus}, f"0.1:36:{VEL}:0.2")
mt.check(max(abs(x) for x in chans[1]) == 0.0, "pan -1: right channel silent")
mt.check(abs(chans[0][start + 10] - v * shape[10]) < 1e-5, "pan -1: full level left")

# 3. Choke: pad 1 (note 37) in the same group cuts pad 0 at once, on the hit's own sample
#    (which lies inside a block, not on its first sample).
cut = int(round(0.12 * RATE))
assert cut % 512 != 0
chans, _ = render("choke", {"drums": [pad([ramp], pan=-1, choke_group=1), pad([other], pan=1, choke_group=1)],
                            "bus": quiet_bus}, f"0.1:36:{VEL}:0.2,0.12:37:{VEL}:0.2")
mt.check(abs(chans[0][cut - 1]) > 0.01, "pad 0 sounds up to the choking hit")
mt.check(max(abs(x) for x in chans[0][cut:]) < 1e-6, "pad 0 silent from the choking hit's sample on")
mt.check(abs(chans[1][cut + 5] - v * 0.25) < 1e-5, "pad 1 sounds")

# 4. Sends: with reverb and delay sends a tail follows the dry hit; without them nothing does.
tail_from, tail_to = start + N + 100, int(1.5 * RATE)
wet, _ = render("sends", {"drums": [pad([ramp], send_a=0.6, send_b=0.6)],
                          "bus": {"rv_mix": 1, "dly_mix": 1, "dly_time": 300, "dly_fb": 0.4}},
                f"0.1:36:{VEL}:0.2", seconds=1.6)
dry, _ = render("nosends", {"drums": [pad([ramp])]}, f"0.1:36:{VEL}:0.2", seconds=1.6)
wet_tail = max(abs(x) for c in wet for x in c[tail_from:tail_to])
dry_tail = max(abs(x) for c in dry for x in c[tail_from:tail_to])
mt.check(wet_tail > 0.01 and dry_tail == 0.0, f"sends add a tail (wet {wet_tail}, dry {dry_tail})")
echo = start + int(RATE * 0.3)
mt.check(max(abs(x) for x in wet[0][echo:echo + N]) > 0.05, "the delay repeats the hit after 300 ms")

# 5. State round trip: byte for byte, files and values kept.
doc = {"drums": [pad([ramp, other], volume=0.8, tune=-2.5, choke_group=3, polyphony=1, send_a=0.25,
                     comp_on=True, eq_on=True, sat_on=True, sat_drive=0.3, muted=True)],
       "bus": {"rv_size": 0.3, "rv_mix": 0.7, "rv_damp": 0.6, "dly_time": 123, "dly_mix": 0.4, "dly_fb": 0.2}}
first, second = path("first.json"), path("second.json")
mt.host(args, "render", args.bundle, "--state-in", write_doc("rt.json", doc), "--state-out", first)
mt.host(args, "render", args.bundle, "--state-in", first, "--state-out", second)
a, b = open(first, "rb").read(), open(second, "rb").read()
mt.check(a == b, "drum state round trip is byte-identical")
saved = json.loads(a)
mt.check(saved["drums"][0]["files"] == [ramp, other], "files kept in slot order")
mt.check(saved["drums"][0]["choke_group"] == 3 and saved["bus"]["dly_time"] == 123.0, "values kept")
mt.check(len(saved["drums"]) == 16 and saved["drums"][5]["midi_note"] == 41, "16 pads, notes 36 + i")

# 6. Bad input: logged, no crash, what loaded stays loaded.
junk = path("junk.wav")
with open(junk, "w") as f:
    f.write("definitely not audio")
truncated = path("truncated.wav")
with open(ramp, "rb") as f:
    head = f.read(60)
with open(truncated, "wb") as f:
    f.write(head)
chans, err = render("bad", {"drums": [pad([ramp, junk, truncated, path("missing.wav")])], "bus": quiet_bus},
                    f"0.1:36:{VEL}:0.2")
mt.check("DrumPad: cannot read '" + junk + "'" in err, "non-audio file logged")
mt.check("DrumPad: cannot read '" + truncated + "'" in err, "truncated file logged")
mt.check(abs(chans[0][start + 10] - 0.70710678 * v * shape[10]) < 1e-5, "the good sample still plays")

# A broken document changes nothing: the new instance keeps the factory kit it loads, so the
# document's pad is one that kit leaves empty.
factory_kit = json.load(open(os.path.join(mt.binary_dir(args.bundle), "Resources", "Kits",
                                          "MORVA Factory", "kit.json")))
filled = {p["index"] for p in factory_kit["pads"] if p["samples"]}
free = min(i for i in range(15) if i not in filled)
chans, err = render("badfiles", {"drums": [{}] * free + [pad([ramp]), {"files": "not-a-list"}]},
                    f"0.1:{36 + free}:{VEL}:0.2")
mt.check("QoraPlugin: failed to restore state" in err, "files that is not an array aborts the restore")
mt.check(max(abs(x) for x in chans[0]) == 0.0, "a broken document applies nothing, not even the pads before the error")

chans, err = render("badtype", {"drums": [{"volume": "loud"}]}, f"0.1:36:{VEL}:0.2")
mt.check("QoraPlugin: failed to restore state" in err and "type must be number" in err, "wrong type logged")

mt.done("drums")
