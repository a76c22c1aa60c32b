"""A Hydrogen kit imported by morva-cli kit-import, its layered kick in a project document, played
through the built bundle: a soft and a hard hit sound different sample files, not one file at two
levels. Then a table of hostile kit files, each of which must end in an error or a bounded result."""

import json
import os
import resource
import subprocess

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

# A folder that already holds a kit.json is never written into.
with open(summary["kit"], "rb") as f:
    before = f.read()
rc, out, err = mt.run([args.cli, "kit-import", KIT, "--out", out_dir], expect_ok=False)
mt.check(rc == 1 and out == "" and "already exists" in err, f"an existing kit.json is refused ({rc}: {err})")
with open(summary["kit"], "rb") as f:
    mt.check(f.read() == before, "the existing kit.json is unchanged")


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


# 3. Hostile kit files, each run under an address-space limit of 500 MB and a wall-clock limit that
# only guards against a hang: an error (exit status 1) or a bounded result, never a crash.
MEMORY = 500 * 1024 * 1024
HANG_GUARD = 20  # seconds; every case takes well under one


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))


def import_bounded(name, source, out):
    try:
        r = subprocess.run([args.cli, "kit-import", source, "--out", out], capture_output=True, text=True,
                           timeout=HANG_GUARD, preexec_fn=limit_memory)
    except subprocess.TimeoutExpired:
        mt.check(False, f"{name}: still running after {HANG_GUARD} s")
    mt.check(r.returncode in (0, 1), f"{name}: exit status {r.returncode}\n{r.stderr[-2000:]}")
    return r


H = os.path.join(W, "hostile")
KITDIR = os.path.join(H, "kit")
os.makedirs(os.path.join(KITDIR, "sub"))
os.makedirs(os.path.join(H, "elsewhere"))
tone = [[0.5 * ((i % 40) / 20.0 - 1.0) for i in range(400)]]
for rel in ("kit/kick.wav", "kit/sub/snare.wav", "outside.wav", "elsewhere/x.wav"):
    mt.write_wav(os.path.join(H, rel), 44100, tone)
os.symlink("../outside.wav", os.path.join(KITDIR, "escape.wav"))
os.symlink("../elsewhere", os.path.join(KITDIR, "linked"))
os.mkfifo(os.path.join(KITDIR, "fifo.wav"))
os.mkfifo(os.path.join(KITDIR, "fifo.sfz"))
os.symlink("/dev/zero", os.path.join(KITDIR, "zero.xml"))

NEAR_LIMIT = (4 << 20) - 4096  # the import reads at most 4 MiB


def repeated(unit, size=NEAR_LIMIT):
    return unit * (size // len(unit))


def nested(level):
    return "<drumkit_info>" + repeated(level, 3 << 20) + "</drumkit_info>"


def chain(forward):
    lines = []
    for i in range(40):
        j = i - 1 if forward else i + 1
        lines.append(f"#define $k{i:02} " + ("xx" if j < 0 else f"$k{j:02}$k{j:02}"))
    return "\n".join(lines) + f"\n<region> key=36 sample=$k{39 if forward else 0:02}\n"


OUTSIDE = [("Parent", "../outside.wav", "is outside the kit folder"),
           ("Absolute", os.path.join(H, "outside.wav"), "is outside the kit folder"),
           ("Device", "/dev/zero", "is outside the kit folder"),
           ("AboveRoot", "../" * 40 + "tmp/x.wav", "is outside the kit folder"),
           ("Link", "escape.wav", "leads outside the kit folder"),
           ("LinkedFolder", "linked/x.wav", "leads outside the kit folder"),
           ("Fifo", "fifo.wav", "is not a regular file"),
           ("Gone", "gone.wav", "sample not found"),
           ("GoneAgain", "gone.wav", "sample not found")]
TAKEN = [("Kick", "kick.wav"), ("Snare", "sub/snare.wav")]
instrument = "<instrument><name>K</name><filename>kick.wav</filename></instrument>"
outside_xml = "<drumkit_info><name>Out</name><instrumentList>" + "".join(
    f"<instrument><name>{n}</name><midiOutNote>{60 + i}</midiOutNote><layer><filename>{p}</filename></layer></instrument>"
    for i, (n, p, *_) in enumerate(TAKEN + OUTSIDE)) + "</instrumentList></drumkit_info>"
outside_sfz = "".join(f"<region> key={60 + i} sample={p}\n" for i, (_, p, *_) in enumerate(TAKEN + OUTSIDE))

# (file, content, expected): a str is the error the import must end in, a dict the bounded result.
CASES = [
    ("entity.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE drumkit_info [<!ENTITY a "&xa;">]>\n'
     "<drumkit_info><name>&a;</name><instrumentList><instrument><name>Kick</name><filename>kick.wav</filename>"
     "</instrument></instrumentList></drumkit_info>\n", "DTD"),
    ("laughs.xml", '<!DOCTYPE d [<!ENTITY a "aaaaaaaaaa">' + "".join(
        f'<!ENTITY {chr(98 + i)} "{("&" + chr(97 + i) + ";") * 10}">' for i in range(9))
     + "]><drumkit_info><name>&j;</name></drumkit_info>", "DTD"),
    ("attribute-nesting.xml", nested('<a x="/>">'), "nested deeper than 64"),
    ("quoted-close-nesting.xml", nested("<a x='</a>'>"), "nested deeper than 64"),
    ("comment-nesting.xml", nested("<a><!-- </a> -->"), "nested deeper than 64"),
    ("cdata-nesting.xml", nested("<a><![CDATA[</a>]]>"), "nested deeper than 64"),
    ("latin1.xml", b"<drumkit_info><name>Caf\xe9</name><instrumentList>" + repeated(instrument, NEAR_LIMIT - 128).encode()
     + b"</instrumentList></drumkit_info>", {"pads": 16, "left_out": "more than 1024 instruments"}),
    ("long-name.xml", "<drumkit_info><name>" + "n" * (NEAR_LIMIT - 256) + "</name><instrumentList>" + instrument
     + "</instrumentList></drumkit_info>", {"pads": 1}),
    ("regions.sfz", repeated("<region> sample=kick.wav key=36 // a comment\n"),
     {"pads": 1, "left_out": "more than 16384 regions"}),
    ("label.sfz", "<region> sample=kick.wav key=36 region_label=" + "x" * (NEAR_LIMIT - 64),
     {"pads": 1, "left_out": "a value longer than 4096 bytes"}),
    ("tokens.sfz", "<region> sample=kick.wav key=36\n" + repeated("a ", NEAR_LIMIT - 64),
     {"pads": 1, "left_out": "text outside an opcode"}),
    ("opcodes.sfz", "<region> sample=kick.wav key=36 " + "".join(f"x{n}=1 " for n in range(400000)),
     {"pads": 1, "left_out": "more lines like these, not listed"}),
    ("cut-excerpt.sfz", "<region> sample=kick.wav key=36\n" + "a" * 39 + "\u00e9\n", {"pads": 1, "left_out": "a" * 39}),
    ("overlong.sfz", b"#define $DIR\xe0\x8c\xae samples\n<region> sample=kick.wav key=36\n", {"pads": 1, "left_out": "#define of"}),
    ("defines.sfz", chain(True), "#define expands to more than 4096 bytes"),
    ("defines-backwards.sfz", chain(False), "no pad could be filled"),
    ("too-large.sfz", "<region> sample=kick.wav key=36\n" + " " * (5 << 20), "too large"),
    ("fifo.sfz", None, "not a regular file"),
    ("zero.xml", None, "not a regular file"),
    ("outside.xml", outside_xml, {"pads": 2, "outside": True}),
    ("outside.sfz", outside_sfz, {"pads": 2, "outside": True}),
    ("nothing.sfz", "<region> key=36 sample=../outside.wav\n<region> key=38 sample=fifo.wav\n", "no pad could be filled"),
]
real_kit = os.path.realpath(KITDIR) + "/"
for name, content, expected in CASES:
    source = os.path.join(KITDIR, name)
    if content is not None:
        with open(source, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
    out = os.path.join(H, "out-" + name)
    r = import_bounded(name, source, out)
    print(f"{name}: exit status {r.returncode}")
    if isinstance(expected, str):
        mt.check(r.returncode == 1 and r.stdout == "" and expected in r.stderr, f"{name}: {r.returncode} {r.stderr[-500:]}")
        mt.check(not os.path.exists(os.path.join(out, "kit.json")), f"{name}: no kit.json")
        continue
    mt.check(r.returncode == 0, f"{name}: {r.stderr[-500:]}")
    result = json.loads(r.stdout)
    unmapped = result["unmapped"]
    mt.check(result["pads"] == expected["pads"], f"{name}: {result['pads']} pads")
    mt.check(len(unmapped) <= 1001, f"{name}: {len(unmapped)} lines left out")
    mt.check(len(unmapped) == len(set(unmapped)), f"{name}: a line left out twice")
    if "left_out" in expected:
        mt.check(any(expected["left_out"] in line for line in unmapped), f"{name}: {unmapped[:5]}")
    with open(result["kit"], encoding="utf-8") as f:
        kit = json.load(f)
    mt.check(len(kit["name"].encode()) <= 256 and all(len(p["name"].encode()) <= 256 for p in kit["pads"]),
             f"{name}: names are cut")
    named = [s if os.path.isabs(s) else os.path.join(out, s) for p in kit["pads"] for s in p["samples"]]
    mt.check(all(os.path.realpath(s).startswith(real_kit) for s in named), f"{name}: a sample outside the kit: {named}")
    mt.check(os.listdir(out) == ["kit.json"], f"{name}: nothing but kit.json written ({os.listdir(out)})")
    if expected.get("outside"):
        # Each sample outside the kit folder is refused once, by name and with why; none is a pad.
        mt.check(sorted(os.path.basename(s) for s in named) == ["kick.wav", "snare.wav"], f"{name}: samples {named}")
        for _, path, why in OUTSIDE:
            lines = [line for line in unmapped if f"'{path}'" in line]
            mt.check(len(lines) == 1 and why in lines[0], f"{name}: {path} is reported once ({lines})")
        mt.check(not any("no sample" in line for line in unmapped), f"{name}: {unmapped}")

mt.done("test_kit_import")
