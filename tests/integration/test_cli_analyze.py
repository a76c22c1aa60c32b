"""morva-cli analyze on generated files: drum classes, tempo, key and the failure cases."""

import json
import math
import os
import random

import morvatest as mt

args = mt.parse_args()
mt.check(args.cli != "", "morva-cli was not built")
RATE = 44100


def analyze(path, *extra, expect_ok=True):
    rc, out, err = mt.run([args.cli, "analyze", path, *extra], expect_ok=expect_ok)
    return rc, (json.loads(out) if rc == 0 else None), out, err


def wav(name, channels, bits=16):
    path = os.path.join(args.work, name)
    mt.write_wav(path, RATE, channels, bits)
    return path


# A 0.3 s decaying 55 Hz sine, 40 ms of noise, 2 s of a 1 kHz sine, cut at their starts.
rng = random.Random(7)
kick = [0.8 * math.sin(2 * math.pi * 55 * i / RATE) * math.exp(-i / RATE / 0.1)
        for i in range(int(0.3 * RATE))]
hat = [rng.uniform(-0.5, 0.5) for _ in range(int(0.04 * RATE))]
vocal = [0.5 * math.sin(2 * math.pi * 1000 * i / RATE) for i in range(2 * RATE)]
drums = wav("drums.wav", [kick + hat + vocal], bits=32)
markers = f"markers:0,{len(kick)},{len(kick) + len(hat)}"
_, doc, _, _ = analyze(drums, "--slice", markers)
mt.check(doc["sampleRate"] == RATE and doc["channels"] == 1, "file layout")
mt.check(doc["frames"] == len(kick) + len(hat) + len(vocal), f"frames {doc['frames']}")
names = [s["tagName"] for s in doc["slices"]]
mt.check(names == ["Kick", "Hi-Hat", "Vocal"], f"tags {names}")
mt.check([s["tag"] for s in doc["slices"]] == [1, 3, 8], "tag numbers")
mt.check([s["name"] for s in doc["slices"]] == ["S1", "S2", "S3"], "slice names")
mt.check([s["index"] for s in doc["slices"]] == [0, 1, 2], "slice indices")
mt.check(doc["slices"][1]["start"] == len(kick) and doc["slices"][2]["end"] == doc["frames"],
         "slice bounds")
mt.check(all(s["rms"] > 0 for s in doc["slices"]), "slice levels")
expected_keys = {"file", "sampleRate", "channels", "frames", "tempo", "key", "onsets", "onsetSeconds", "slices",
                 "groove"}
mt.check(set(doc) == expected_keys, f"keys {sorted(doc)}")
mt.check(set(doc["tempo"]) == {"bpm", "confidence", "reliable"}, "tempo keys")
mt.check(set(doc["key"]) == {"index", "minor", "confidence", "name"}, "key keys")
mt.check(set(doc["groove"]) == {"offsets", "stepsWithOnsets", "meanAbsDeviation"}, "groove keys")
mt.check(len(doc["groove"]["offsets"]) == 16, "16 groove offsets")
mt.check(all(set(s) == {"index", "name", "start", "end", "rms", "tag", "tagName"} for s in doc["slices"]),
         "slice keys")

# Default slicing is auto:8, as an import does.
_, doc, _, _ = analyze(drums)
mt.check(len(doc["slices"]) == 8, f"auto:8 by default, got {len(doc['slices'])}")
_, doc, _, _ = analyze(drums, "--slice", "auto:3")
mt.check(len(doc["slices"]) == 3, "auto:3")

# Eight clicks 29400 frames apart, a loop of two bars at 90 BPM: exactly 90 BPM, but not reliable
# (four bars at 180 BPM explain the clicks as well); the onsets on the clicks' first samples, the
# click on the file's first sample included (the loop starts with a hit).
clicks = [0.0] * (8 * 29400)
for k in range(8):
    for i in range(400):
        clicks[k * 29400 + i] = 0.9 * rng.uniform(-1, 1) * math.exp(-i / 60)
click_file = wav("clicks.wav", [clicks, clicks])
_, doc, _, _ = analyze(click_file)
mt.check(abs(doc["tempo"]["bpm"] - 90.0) < 0.01, f"tempo {doc['tempo']}")
mt.check(doc["tempo"]["reliable"] is False, "an octave-ambiguous tempo is not reliable")
mt.check(len(doc["onsets"]) == 8 and doc["onsets"][0] == 0, f"onsets {doc['onsets']}")
mt.check(all(abs(o - round(o / 29400) * 29400) <= 16 for o in doc["onsets"]), "onsets on the clicks")
mt.check(len(doc["onsetSeconds"]) == len(doc["onsets"])
         and all(abs(s - o / RATE) < 1e-9 for s, o in zip(doc["onsetSeconds"], doc["onsets"])),
         f"onsets in seconds {doc['onsetSeconds']}")

# --onsets-only: the same onsets, and nothing that needs the other analyses.
_, quick, _, _ = analyze(click_file, "--onsets-only")
mt.check(list(quick) == ["file", "sampleRate", "channels", "frames", "onsets", "onsetSeconds"],
         f"--onsets-only keys {list(quick)}")
mt.check(quick["onsets"] == doc["onsets"] and quick["onsetSeconds"] == doc["onsetSeconds"],
         "--onsets-only gives the full analysis's onsets")
rc, _, out, err = analyze(missing_path := os.path.join(args.work, "nothing-here.wav"), "--onsets-only",
                          expect_ok=False)
mt.check(rc != 0 and out == "" and "AudioSlicer: file not found: " + missing_path in err,
         f"--onsets-only on a missing file: {rc} {err}")
groove_detected = doc["groove"]
_, doc, _, _ = analyze(click_file, "--slice", "transient")
mt.check([sl["start"] for sl in doc["slices"]] == [0] + [o for o in doc["onsets"] if o > 0],
         f"transient slices start at 0 and at the onsets: {[sl['start'] for sl in doc['slices']]}")
_, doc, _, _ = analyze(click_file, "--slice", "transient:1.5", "--bpm", "90")
mt.check(doc["groove"] != groove_detected, "--bpm changes the groove grid (unreliable tempo: 120)")

# Eight clicks 22050 frames apart: two bars at 120 BPM, reliable (60 and 240 BPM lie outside the
# usual range).
clicks120 = [0.0] * (8 * 22050)
for k in range(8):
    for i in range(400):
        clicks120[k * 22050 + i] = 0.9 * rng.uniform(-1, 1) * math.exp(-i / 60)
_, doc, _, _ = analyze(wav("clicks120.wav", [clicks120]))
mt.check(doc["tempo"]["bpm"] == 120.0 and doc["tempo"]["reliable"] is True, f"tempo {doc['tempo']}")

# An A minor triad: "Am".
triad = [0.2 * sum(math.sin(2 * math.pi * f * i / RATE) for f in (440.0, 523.25, 659.26))
         for i in range(2 * RATE)]
_, doc, _, _ = analyze(wav("triad.wav", [triad]))
mt.check(doc["key"]["name"] == "Am" and doc["key"]["index"] == 9 and doc["key"]["minor"] is True,
         f"key {doc['key']}")
mt.check(0.55 < doc["key"]["confidence"] <= 1.0, "key confidence")

# Too short for a key: none, "?".
_, doc, _, _ = analyze(wav("short.wav", [triad[:4095]]))
mt.check(doc["key"] == {"index": -1, "minor": False, "confidence": 0.0, "name": "?"}, f"no key {doc['key']}")

# Failures: non-zero exit, the slicer's message on stderr, nothing on stdout.
missing = os.path.join(args.work, "missing.wav")
rc, _, out, err = analyze(missing, expect_ok=False)
mt.check(rc != 0 and out == "" and "AudioSlicer: file not found: " + missing in err, f"missing: {rc} {err}")

junk = os.path.join(args.work, "junk.wav")
with open(junk, "wb") as f:
    f.write(b"this is not audio at all" * 100)
rc, _, out, err = analyze(junk, expect_ok=False)
mt.check(rc != 0 and out == "" and "AudioSlicer: unsupported format or cannot open: junk.wav" in err,
         f"unsupported: {rc} {err}")

empty = os.path.join(args.work, "empty.wav")
open(empty, "wb").close()
rc, _, out, err = analyze(empty, expect_ok=False)
mt.check(rc != 0 and out == "" and "AudioSlicer: unsupported format or cannot open: empty.wav" in err,
         f"empty: {rc} {err}")

no_frames = wav("noframes.wav", [[]])
rc, _, out, err = analyze(no_frames, expect_ok=False)
mt.check(rc != 0 and out == "" and "AudioSlicer: loaded 'noframes.wav' — 1 ch, 0 samples" in err,
         f"no frames: {rc} {err}")

big = os.path.join(args.work, "big.wav")
with open(big, "wb") as f:
    f.truncate(104857600 + 1)  # sparse: takes no disk space
rc, _, out, err = analyze(big, expect_ok=False)
mt.check(rc != 0 and out == "" and "AudioSlicer: file too large (100 MB > 100 MB)" in err, f"big: {rc} {err}")
os.remove(big)

# Bad command lines.
for bad in (["--slice", "auto:0"], ["--slice", "auto:x"], ["--slice", "markers:"], ["--slice", "markers:1,-2"],
            ["--slice", "transient:abc"], ["--slice", "wild"], ["--bpm", "0"], ["--bpm", "-5"], ["--bpm", "nan"],
            ["--bpm"], ["--frobnicate"]):
    rc, _, out, err = analyze(drums, *bad, expect_ok=False)
    mt.check(rc == 2 and out == "" and "morva-cli analyze:" in err, f"{bad}: {rc} {err}")
# More positions than the slicer holds (65): an error that names the limit, not a silent cut.
positions = [1000 * i for i in range(201)]
rc, _, out, err = analyze(drums, "--slice", "markers:" + ",".join(map(str, positions)), expect_ok=False)
mt.check(rc == 2 and out == "" and "at most 65 positions" in err, f"201 markers: {rc} {err}")
_, doc, _, _ = analyze(drums, "--slice", "markers:" + ",".join(map(str, positions[:65])))
mt.check(len(doc["slices"]) == 65, f"65 markers are taken ({len(doc['slices'])} slices)")
rc, _, _ = mt.run([args.cli, "analyze"], expect_ok=False)
mt.check(rc == 2, "analyze without a file")
rc, _, _ = mt.run([args.cli, "no-such-command"], expect_ok=False)
mt.check(rc == 2, "unknown command")

# --help documents every command and option.
_, out, _ = mt.run([args.cli, "--help"])
for text in ("analyze FILE", "--slice", "auto:N", "transient[:SENSITIVITY]", "markers:A,B,...", "--bpm",
             "--onsets-only"):
    mt.check(text in out, f"--help mentions {text}")
_, out2, _ = mt.run([args.cli, "analyze", "--help"])
mt.check("--slice" in out2 and "--bpm" in out2 and "--onsets-only" in out2 and "onsetSeconds" in out2,
         "analyze --help")

mt.done("cli_analyze")
