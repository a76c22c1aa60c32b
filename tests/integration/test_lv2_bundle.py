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
schemas = sorted(glob.glob("/usr/lib/lv2/*.lv2/*.ttl")) + sorted(glob.glob("/usr/lib/lv2/schemas.lv2/*.ttl"))
mt.check(len(schemas) > 20, "no LV2 schemas found (Debian package lv2-dev)")
rc, out, err = tool("sord_validate", *schemas, *ttl)
problems = [l for l in (out + err).splitlines() if l.startswith("error") or "error:" in l]
mt.check(rc == 0 and not problems, f"sord_validate: {problems[:10] or err[-2000:]}")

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
mt.check("http://lv2plug.in/ns/ext/midi#MidiEvent" in out, "lv2info: no MIDI input")
audio_out = out.count("http://lv2plug.in/ns/lv2core#AudioPort")
mt.check(audio_out >= 2, f"lv2info: {audio_out} audio ports")
mt.check("freeWheeling" in out, "lv2info: no free-wheeling port (offline rendering)")

mt.done("test_lv2_bundle")
