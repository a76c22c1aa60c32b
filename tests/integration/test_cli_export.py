"""morva-cli export, stretch, render-slice and pattern, checked with independent readers:
sox --i and Python's wave module for the WAV files, mido for the MIDI files."""

import json
import math
import os
import subprocess
import wave

import morvatest as mt

args = mt.parse_args()
mt.check(args.cli != "", "morva-cli was not built")
RATE = 44100
N = 2 * RATE


def cli(*extra, expect_ok=True):
    rc, out, err = mt.run([args.cli, *extra], expect_ok=expect_ok)
    return rc, (json.loads(out) if rc == 0 else None), err


def soxi(path, flag):
    return subprocess.run(["sox", "--i", flag, path], capture_output=True, text=True,
                          check=True).stdout.strip()


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(1, len(values)))


work = args.work
left = [0.5 * math.sin(2 * math.pi * 441 * i / RATE) for i in range(N)]
right = [0.25 * math.sin(2 * math.pi * 300 * i / RATE) for i in range(N)]
loop = os.path.join(work, "loop.wav")
mt.write_wav(loop, RATE, [left, right], bits=16)
_, (q_left, q_right) = mt.read_wav(loop)  # the input as the 16-bit file holds it

# --- export -----------------------------------------------------------------------------------
out_dir = os.path.join(work, "exported", "slices")
os.makedirs(out_dir)
with open(os.path.join(out_dir, "slice_03.wav"), "wb") as f:
    f.write(b"old contents that must be replaced" * 1000)
_, doc, _ = cli("export", loop, "--slice", "auto:4", "--out", out_dir)
names = [f"slice_{i:02d}.wav" for i in range(1, 5)]
mt.check(doc["written"] == 4, f"written {doc['written']}")
mt.check([os.path.basename(p) for p in doc["files"]] == names, f"files {doc['files']}")
for i, name in enumerate(names):
    path = os.path.join(out_dir, name)
    mt.check(soxi(path, "-c") == "2" and soxi(path, "-r") == str(RATE), f"{name} channels/rate")
    mt.check(soxi(path, "-s") == str(N // 4) and soxi(path, "-b") == "16", f"{name} length/bits")
    mt.check(soxi(path, "-e") == "Signed Integer PCM", f"{name} encoding")
    with wave.open(path, "rb") as w:
        mt.check(w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == RATE
                 and w.getnframes() == N // 4, f"{name} through wave")
    _, (l, r) = mt.read_wav(path)
    first = i * (N // 4)
    worst = max(max(abs(a - b) for a, b in zip(l, q_left[first:first + N // 4])),
                max(abs(a - b) for a, b in zip(r, q_right[first:first + N // 4])))
    mt.check(worst <= 2.0 / 32768, f"{name} holds its range of the loop (error {worst})")

# Markers: only the slices that exist; a mono file at 48 kHz keeps its layout.
mono = os.path.join(work, "mono48.wav")
mt.write_wav(mono, 48000, [[0.3 * math.sin(i * 0.05) for i in range(12000)]])
mono_dir = os.path.join(work, "mono_out")
_, doc, _ = cli("export", mono, "--slice", "markers:0,5000,5000,9000", "--out", mono_dir)
mt.check(doc["written"] == 3, f"markers export {doc}")
path = os.path.join(mono_dir, "slice_03.wav")
mt.check(soxi(path, "-c") == "1" and soxi(path, "-r") == "48000" and soxi(path, "-s") == "3000",
         "mono slice layout")

# --- stretch ----------------------------------------------------------------------------------
def stretched(name, *extra):
    path = os.path.join(work, name)
    _, doc, _ = cli("stretch", loop, "--out", path, *extra)
    rate, chans = mt.read_wav(path)
    mt.check(soxi(path, "-e") == "Floating Point PCM" and soxi(path, "-b") == "32", f"{name} float")
    mt.check(rate == RATE and len(chans) == 2 and len(chans[0]) == doc["frames"], f"{name} layout")
    return doc, chans


for host_bpm in ("120", "120.1"):  # inside the bypass: exact copies
    doc, (l, r) = stretched(f"copy{host_bpm}.wav", "--from", "120", "--to", host_bpm)
    mt.check(doc["frames"] == N, f"copy length at {host_bpm}")
    mt.check(max(abs(a - b) for a, b in zip(l, q_left)) < 1e-4 and
             max(abs(a - b) for a, b in zip(r, q_right)) < 1e-4, f"exact copy at {host_bpm}")

doc, _ = stretched("half.wav", "--from", "90", "--to", "180")
mt.check(doc["frames"] == N // 2 and doc["factor"] == 0.5, f"90 → 180: {doc}")
doc, _ = stretched("clamped.wav", "--from", "200", "--to", "40", "--slice", "auto:8", "--index", "0")
mt.check(doc["inputFrames"] == N // 8 and doc["frames"] == 4 * (N // 8), f"clamped to 4: {doc}")
doc, (l, r) = stretched("longer.wav", "--from", "150", "--to", "100")
mt.check(doc["frames"] == round(1.5 * N), f"1.5: {doc}")
in_level, out_level, tail_level = rms(q_left), rms(l[1000:]), rms(l[-300:])
mt.check(abs(out_level - in_level) < 0.03 * in_level, f"level kept ({out_level} vs {in_level})")
mt.check(abs(tail_level - in_level) < 0.06 * in_level, f"tail covered ({tail_level} vs {in_level})")

# --- render-slice -----------------------------------------------------------------------------
def rendered(name, params, index="1", bits=None):
    path = os.path.join(work, name)
    extra = ["--bits", bits] if bits else []
    _, doc, _ = cli("render-slice", loop, "--slice", "auto:4", "--index", index, "--params",
                    json.dumps(params), "--out", path, *extra)
    rate, chans = mt.read_wav(path)
    mt.check(rate == RATE and len(chans) == 2 and len(chans[0]) == doc["frames"], f"{name} layout")
    return doc, chans, path


quarter = N // 4
doc, _, path = rendered("up.wav", {"tune": 12})
mt.check(doc["frames"] == quarter // 2 and soxi(path, "-b") == "16", f"tune +12 halves: {doc}")
doc, _, _ = rendered("down.wav", {"tune": -12})
mt.check(doc["frames"] == 2 * quarter, f"tune -12 doubles: {doc}")
doc, (l, r), _ = rendered("left.wav", {"pan": -1, "volume": 0.5}, bits="32")
mt.check(max(abs(v) for v in r) == 0.0, "hard left: right channel silent")
first = quarter
mt.check(max(abs(a - math.sqrt(2) * 0.5 * b) for a, b in zip(l, q_left[first:first + quarter])) < 1e-5,
         "hard left: left at √2 × volume")
doc, (l, _), _ = rendered("faded.wav", {"fade_in": 0.5, "decay": 0.1, "start_trim": 0.5}, bits="32")
mt.check(doc["frames"] == quarter // 2 and l[0] == 0.0, f"fade and trim: {doc}")

# Values out of range are clamped into the value table's range, each with one warning naming its
# key: a tune of -1000 (or beyond float's range) renders as -12, not gigabytes or a crash.
for wild in (-1000, -1e300):
    path = os.path.join(work, "wild.wav")
    _, doc, err = cli("render-slice", loop, "--slice", "auto:4", "--index", "1", "--params",
                      json.dumps({"tune": wild, "volume": 50}), "--out", path)
    mt.check(doc["frames"] == 2 * quarter, f"tune {wild} clamped to -12: {doc}")
    mt.check(err.count("'tune'") == 1 and err.count("'volume'") == 1, f"one warning per clamped key: {err}")

# --- pattern ----------------------------------------------------------------------------------
import mido  # noqa: E402  (system python3-mido)

step = {"on": False, "prob": 1.0, "cond": 0}
banks = [[[dict(step) for _ in range(16)] for _ in range(16)] for _ in range(4)]
banks[2][0][0] = {"on": True, "prob": 1.0, "cond": 3}
banks[2][0][4] = {"on": True, "prob": 1.0, "cond": 0}
banks[2][15][15] = {"on": True, "prob": 0.25, "cond": 0}
banks[2][3][0] = {"on": True, "prob": 0.75, "cond": 0}
banks[0][5][5] = {"on": True, "prob": 1.0, "cond": 0}  # another bank: not exported
state = os.path.join(work, "state.json")
with open(state, "w") as f:
    json.dump({"slicer": {"file": "/music/My Loop.v2.wav", "active_bank": 2, "banks": banks}}, f)
mid_dir = os.path.join(work, "midi")
_, first_doc, _ = cli("pattern", state, "--dir", mid_dir)
_, second_doc, _ = cli("pattern", state, "--dir", mid_dir)
mt.check(os.path.basename(first_doc["file"]) == "MY_LOOP_V2_pattern.mid", f"name {first_doc}")
mt.check(os.path.basename(second_doc["file"]) == "MY_LOOP_V2_pattern(2).mid", f"second {second_doc}")
midi = mido.MidiFile(first_doc["file"])
mt.check(midi.type == 1 and midi.ticks_per_beat == 96 and len(midi.tracks) == 1, "SMF type 1, 96 tpq")
events, tick = [], 0
for msg in midi.tracks[0]:
    tick += msg.time
    if msg.is_meta:
        mt.check(msg.type == "end_of_track", f"only end of track meta, got {msg.type}")
        continue
    events.append((tick, msg.type, msg.channel, msg.note, msg.velocity))
expected = [(0, "note_on", 0, 36, 100), (0, "note_on", 0, 39, 75), (22, "note_off", 0, 36, 0),
            (22, "note_off", 0, 39, 0), (96, "note_on", 0, 36, 100), (118, "note_off", 0, 36, 0),
            (360, "note_on", 0, 51, 25), (382, "note_off", 0, 51, 0)]
mt.check(events == expected, f"events {events}")

_, doc, _ = cli("pattern", state, "--dir", mid_dir, "--label", "  ")
mt.check(os.path.basename(doc["file"]) == "pattern.mid", f"empty label {doc}")
with open(state, "w") as f:
    json.dump({"slicer": {"patterns": [[{"on": True, "prob": 0.5}]]}}, f)
_, doc, _ = cli("pattern", state, "--dir", mid_dir, "--label", "Beat")
notes = [m for m in mido.MidiFile(doc["file"]).tracks[0] if m.type == "note_on"]
mt.check(os.path.basename(doc["file"]) == "Beat_pattern.mid" and len(notes) == 1 and
         notes[0].velocity == 50, "patterns without banks")

# --- failures ---------------------------------------------------------------------------------
for cmd, code in ((["export", os.path.join(work, "missing.wav"), "--out", out_dir], 1),
                  (["export", loop, "--slice", "nonsense", "--out", out_dir], 2),
                  (["export", loop], 2),
                  (["stretch", loop, "--from", "x", "--to", "120", "--out", "x.wav"], 2),
                  (["stretch", loop, "--from", "120", "--to", "100", "--slice", "auto:4", "--out", "x.wav"], 2),
                  (["render-slice", loop, "--index", "9", "--out", os.path.join(work, "x.wav")], 1),
                  (["render-slice", loop, "--index", "0", "--params", "{\"volume\": \"loud\"}",
                    "--out", os.path.join(work, "x.wav")], 2),
                  (["render-slice", loop, "--index", "0", "--params", "{\"loudness\": 1}",
                    "--out", os.path.join(work, "x.wav")], 2),
                  (["pattern", os.path.join(work, "missing.json")], 1),
                  (["pattern", loop, "--dir", mid_dir], 1)):
    rc, _, err = cli(*cmd, expect_ok=False)
    mt.check(rc == code and err.strip() != "", f"{cmd[0]} {cmd[1:]}: exit {rc}, stderr {err!r}")

mt.done("test_cli_export")
