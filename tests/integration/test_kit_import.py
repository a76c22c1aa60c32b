"""A Hydrogen kit imported by morva-cli kit-import, its layered kick in a project document, played
through the built bundle: a soft and a hard hit sound different sample files, not one file at two
levels."""

import json
import os

import morvatest as mt

args = mt.parse_args()
W = args.work
mt.check(args.cli != "", "morva-cli was not built")
KIT = "/usr/share/hydrogen/data/drumkits/GMRockKit/drumkit.xml"
mt.check(os.path.isfile(KIT), "the test command installs hydrogen-data (GMRockKit)")

# 1. The import: 16 pads, the kick on pad 1 with five velocity layers.
out_dir = os.path.join(W, "gm")
_, text, _ = mt.run([args.cli, "kit-import", KIT, "--out", out_dir])
summary = json.loads(text)
mt.check(summary["kit"] == os.path.join(out_dir, "kit.json"), "the kit.json path")
mt.check(summary["pads"] == 16, f"16 pads ({summary['pads']})")
mt.check(summary["layers"] == 76, f"76 layers ({summary['layers']})")
mt.check(sorted(summary["unmapped"]) == ["Bell: no free pad (note 53)", "Hat Semi-Open: no free pad (note 82)"],
         f"the two instruments without a pad are reported ({summary['unmapped']})")
with open(summary["kit"], encoding="utf-8") as f:
    kick = json.load(f)["pads"][0]
mt.check(kick["name"] == "Kick" and kick["midiNote"] == 36, "the kick on the kick pad")
mt.check(len(kick["samples"]) == 5 and len(kick["layers"]) == 5, "five layers")

# A command line without --out, and a file of the wrong kind.
rc, _, _ = mt.run([args.cli, "kit-import", KIT], expect_ok=False)
mt.check(rc == 2, "no --out: usage error")
wrong = os.path.join(W, "notes.txt")
with open(wrong, "w") as f:
    f.write("nothing")
rc, _, err = mt.run([args.cli, "kit-import", wrong, "--out", os.path.join(W, "never")], expect_ok=False)
mt.check(rc == 1 and "not a Hydrogen drumkit.xml or an SFZ file" in err, "a text file is refused")


def layer_file(velocity):
    for path, layer in zip(kick["samples"], kick["layers"]):
        if layer["velLo"] <= velocity <= layer["velHi"]:
            return path if os.path.isabs(path) else os.path.join(out_dir, path)
    raise AssertionError(f"no layer holds {velocity}")


soft_file, hard_file = layer_file(20), layer_file(127)
mt.check(soft_file != hard_file, "velocities 20 and 127 lie in different layers")

# 2. The pad in a project document, hit once softly and once hard.
doc = {"drums": [{"files": [os.path.abspath(os.path.join(out_dir, s)) if not os.path.isabs(s) else s for s in kick["samples"]],
                  "layers": kick["layers"], "volume": kick["volume"], "pan": 0.0, "midi_note": 36}],
       "bus": {"rv_mix": 0, "dly_mix": 0}}
state = os.path.join(W, "state.json")
with open(state, "w", encoding="utf-8") as f:
    json.dump(doc, f)

RATE = 44100
FRAMES = 6000


def hit(velocity):
    wav = os.path.join(W, f"hit{velocity}.wav")
    mt.host(args, "render", args.bundle, "--rate", str(RATE), "--block", "512", "--seconds", "1.0", "--out", wav,
            "--state-in", state, "--notes", f"0:36:{velocity}:0.5")
    _, chans = mt.read_wav(wav)
    return chans[0][:FRAMES]


def fit(rendered, reference):
    """Least-squares level of `reference` in `rendered`, and what is left over relative to it."""
    ref = reference[:len(rendered)]
    energy = sum(x * x for x in ref)
    scale = sum(a * b for a, b in zip(rendered, ref)) / energy
    residual = sum((a - scale * b) ** 2 for a, b in zip(rendered, ref))
    return scale, residual / max(1e-12, sum(a * a for a in rendered))


soft_ref = mt.read_wav(soft_file)[1][0][:FRAMES]
hard_ref = mt.read_wav(hard_file)[1][0][:FRAMES]
for velocity, own, other in ((20, soft_ref, hard_ref), (127, hard_ref, soft_ref)):
    rendered = hit(velocity)
    scale, left_over = fit(rendered, own)
    _, left_over_other = fit(rendered, other)
    # Its own layer file, scaled by pan (0.7071) x volume x velocity: nothing else is left over.
    expected = 0.70710678 * kick["volume"] * velocity / 127.0
    mt.check(abs(scale - expected) < 0.01 * expected, f"velocity {velocity}: level {scale:.5f}, expected {expected:.5f}")
    mt.check(left_over < 1e-4, f"velocity {velocity}: plays its own layer file (residual {left_over:.2e})")
    # The other layer's file (the same drum, hit at another strength) explains it far worse.
    mt.check(left_over_other > 0.01 and left_over_other > 100 * left_over,
             f"velocity {velocity}: not the other layer's file (residual {left_over_other:.2e} against {left_over:.2e})")
    print(f"velocity {velocity}: level {scale:.5f}, residual {left_over:.2e} own file, {left_over_other:.2e} other file")

mt.done("test_kit_import")
