"""One instrument in two formats: the VST3 and the LV2 bundle show a host the same parameters (same
names, ranges, defaults and order) and the same buses, and a project saved through one format
restores through the other and saves byte-identical."""

import math
import os
import re

import morvatest as mt

args = mt.parse_args()
if not args.lv2_bundle:
    print("test_formats: no LV2 bundle was built; nothing to compare")
    mt.done("test_formats")
    raise SystemExit(0)
RATE = 48000


def info(bundle):
    summary, _ = mt.host(args, "info", bundle)
    return summary


# 1. The same parameters with the same ranges and defaults; the same buses. VST3 hosts list them in
#    our order (its MIDI controller stand-ins after them); the LV2 bundle declares them in that
#    order, and LV2 hosts (JUCE's among them) may sort them by identifier.
vst3, lv2 = info(args.bundle), info(args.lv2_bundle)
ours = [p for p in vst3["parameters"] if not p["name"].startswith("MIDI CC") and p["name"] != "Bypass"]
theirs = {p["name"]: p for p in lv2["parameters"] if p["name"] != "Bypass"}
mt.check(sorted(p["name"] for p in ours) == sorted(theirs), f"parameter names differ: {len(ours)} VST3, {len(theirs)} LV2")
dsp = open(os.path.join(args.lv2_bundle, "dsp.ttl"), encoding="utf-8").read()
declared = re.findall(r'a lv2:Parameter ;\s*rdfs:label "([^"]+)"', dsp)
mt.check(declared == [p["name"] for p in ours], "the LV2 bundle declares the parameters in another order")
ranges = {name: (float(lo), float(hi)) for name, lo, hi in
          re.findall(r'rdfs:label "([^"]+)" ;[^.]*?lv2:minimum (\S+) ;\s*lv2:maximum ([^\s;.]+)', dsp)}
for a in ours:
    b = theirs[a["name"]]
    mt.check(abs(a["default"] - b["default"]) < 1e-4, f"{a['name']}: default {a['default']} vs {b['default']}")
    mt.check(a["steps"] == b["steps"] or a["steps"] == 0x7fffffff, f"{a['name']}: steps {a['steps']} vs {b['steps']}")
for name, unit_range in (("Delay Time", (20, 1000)), ("Pad 1 Tune", (-24, 24)), ("Slice 1 Volume", (0, 2)), ("Pad 1 Mute", (0, 1))):
    mt.check(ranges.get(name) == unit_range, f"{name}: LV2 range {ranges.get(name)}")
for key in ("name", "isInstrument", "acceptsMidi", "producesMidi", "outputBuses", "outputChannels", "inputChannels"):
    mt.check(vst3[key] == lv2[key], f"{key}: {vst3[key]} (VST3) vs {lv2[key]} (LV2)")

# 2. A project through VST3, then LV2, then VST3 again: one document all the way.
burst = [0.5 * math.sin(2 * math.pi * 180 * i / RATE) * math.exp(-i / 3000) for i in range(RATE // 8)]
mt.write_wav(mt.work_file(args, "tom.wav"), RATE, [burst])
doc = mt.write_doc(args, "project.json", {
    "project": {"name": "Both Ways", "bpm": 97.0}, "tour_seen": True, "route": "drums",
    "drums": [{"files": [mt.work_file(args, "tom.wav")], "volume": 0.5, "pan": -0.25, "tune": 2.0}],
    "slicer": {"file": "", "markers": []}})


def through(bundle, state_in, name):
    state_out, wav = mt.work_file(args, name + ".json"), mt.work_file(args, name + ".wav")
    summary, _ = mt.host(args, "render", bundle, "--offline", "--rate", str(RATE), "--seconds", "0.3",
                         "--state-in", state_in, "--state-out", state_out, "--out", wav, "--notes", "0.05:36:127:0.1")
    mt.check(summary["nonFinite"] == 0, f"{name}: finite output")
    return state_out, open(state_out, "rb").read(), open(wav, "rb").read()


first, saved_vst3, sound_vst3 = through(args.bundle, doc, "vst3")
second, saved_lv2, sound_lv2 = through(args.lv2_bundle, first, "lv2")
_, saved_back, _ = through(args.bundle, second, "vst3-again")
mt.check(saved_lv2 == saved_vst3, "the LV2 bundle saves the VST3 bundle's project differently")
mt.check(saved_back == saved_vst3, "the project changed on its way back to VST3")
mt.check(sound_lv2 == sound_vst3, "the same project sounds different in the two formats")

mt.done("test_formats")
