"""morva-cli stretch changes length, not pitch: a 441 Hz sine stretched x0.5 and x1.5 keeps its
zero-crossing rate within 1 % (a plain resampler would move it by the same factor)."""

import json
import math
import os

import morvatest as mt

args = mt.parse_args()
mt.check(args.cli != "", "morva-cli was not built")
RATE = 44100
N = 2 * RATE
HZ = 441.0


def crossings_per_second(samples, rate):
    # Upward zero crossings over the middle of the file (away from WSOLA's first and last frames),
    # placed to a fraction of a sample by linear interpolation.
    begin, end = len(samples) // 4, 3 * len(samples) // 4
    times = [i + samples[i] / (samples[i] - samples[i + 1])
             for i in range(begin, end - 1) if samples[i] <= 0.0 < samples[i + 1]]
    mt.check(len(times) > 10, f"too few crossings ({len(times)})")
    return (len(times) - 1) / ((times[-1] - times[0]) / rate)


loop = os.path.join(args.work, "sine441.wav")
mt.write_wav(loop, RATE, [[0.5 * math.sin(2 * math.pi * HZ * i / RATE) for i in range(N)]], bits=16)

for factor, host_bpm in ((0.5, "240"), (1.5, "80")):
    out = os.path.join(args.work, f"stretched{factor}.wav")
    rc, text, err = mt.run([args.cli, "stretch", loop, "--from", "120", "--to", host_bpm, "--out", out])
    doc = json.loads(text)
    mt.check(doc["frames"] == round(factor * N), f"x{factor}: length {doc['frames']}")
    rate, chans = mt.read_wav(out)
    rate_hz = crossings_per_second(chans[0], rate)
    mt.check(abs(rate_hz - HZ) < 0.01 * HZ, f"x{factor}: {rate_hz:.2f} crossings per second, expected {HZ}")
    print(f"x{factor}: {rate_hz:.2f} crossings per second")

mt.done("cli stretch keeps pitch")
