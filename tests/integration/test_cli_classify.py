"""morva-cli classify: whole files as slices, their features, and the failure cases."""

import json
import math
import os
import wave

import morvatest as mt

args = mt.parse_args()
mt.check(args.cli != "", "morva-cli was not built")
RATE = 44100
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "slicer", "fixtures", "oneshots")


def classify(*extra, expect_ok=True):
    rc, out, err = mt.run([args.cli, "classify", *extra], expect_ok=expect_ok)
    return rc, (json.loads(out) if out.strip() else None), err


# Two real one-shots, a generated sustained tone (by the band rules) and a 60-frame click (too short).
kick = os.path.join(FIXTURES, "h2_GMRockKit_Kick_1.wav")
hat = os.path.join(FIXTURES, "h2_Audiophob_Closed_HH_0.wav")
tone = os.path.join(args.work, "tone.wav")
mt.write_wav(tone, RATE, [[0.5 * math.sin(2 * math.pi * 1000 * i / RATE) for i in range(2 * RATE)]])
click = os.path.join(args.work, "click.wav")
mt.write_wav(click, RATE, [[0.5] * 60])
_, doc, _ = classify(kick, hat, tone, click)
mt.check([e["class"] for e in doc["files"]] == ["Kick", "Hi-Hat", "Vocal", "Slice"], f"classes {doc}")
mt.check([e["tag"] for e in doc["files"]] == [1, 3, 8, 0], "tag numbers")
mt.check([e["file"] for e in doc["files"]] == [kick, hat, tone, click], "files in the order given")
mt.check(all(set(e) == {"file", "tag", "class"} for e in doc["files"]), "no features unless asked")

# --list reads paths a line; --features adds the measures, the same for the same file.
listing = os.path.join(args.work, "list.txt")
with open(listing, "w") as f:
    f.write(f"{kick}\n\n{hat}\n")
_, doc, _ = classify("--list", listing, "--features", kick)
mt.check([e["class"] for e in doc["files"]] == ["Kick", "Kick", "Hi-Hat"], "positional files first, then the list")
features = doc["files"][0]["features"]
for key in ("lengthFrames", "sampleRate", "sub", "zeroCrossingRate", "attackMs", "rms", "wholeBand0",
            "earlyFlatness", "decay20", "tailLevel", "bursts", "zeroCrossings"):
    mt.check(key in features, f"feature {key}")
mt.check(features == doc["files"][1]["features"], "the same file twice in one run")

# The same file gives the same features in another process and after other files, in any order.
def features_by_file(*files):
    _, d, _ = classify("--features", *files)
    return {e["file"]: e["features"] for e in d["files"]}
first_run = features_by_file(kick, hat, tone)
for order in ((kick, hat, tone), (tone, hat, kick), (hat, tone, kick)):
    mt.check(features_by_file(*order) == first_run, f"features in a separate run, order {order}")
with wave.open(kick, "rb") as w:
    frames = w.getnframes()
mt.check(features["sampleRate"] == RATE and features["lengthFrames"] == frames, "whole file as one slice")

# A missing or unreadable file gets an error entry and exit code 1; the others are still classified.
junk = os.path.join(args.work, "junk.wav")
with open(junk, "wb") as f:
    f.write(b"not audio")
rc, doc, _ = classify(kick, os.path.join(args.work, "missing.wav"), junk, expect_ok=False)
mt.check(rc == 1, f"exit code {rc}")
mt.check(doc["files"][0]["class"] == "Kick", "the readable file is classified")
mt.check(doc["files"][1]["error"] == "file not found" and "error" in doc["files"][2], "errors per file")

# Files from outside are opened as the slicer opens them: a header that declares gigabytes of
# audio is refused before anything is allocated, and a FIFO named like a WAV is refused without
# waiting for a writer.
import struct
huge = os.path.join(args.work, "huge.wav")
with open(huge, "wb") as f:
    fmt = struct.pack("<HHIIHH", 1, 64, RATE, RATE * 128, 128, 16)
    f.write(b"RIFF" + struct.pack("<I", 0x7FFFFFF0) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", 0x7FFFFF00) + bytes(1024))
fifo = os.path.join(args.work, "fifo.wav")
os.mkfifo(fifo)
rc, doc, _ = classify(huge, fifo, hat, expect_ok=False)
mt.check(rc == 1 and [("error" in e) for e in doc["files"]] == [True, True, False], f"refused: {doc}")
mt.check(doc["files"][2]["class"] == "Hi-Hat", "the readable file after them is classified")

# Usage errors: no file, an unknown option, a missing list.
for extra, code in (([], 2), (["--bogus", kick], 2), (["--list", os.path.join(args.work, "none.txt")], 1)):
    rc, _, _ = classify(*extra, expect_ok=False)
    mt.check(rc == code, f"{extra}: exit code {rc}, expected {code}")

_, out, _ = mt.run([args.cli, "--help"])
mt.check("classify FILE..." in out, "--help lists classify")
mt.done("cli_classify")
