"""The built bundle, loaded as a DAW loads it: identity, silence, state round trip."""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()

# Identity and bus layout.
rc, out, _ = mt.run([args.host, "info", args.bundle])
info = json.loads(out)
lv2 = mt.is_lv2(args.bundle)
mt.check(info["name"] == "MORVA", f"name {info['name']}")
# Each format's own words for an instrument: VST3's category string, LV2's plug-in class.
mt.check(info["category"] == ("Instrument Plugin" if lv2 else "Instrument|Synth"), f"category {info['category']}")
mt.check(info["isInstrument"], "not an instrument")
mt.check(info["vendor"] == "QORA Audio", f"vendor {info['vendor']}")
if lv2:  # JUCE's LV2 hosting reads no version; the bundle's description carries it
    dsp = open(os.path.join(args.bundle, "dsp.ttl"), encoding="utf-8").read()
    mt.check('doap:revision "1.0.5"' in dsp, "version 1.0.5 in dsp.ttl")
else:
    mt.check(info["version"] == "1.0.5", f"version {info['version']}")
mt.check(info["inputChannels"] == 0 and info["outputChannels"] == 2, "0 in / 2 out")
mt.check(info["outputBusName"] == "Main", "output bus name")
mt.check(info["acceptsMidi"] and not info["producesMidi"], "MIDI in, no MIDI out")
# JUCE's VST3 wrapper publishes a program list only for more than one program; the single
# "Default" program is checked in-process by the processor tests.
mt.check(info["numPrograms"] <= 1, "at most one program")
mt.check(info["tailSeconds"] == 0, "no tail")

# Ten seconds with notes (and a running, looping transport) on an instance with nothing loaded
# (an empty project restored, so the factory kit a new instance loads is not there): silence, all
# finite.
empty = os.path.join(args.work, "empty.json")
with open(empty, "w") as f:
    f.write("{}")
wav = os.path.join(args.work, "ten.wav")
summary, _ = mt.host(args, "render", args.bundle, "--state-in", empty, "--seconds", "10", "--rate", "48000",
                     "--block", "480", "--out", wav, "--playing", "--bpm", "133", "--loop", "0:4",
                     "--notes", "0:36:127:0.5,1:60:100:0.5,2.5:40:90:1")
mt.check(summary["frames"] == 480000, f"frames {summary['frames']}")
mt.check(summary["nonFinite"] == 0, "finite samples")
mt.check(max(summary["peak"]) == 0.0, f"silence expected, peak {summary['peak']}")
rate, chans = mt.read_wav(wav)
mt.check(rate == 48000 and len(chans) == 2 and len(chans[0]) == 480000, "WAV layout")
mt.check(all(math.isfinite(v) and v == 0.0 for v in chans[0][::97]), "WAV silent")

# State: a document goes in raw, comes out raw, and survives a second round byte for byte.
doc_in = os.path.join(args.work, "in.json")
with open(doc_in, "w", encoding="utf-8") as f:
    f.write('{"project":{"bpm":101.5,"denominator":4,"name":"Round Trip","numerator":3,'
            '"sampleRate":48000},"tour_seen":true}')
first = os.path.join(args.work, "first.json")
second = os.path.join(args.work, "second.json")
_, err = mt.host(args, "render", args.bundle, "--state-in", doc_in, "--state-out", first)
mt.check("QoraPlugin: state restored" in err, "restore logged")
mt.host(args, "render", args.bundle, "--state-in", first, "--state-out", second)
a, b = open(first, "rb").read(), open(second, "rb").read()
mt.check(a == b, "second round trip is byte-identical")
doc = json.loads(a)
mt.check(doc["project"]["name"] == "Round Trip" and doc["tour_seen"] is True, "values kept")
mt.check(a.decode() == json.dumps(doc, separators=(",", ":"), sort_keys=True, ensure_ascii=False),
         "compact document with sorted keys")

# A broken document is logged and does not take the host down.
bad = os.path.join(args.work, "bad.json")
with open(bad, "w") as f:
    f.write("{ this is not json")
summary, err = mt.host(args, "render", args.bundle, "--state-in", bad, "--seconds", "0.5")
mt.check("QoraPlugin: failed to restore state" in err, "broken state logged")
mt.check(summary["nonFinite"] == 0, "still renders")

mt.done("foundation")
