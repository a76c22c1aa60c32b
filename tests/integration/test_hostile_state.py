"""Hostile project documents through the built bundle, each made here: a nesting that would overflow
a recursive reader, lists of millions, one long file on every pad slot, a broken WAV the MPEG
decoder once played as noise, a huge kit library with many missing files. Each ends in an error
line or a bounded result, in a child whose memory is limited; the time limit only stops a hang."""

import json
import os
import signal
import struct
import subprocess
import sys

import morvatest as mt

args = mt.parse_args()
W = args.work
MIB = 1 << 20
RESIDENT_LIMIT = 500 * MIB      # what each run may use at its peak
ADDRESS_LIMIT = 4096 * MIB      # a runaway allocation fails inside the child instead of the machine
HANG_GUARD = 120                # seconds; never a measured bound
HERE = os.path.dirname(os.path.abspath(__file__))
MP3 = os.path.join(HERE, "..", "engine", "shared", "fixtures", "tone-440-660.mp3")


# Runs a command under an address-space limit and writes its exit code and peak resident memory.
# A small process of its own starts it: a child's peak counts the memory of the process it was
# forked from, which here would be this test's.
RUNNER = """
import json, os, resource, sys
limit, report, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
pid = os.fork()
if pid == 0:
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    os.execv(cmd[0], cmd)
_, status, usage = os.wait4(pid, 0)
with open(report, "w") as f:
    json.dump({"code": os.waitstatus_to_exitcode(status), "peak": usage.ru_maxrss * 1024}, f)
"""


def run_limited(name, cmd, env=None):
    """Runs `cmd` under the address-space limit; returns (exit code, stdout, stderr, peak resident bytes)."""
    out_path, err_path, report = (os.path.join(W, name + ext) for ext in (".out", ".err", ".run.json"))
    with open(out_path, "w") as out, open(err_path, "w") as err:
        runner = subprocess.Popen([sys.executable, "-c", RUNNER, str(ADDRESS_LIMIT), report, *cmd],
                                  stdout=out, stderr=err, env=env, start_new_session=True)
        try:
            runner.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            os.killpg(runner.pid, signal.SIGKILL)
            runner.wait()
            raise AssertionError(f"{name}: still running after {HANG_GUARD} s")
    with open(out_path) as f, open(err_path) as g, open(report) as r:
        result = json.load(r)
        return result["code"], f.read(), g.read(), result["peak"]


def write_text(name, text):
    p = os.path.join(W, name)
    with open(p, "w", encoding="utf-8") as f:
        f.write(text)
    return p


def wav_header(rate, channels, data_bytes, bits=16):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + data_bytes) + b"WAVE" + b"fmt "
            + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_bytes))


# A 20 MB WAV (10 M frames of 16-bit mono, 40 MB decoded): 128 separate decodes would need 5 GB.
LONG = os.path.join(W, "long.wav")
FRAMES = 10_000_000
with open(LONG, "wb") as f:
    f.write(wav_header(44100, 1, FRAMES * 2))
    block = struct.pack("<h", 4096) * (1 << 20)
    for done in range(0, FRAMES, 1 << 20):
        f.write(block[:2 * min(1 << 20, FRAMES - done)])

# A WAV header its reader refuses (0 Hz), with MPEG frames where its samples would be.
BROKEN = os.path.join(W, "broken.wav")
with open(MP3, "rb") as f:
    mpeg = f.read()
with open(BROKEN, "wb") as f:
    f.write(wav_header(0, 2, len(mpeg)) + mpeg)

# A kit library of 10 000 kit folders in a home of its own (files in a few: they only make the
# folders slower to remove again).
HOME = os.path.join(W, "home")
LIBRARY = os.path.join(HOME, "Documents", "QORA", "Kits")
for k in range(10_000):
    kit = os.path.join(LIBRARY, f"kit{k:05d}")
    os.makedirs(kit)
    if k % 100 == 0:
        with open(os.path.join(kit, f"other{k}.wav"), "wb") as f:
            f.write(b"x")
missing_pads = [{"files": [f"/old/library/kit{k:03d}/sample{k}-{j}.wav" for j in range(8)]} for k in range(16)]
missing_pads[0]["files"].append("/old/extra.wav")  # a ninth name: 129 in all, 128 read

BIG_LIST = 200_000
cases = [
    # name, document text, expected in stderr, extra host arguments, environment
    ("deep-layers", '{"drums":[{"files":["/gone/a.wav"],"layers":' + "[" * 100_000 + "1" + "]" * 100_000 + "}]}",
     "failed to restore state — the document is nested deeper than 64 levels", [], None),
    ("fifty-megabytes", '{"project":{"name":"' + "x" * (50 << 20) + '"}}',
     "failed to restore state — the document is 52428823 bytes long, more than the limit of 16777216 bytes", [], None),
    ("million-slices", '{"slicer":{"file":"/gone/loop.wav","slice_params":[' + ",".join(["{}"] * 1_000_000) + "]}}",
     "failed to restore state — the document holds more than 262144 values", [], None),
    ("long-lists", json.dumps({"slicer": {"file": "/gone/loop.wav", "slice_params": [{}] * BIG_LIST,
                                          "markers": list(range(0, 500_000, 10))}}),
     "QoraPlugin: slice_params holds 200000 entries", [], None),
    ("one-file-everywhere", json.dumps({"drums": [{"files": [LONG] * 8} for _ in range(16)], "bus": {"rv_mix": 0, "dly_mix": 0}}),
     "QoraPlugin: state restored", ["--notes", "0.1:36:127:0.2"], None),
    ("broken-wav", json.dumps({"drums": [{"files": [BROKEN]}], "bus": {"rv_mix": 0, "dly_mix": 0}}),
     "DrumPad: cannot read '" + BROKEN + "' (not a readable WAV file)", ["--notes", "0.1:36:127:0.2"], None),
    ("library-of-10000", json.dumps({"drums": missing_pads}), "QoraPlugin: state restored", [],
     dict(os.environ, HOME=HOME)),
]

results = {}
for name, text, expected, extra, env in cases:
    doc = write_text(name + ".json", text)
    wav, state_out = os.path.join(W, name + ".wav"), os.path.join(W, name + ".out.json")
    rc, out, err, peak = run_limited(name, [args.host, "render", args.bundle, "--seconds", "0.5", "--out", wav,
                                            "--state-in", doc, "--state-out", state_out, *extra], env)
    mt.check(rc == 0, f"{name}: the host survives (exit {rc}):\n{err[-2000:]}")
    mt.check(expected in err, f"{name}: '{expected}' logged:\n{err[-2000:]}")
    mt.check(peak < RESIDENT_LIMIT, f"{name}: peak resident memory {peak // MIB} MiB")
    summary = json.loads(out)
    mt.check(summary["nonFinite"] == 0, f"{name}: finite output")
    with open(state_out, encoding="utf-8") as f:
        results[name] = (summary, json.load(f), err)
    print(f"{name}: {peak // MIB} MiB at peak")

# A document refused as a whole leaves the project as a new instance has it.
_, fresh, _ = run_limited("fresh", [args.host, "render", args.bundle, "--seconds", "0.5",
                                    "--state-out", os.path.join(W, "fresh.out.json")], None)[:3]
with open(os.path.join(W, "fresh.out.json"), encoding="utf-8") as f:
    fresh_doc = json.load(f)
for name in ("deep-layers", "fifty-megabytes", "million-slices"):
    mt.check(results[name][1] == fresh_doc, f"{name}: the refused document changed the project")
    mt.check(results[name][2].count("failed to restore state") == 1, f"{name}: not one log line")

# What each bounded result holds.
_, saved, _ = results["long-lists"]
mt.check(len(saved["slicer"]["slice_params"]) == 65 and len(saved["slicer"]["markers"]) == 65,
         "the lists are cut to what the slicer holds, and saved so")

summary, saved, _ = results["one-file-everywhere"]
mt.check(max(summary["peak"]) > 0.01, f"the shared sample plays (peak {summary['peak']})")
mt.check(all(p["files"] == [LONG] * 8 for p in saved["drums"]), "every slot keeps the file")

summary, saved, _ = results["broken-wav"]
mt.check(max(summary["peak"]) == 0.0, f"no sound from the broken file (peak {summary['peak']})")
mt.check(saved["drums"][0]["files"] == [BROKEN], "the broken file is kept for the next save")
rc, out, _ = mt.run([args.cli, "classify", BROKEN], expect_ok=False)
mt.check(rc == 1 and "error" in json.loads(out)["files"][0], f"classify refuses it too: {out}")

_, saved, err = results["library-of-10000"]
mt.check(sum(len(p["files"]) for p in saved["drums"]) == 128, "every missing file is kept")
mt.check("Relocation: stopped looking" not in err, "10 000 kit folders are within the walk's bound")

mt.done("hostile_state")
