"""The LV2 bundle as the LV2 tools see it: every Turtle file parses (serdi) and validates against
the LV2 schemas (sord_validate), lv2ls lists the plug-in from ~/.lv2, and lv2info shows an
instrument with MIDI input, stereo output and the control ports hosts use."""

import glob
import os
import shutil
import subprocess

import morvatest as mt

args = mt.parse_args()
bundle = args.lv2_bundle or (args.bundle if mt.is_lv2(args.bundle) else "")
if not bundle:
    print("test_lv2_bundle: no LV2 bundle was built")
    mt.done("test_lv2_bundle")
    raise SystemExit(0)


def tool(*cmd, env=None):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=env)
    return r.returncode, r.stdout, r.stderr


# 1. Every Turtle file of the bundle parses.
ttl = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
mt.check({"manifest.ttl", "dsp.ttl"} <= {os.path.basename(f) for f in ttl}, f"Turtle files {ttl}")
for f in ttl:
    rc, _, err = tool("serdi", "-q", "-i", "turtle", "-o", "ntriples", f)
    mt.check(rc == 0, f"serdi cannot parse {os.path.basename(f)}: {err}")

# 2. ...and they validate against the LV2 specifications' own schemas.
lv2_dev = subprocess.run(["dpkg", "-L", "lv2-dev"], capture_output=True, text=True).stdout.split()
schemas = sorted(f for f in lv2_dev if f.startswith("/usr/lib/lv2/") and f.endswith(".ttl"))
mt.check(len(schemas) > 20, "no LV2 schemas found (Debian package lv2-dev)")
# JUCE's LV2 wrapper writes a few statements the schemas do not foresee; hosts read them as
# meant, and they are JUCE's to change, so exactly these are let through (by property), and any
# other finding fails: toggles and enumerations marked on parameters as on ports, a UI's
# resize hint and options interface listed as extension data and feature, doap fields on the
# plug-in, and the "Program" key of the default preset's state.
tolerated = {
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/lv2core#portProperty"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", "http://lv2plug.in/ns/lv2core#extensionData"),
    ("Object not in range <http://lv2plug.in/ns/lv2core#Feature>", "http://lv2plug.in/ns/lv2core#optionalFeature"),
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#maintainer"),
    ("Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#release"),
}
rc, out, err = tool("sord_validate", *schemas, *ttl)
lines = (out + err).splitlines()
findings = []
for i, line in enumerate(lines):
    if line.startswith("error:"):
        what = line[len("error: "):].strip()
        block = [l.strip() for l in lines[i + 1:i + 4]]
        prop = block[1] if len(block) > 1 and block[0] else (block[2] if len(block) > 2 else "")
        findings.append((what, prop, block))
unexpected = [f for f in findings if (f[0], f[1]) not in tolerated and not f[1].endswith(":Program")
              and not f[2][0].endswith(":Program")]
mt.check(findings, "sord_validate reported nothing at all: is it reading the bundle?")
mt.check(not unexpected, f"sord_validate: {unexpected[:10]}")

# 3. Installed into ~/.lv2 of a home of its own, lv2ls lists it and lv2info describes it.
home = mt.work_file(args, "home")
shutil.copytree(bundle, os.path.join(home, ".lv2", os.path.basename(bundle.rstrip("/"))))
env = dict(os.environ, HOME=home)
env.pop("LV2_PATH", None)
rc, out, err = tool("lv2ls", env=env)
uri = next((l.strip() for l in out.splitlines() if "morva" in l.lower()), "")
mt.check(rc == 0 and uri, f"lv2ls does not list MORVA: {out} {err}")
rc, out, err = tool("lv2info", uri, env=env)
mt.check(rc == 0, f"lv2info failed: {err}")
mt.check("Instrument" in out, "lv2info: not an instrument")
mt.check("Name:              MORVA" in out or "MORVA" in out.splitlines()[0:5].__str__(), "lv2info: name")
mt.check("http://lv2plug.in/ns/ext/atom#AtomPort" in out and "Symbol:      in" in out, "lv2info: no event input")
dsp = open(os.path.join(bundle, "dsp.ttl"), encoding="utf-8").read()
mt.check("atom:supports" in dsp and "midi:MidiEvent" in dsp, "the event input takes no MIDI")
audio_out = out.count("http://lv2plug.in/ns/lv2core#AudioPort")
mt.check(audio_out >= 2, f"lv2info: {audio_out} audio ports")
mt.check("freeWheeling" in out, "lv2info: no free-wheeling port (offline rendering)")

mt.done("test_lv2_bundle")
