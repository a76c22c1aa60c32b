"""The whole project through the built bundle: every pad setting survives save and reopen and
still sounds; missing samples are remembered; a broken document changes nothing; the note route
is part of the project; BPM SYNC follows the host tempo with no editor open."""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()
RATE = 48000


def path(name):
    return os.path.join(args.work, name)


def write_json(name, doc):
    with open(path(name), "w", encoding="utf-8") as f:
        json.dump(doc, f)
    return path(name)


def render(doc_in, *extra, seconds="1.5"):
    """Renders with the document as state; returns (channels, saved document bytes, stderr)."""
    out, state_out = path("out.wav"), path("state-out.json")
    for f in (out, state_out):
        if os.path.exists(f):
            os.remove(f)
    cmd = ["render", args.bundle, "--rate", str(RATE), "--seconds", seconds, "--out", out, "--state-out", state_out]
    if doc_in:
        cmd += ["--state-in", doc_in]
    summary, err = mt.host(args, *cmd, *extra)
    mt.check(summary["nonFinite"] == 0, "finite output")
    _, channels = mt.read_wav(out)
    return channels, open(state_out, "rb").read(), err


def energy(channel, start_s, end_s):
    part = channel[int(start_s * RATE):int(end_s * RATE)]
    return math.sqrt(sum(v * v for v in part) / max(1, len(part)))


def sounding_length(channel, start_s, threshold=0.01):
    """Seconds from start_s to the last sample above the threshold."""
    last = int(start_s * RATE)
    for i in range(int(start_s * RATE), len(channel)):
        if abs(channel[i]) > threshold:
            last = i
    return (last - int(start_s * RATE)) / RATE


# A 0.1 s burst: a one-shot is over long before a held note ends, a loop is not.
burst = [0.6 * math.sin(i * 2 * math.pi * 200 / RATE) for i in range(RATE // 10)]
mt.write_wav(path("burst.wav"), RATE, [burst])

# 1. Every pad setting at non-default values survives save -> restore in a fresh instance -> save.
every = {
    "name": "Big Room", "midi_note": 36, "volume": 0.5, "pan": -0.25, "tune": -3.0, "decay": 0.75,
    "start_trim": 0.125, "end_trim": 0.875, "muted": True, "soloed": True, "choke_group": 3, "polyphony": 1,
    "send_a": 0.25, "send_b": 0.5, "comp_on": True, "eq_on": True, "sat_on": True, "sat_drive": 0.75,
    "playbackMode": "loop", "velocityCurve": "exponential", "rrMode": "randomNoRepeat",
    "compressor": {"enabled": True, "threshold": -30.0, "ratio": 8.0, "attack": 1.5, "release": 120.0, "makeup": 6.0},
    "eq": {"enabled": True, "lowShelf": {"freq": 60.0, "gain": 3.0, "q": 0.5},
           "midPeak": {"freq": 2500.0, "gain": -4.0, "q": 2.0}, "highShelf": {"freq": 10000.0, "gain": 2.0, "q": 0.5}},
    "saturation": {"enabled": True, "drive": 0.75, "type": "tube"},
    "velFilter": {"enabled": True, "baseCutoff": 800.0, "maxCutoff": 12000.0, "resonance": 1.5},
    "files": [path("burst.wav")],
}
_, first, _ = render(write_json("every.json", {"drums": [every]}), seconds="0.1")
_, second, _ = render(write_json("first.json", json.loads(first)), seconds="0.1")
mt.check(first == second, "save -> reopen -> save is byte-identical")
saved = json.loads(first)["drums"][0]
for key, value in every.items():
    mt.check(saved[key] == value, f"pad setting {key}: {saved[key]} != {value}")

# 2. The reopened pad sounds as it was set: loop mode keeps sounding while the note is held, and
#    the compressor changes the level.
def pad_doc(**settings):
    pad = {"files": [path("burst.wav")], "midi_note": 36}
    pad.update(settings)
    return write_json("pad.json", json.loads(render(write_json("pad-in.json", {"drums": [pad]}), seconds="0.1")[1]))


held = ("--notes", "0.1:36:127:1.2")
oneshot, _, _ = render(pad_doc(), *held)
looped, _, _ = render(pad_doc(playbackMode="loop"), *held)
mt.check(energy(oneshot[0], 0.6, 1.2) < 1e-4, "a one-shot burst is over while the note is still held")
mt.check(energy(looped[0], 0.6, 1.2) > 0.05, "the reopened loop pad keeps sounding while the note is held")
squeezed, _, _ = render(pad_doc(compressor={"enabled": True, "threshold": -40.0, "ratio": 20.0, "attack": 0.1,
                                            "release": 50.0, "makeup": 0.0}), *held)
plain, squeezed_level = energy(oneshot[0], 0.12, 0.2), energy(squeezed[0], 0.12, 0.2)
mt.check(squeezed_level < 0.6 * plain, f"the reopened compressor lowers the level ({squeezed_level} vs {plain})")

# 3. Missing drum and loop paths survive a round trip.
gone_pad = os.path.join(args.work, "moved", "kick.wav")
gone_loop = os.path.join(args.work, "moved", "gone-loop.wav")
missing = {"drums": [{"files": [path("burst.wav"), gone_pad]}],
           "slicer": {"file": gone_loop, "markers": [0, 12000, 24000], "slice_params": [{"volume": 0.5}, {"gate": True}]}}
_, out, err = render(write_json("missing.json", missing), seconds="0.1")
doc = json.loads(out)
mt.check(doc["drums"][0]["files"] == [path("burst.wav"), gone_pad], f"drum files {doc['drums'][0]['files']}")
mt.check(doc["slicer"]["file"] == gone_loop, "the missing loop's path is kept")
mt.check(doc["slicer"]["markers"] == [0, 12000, 24000], "the missing loop's markers are kept")
mt.check(doc["slicer"]["slice_params"][1]["gate"] is True, "the missing loop's slice settings are kept")
_, again, _ = render(write_json("missing-saved.json", doc), seconds="0.1")
mt.check(again == out, "missing paths survive a second round trip")

# 4. A document whose last section is broken leaves the saved state byte-identical to before.
# A new instance loads the factory content in the background; a broken document leaves it in
# place, and a render offline waits for that load, so both saves come after it has ended.
_, fresh, _ = render(None, "--offline", seconds="0.1")
broken = {"project": {"name": "Changed", "bpm": 90}, "tour_seen": True, "drums": [{"volume": 0.1}],
          "bus": {"rv_size": "large"}}
_, after, err = render(write_json("broken.json", broken), "--offline", seconds="0.1")
mt.check(after == fresh, "a broken document changes nothing")
mt.check(err.count("QoraPlugin: failed to restore state") == 1, "one clear log line")

# 5. "route": "slicer" sends note 36 to slice 1 after a reopen.
hits = [0.0] * RATE
for k in range(4):
    for i in range(12000):
        hits[k * 12000 + i] = 0.5 * math.sin(i * 2 * math.pi * (220 + 110 * k) / RATE)
mt.write_wav(path("loop.wav"), RATE, [hits, hits])
slicer = {"file": path("loop.wav"), "markers": [0, 12000, 24000, 36000], "original_bpm": 120.0}
for route, sounds in (("slicer", True), ("drums", False)):
    _, saved, _ = render(write_json("route-in.json", {"route": route, "slicer": slicer}), seconds="0.1")
    out, _, _ = render(write_json("route.json", json.loads(saved)), "--notes", "0.1:36:127:0.5")
    level = energy(out[0], 0.12, 0.3)
    mt.check((level > 0.05) == sounds, f"route {route}: note 36 level {level}")

# 6. BPM SYNC without an editor: a slice cut at 120 BPM sounds about twice as long at 60 BPM
#    (rendered offline, so the note waits for the stretch however busy the machine is).
synced = dict(slicer, bpm_sync=True)
lengths = {}
for bpm in (120, 60):
    out, _, _ = render(write_json("sync.json", {"route": "slicer", "slicer": synced}), "--bpm", str(bpm), "--offline",
                       "--notes", "0.5:36:127:1.5", seconds="2.0")
    lengths[bpm] = sounding_length(out[0], 0.5)
ratio = lengths[60] / max(1e-6, lengths[120])
mt.check(1.8 < ratio < 2.2, f"slice lengths {lengths} (ratio {ratio:.2f})")

mt.done("test_project")
