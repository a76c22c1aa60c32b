"""Multi-out through the built bundle: with every output enabled, pad 1 on Aux 1 sounds there and
not on Main, its Send A reverb returns on Main, the slicer on Aux 16 sounds there only; with only
Main enabled the same project sounds on Main; the routing survives save -> restore -> save; an
older document plays everything on Main."""

import json
import math

import morvatest as mt

args = mt.parse_args()
RATE = 48000
LV2 = mt.is_lv2(args.bundle)

tom = [0.5 * math.sin(2 * math.pi * 180 * i / RATE) * math.exp(-i / 4000) for i in range(RATE // 4)]
mt.write_wav(mt.work_file(args, "tom.wav"), RATE, [tom])
loop = [0.5 * math.sin(2 * math.pi * 330 * i / RATE) for i in range(RATE)]
mt.write_wav(mt.work_file(args, "loop.wav"), RATE, [loop, loop])

project = {
    "route": "drums",
    "drums": [{"files": [mt.work_file(args, "tom.wav")], "output": 1, "send_a": 0.8}],
    "bus": {"rv_mix": 1.0, "rv_size": 0.8},
    "slicer": {"file": mt.work_file(args, "loop.wav"), "markers": [0, 24000], "output": 16},
}


def render(name, doc, *extra, notes="0.05:36:127:0.3"):
    out, state = mt.work_file(args, name + ".wav"), mt.work_file(args, name + ".json")
    summary, _ = mt.host(args, "render", args.bundle, "--offline", "--rate", str(RATE), "--seconds", "1.0",
                         "--state-in", mt.write_doc(args, name + "-in.json", doc), "--state-out", state,
                         "--out", out, "--notes", notes, *extra)
    mt.check(summary["nonFinite"] == 0, f"{name}: non-finite output")
    _, channels = mt.read_wav(out)
    return channels, json.load(open(state))


def bus_peak(channels, bus, start_s=0.0, end_s=1.0):
    a, b = int(start_s * RATE), int(end_s * RATE)
    return max(max(abs(v) for v in channels[c][a:b]) for c in (2 * bus, 2 * bus + 1))


# 1. Every output enabled: pad 1 on Aux 1 (its dry sound only there), its reverb return on Main.
channels, saved = render("all", project, "--outputs", "all")
mt.check(len(channels) == 34, f"{len(channels)} channels instead of 2 x 17")
mt.check(bus_peak(channels, 1) > 0.2, "pad 1 is silent on Aux 1")
mt.check(bus_peak(channels, 0, 0.0, 0.06) == 0.0, "the pad's dry sound reaches Main")
mt.check(bus_peak(channels, 0) > 0.001, "the reverb return of Send A is missing on Main")
quiet = [b for b in range(2, 17) if bus_peak(channels, b) > 0.0]
mt.check(not quiet, f"other outputs sound: {quiet}")

# 2. The slicer on Aux 16 (slice 1 played by note 36 on the slicer route).
sliced, _ = render("slicer", dict(project, route="slicer"), "--outputs", "all")
mt.check(bus_peak(sliced, 16) > 0.2, "the slicer is silent on Aux 16")
mt.check(bus_peak(sliced, 1) == 0.0, "the slicer reaches Aux 1")

# 3. Only Main (the host's default layout): the same project plays there (VST3; an LV2 host
#    always has every port).
if not LV2:
    main_only, _ = render("main", project)
    mt.check(len(main_only) == 2, f"{len(main_only)} channels with only Main")
    mt.check(bus_peak(main_only, 0) > 0.2, "with only Main enabled, pad 1 is not on Main")

# 4. The routing survives save -> restore -> save; an older document (no "output") plays on Main.
mt.check(saved["drums"][0]["output"] == 1 and saved["slicer"]["output"] == 16, "routing not saved")
_, again = render("again", saved, "--outputs", "all")
mt.check(again == saved, "the routing changed on a round trip")
old = {"drums": [{"files": [mt.work_file(args, "tom.wav")]}], "slicer": {"file": "", "markers": []}}
plain, old_saved = render("old", old, "--outputs", "all")
mt.check(bus_peak(plain, 0) > 0.2 and all(bus_peak(plain, b) == 0.0 for b in range(1, 17)), "an old document leaves Main")
mt.check(old_saved["drums"][0]["output"] == 0 and old_saved["slicer"]["output"] == 0, "old document not on Main")

mt.done("test_outputs")
