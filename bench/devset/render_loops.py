#!/usr/bin/python3
"""Builds drum loops whose note times are known exactly: the development set of the onset, tempo
and groove analyses, and the small fixtures the unit tests read.

Two kinds of loop:
  * General MIDI loops: MIDI files written with mido (channel 10) and rendered by fluidsynth with
    each soundfont; the loop is rendered twice in a row and the second pass is kept, so the tails
    of the last hits ring into the start as they do in a real loop, and the file is exactly the
    loop's length.
  * Hydrogen-kit loops: the kits' own samples (drumkit.xml names the instruments and their files)
    mixed with numpy at exact sample positions, again wrapping the tails around.

Beside each WAV a JSON file holds the truth: "notes" (seconds from the start of the file, with
"attack": where the rendered sound starts, "pitch", "velocity"), "bpm", "bars", "meter" ([beats, 4]), "feel", "shift" (seconds each hit
was moved off its grid line, per note) and the source.

usage: render_loops.py --work DIR            the whole development set into DIR
       render_loops.py --fixtures DIR        the unit-test fixtures into DIR
Needs python3-mido, python3-numpy, fluidsynth, sox, the two soundfonts and hydrogen kits."""
import argparse
import json
import os
import random
import subprocess
import sys
import wave
import xml.etree.ElementTree as ET

try:
    import mido
    import numpy as np
except ImportError:
    # Debian's python3-mido and python3-numpy live with the system interpreter; another python3
    # first on the PATH (a version manager's) hands over to it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(sys.argv[0])] + sys.argv[1:])
    raise

SOUNDFONTS = {
    "timgm6mb": "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "fluidr3": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    # Held out (render_loops.py --heldout): sources none of the development set comes from.
    "csoundgm": "/usr/share/sounds/sf2/sf_GMbank.sf2",
    "redzeppelin": "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
}
DEVELOPMENT_FONTS = ["timgm6mb", "fluidr3"]
# Soundfonts whose one drum kit is an ordinary preset (bank 0, program 0) played on channel 1,
# with the General MIDI drum notes.
MELODIC_DRUM_FONTS = {"redzeppelin"}
KITS_DIR = "/usr/share/hydrogen/data/drumkits"
KICK, SNARE, CLAP, CLOSED_HAT, PEDAL_HAT, OPEN_HAT, RIDE, CRASH, LOW_TOM, HIGH_TOM, RIM = (
    36, 38, 39, 42, 44, 46, 51, 49, 45, 50, 37)
TICKS = 960


# ---------------------------------------------------------------------------------------------
# Patterns: (position in 16th notes from the bar start (may be fractional for swing), pitch, vel)

def pattern(feel, beats, rng):
    """Hits of one bar: list of (position in 16ths, pitch, velocity)."""
    steps = beats * 4
    hits = []
    if feel in ("straight8", "straight16", "swing8", "swing16", "groove"):
        sub = 2 if feel in ("straight8", "swing8", "groove") else 1
        for s in range(0, steps, sub):
            hits.append((s, CLOSED_HAT if s % 8 != 6 or feel != "straight8" else OPEN_HAT,
                         90 if s % 4 == 0 else 70))
        for s in range(0, steps, 4):
            beat = s // 4
            if beat % 2 == 0:
                hits.append((s, KICK, 110))
            else:
                hits.append((s, SNARE, 105))
        if feel in ("straight16", "swing16"):
            hits.append((steps - 2, KICK, 95))
            hits.append((10 % steps, KICK, 90))
        if feel in ("swing8", "swing16"):
            ratio = 0.62 if feel == "swing16" else 0.64
            unit = 1 if feel == "swing16" else 2
            # Off-beat units move from the middle of their pair to `ratio` of it.
            swung = []
            for pos, p, v in hits:
                if (pos // unit) % 2 == 1 and pos % unit == 0:
                    pos = (pos - unit) + 2 * unit * ratio
                swung.append((pos, p, v))
            hits = swung
    elif feel == "halftime":
        # Snare on beat 3 only, kick on 1 and the "and" of 2, hats on the 8ths.
        for s in range(0, steps, 2):
            hits.append((s, CLOSED_HAT, 85 if s % 4 == 0 else 65))
        hits += [(0, KICK, 110), (6, KICK, 95), (8, SNARE, 110)]
        if steps > 12:
            hits.append((14, KICK, 90))
    elif feel == "waltz":
        for s in range(0, steps, 2):
            hits.append((s, CLOSED_HAT, 80))
        hits += [(0, KICK, 110), (4, SNARE, 95), (8, SNARE, 95)]
    elif feel == "sparse":
        hits += [(0, KICK, 110), (4, RIM, 90), (8, KICK, 105), (10, KICK, 90), (12, CLAP, 100)]
        hits += [(s, RIDE, 70) for s in range(2, steps, 4)]
    elif feel == "toms":
        hits += [(s, KICK if s % 8 == 0 else (LOW_TOM if s % 3 else HIGH_TOM), 100) for s in range(0, steps, 2)]
        hits += [(4, SNARE, 105), (12, SNARE, 105), (0, CRASH, 90)]
    elif feel == "break":
        # A played break over one bar of 4/4: a syncopated kick, a backbeat with ghost notes, 8th
        # hats with an open one; `rng` picks one of a few patterns.
        kicks, ghosts = rng.choice([([0, 2, 10, 11], [7, 9, 15]), ([0, 3, 6, 10], [7, 9, 14]),
                                    ([0, 7, 10], [11, 15]), ([0, 10], [7, 14])])
        hits += [(s, KICK, 110) for s in kicks]
        hits += [(s, SNARE, 108) for s in (4, 12)] + [(s, SNARE, 45) for s in ghosts]
        hits += [(s, OPEN_HAT if s == 14 else CLOSED_HAT, 85 if s % 4 == 0 else 65) for s in range(0, steps, 2)]
    return sorted(hits)


def humanise(notes, rng, timing_ms, velocity_share):
    """Notes played by hand: each moved by a normal deviation of `timing_ms` (at most 2.5 times
    that; the first, on which the loop is cut, stays at 0) and its velocity by up to
    `velocity_share`."""
    played = []
    for t, pitch, vel, shift in notes:
        d = 0.0 if t == 0.0 else max(-2.5, min(2.5, rng.gauss(0.0, 1.0))) * timing_ms / 1000.0
        v = max(1, min(127, int(round(vel * (1.0 + rng.uniform(-velocity_share, velocity_share))))))
        played.append((max(0.0, t + d), pitch, v, shift + d))
    return sorted(played)


def loop_notes(feel, beats, bars, bpm, rng, shift_ms=0.0, shift_steps=None):
    """Notes of the whole loop in seconds: [(time, pitch, velocity, shift)], and the loop length."""
    sixteenth = 60.0 / bpm / 4.0
    notes = []
    for bar in range(bars):
        for pos, pitch, vel in pattern(feel, beats, rng):
            shift = 0.0
            if shift_steps is not None and int(round(pos)) % 16 in shift_steps and pos == int(pos):
                shift = shift_ms / 1000.0
            t = (bar * beats * 4 + pos) * sixteenth + shift
            notes.append((max(0.0, t), pitch, vel, shift))
    return sorted(notes), bars * beats * 4 * sixteenth


# ---------------------------------------------------------------------------------------------
# General MIDI rendering

def write_midi(path, notes, bpm, beats, length, repeats=2, channel=9):
    """Writes the notes, `repeats` times in a row, at tempo `bpm`; returns the exact tempo used
    (microseconds per beat are integers) and the exact tick times of one pass."""
    tempo_us = int(round(60e6 / bpm))
    seconds_per_tick = tempo_us / 1e6 / TICKS
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=tempo_us, time=0))
    track.append(mido.MetaMessage("time_signature", numerator=beats, denominator=4, time=0))
    loop_ticks = int(round(length / seconds_per_tick))
    events = []
    exact = []
    for r in range(repeats):
        for t, pitch, vel, _ in notes:
            tick = int(round(t / seconds_per_tick))
            if r == 0:
                exact.append(tick * seconds_per_tick)
            events.append((r * loop_ticks + tick, 1, pitch, vel))
            events.append((r * loop_ticks + tick + TICKS // 8, 0, pitch, 0))
    events.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, on, pitch, vel in events:
        msg = "note_on" if on else "note_off"
        track.append(mido.Message(msg, channel=channel, note=pitch, velocity=vel, time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=TICKS * 4))
    mid.save(path)
    return 60e6 / tempo_us, exact, loop_ticks * seconds_per_tick


def read_wav(path):
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    assert width == 2, path
    data = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768.0
    return rate, data.reshape(-1, channels)


def write_wav(path, rate, data):
    """data: frames × channels floats in -1..1, written as 16-bit."""
    peak = float(np.max(np.abs(data))) if data.size else 0.0
    if peak > 0.98:
        data = data * (0.98 / peak)
    pcm = np.clip(np.round(data * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(data.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def render_gm(out_wav, notes, bpm, beats, length, soundfont, rate, mono):
    mid_path = out_wav[:-4] + ".mid"
    bpm_exact, times, length_exact = write_midi(mid_path, notes, bpm, beats, length,
                                                channel=0 if soundfont in MELODIC_DRUM_FONTS else 9)
    tmp = out_wav[:-4] + ".full.wav"
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.7", "-F", tmp, "-r", str(rate), SOUNDFONTS[soundfont], mid_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got_rate, data = read_wav(tmp)
    os.remove(tmp)
    os.remove(mid_path)
    frames = int(round(length_exact * rate))
    start = frames # the second pass
    data = data[start:start + frames]
    if data.shape[0] < frames:
        data = np.vstack([data, np.zeros((frames - data.shape[0], data.shape[1]))])
    if mono:
        data = data.mean(axis=1, keepdims=True)
    write_wav(out_wav, rate, data)
    return bpm_exact, times, frames


# ---------------------------------------------------------------------------------------------
# Hydrogen kits

def kit_instruments(kit):
    """{role: sample path} for the kit's kick, snare, closed hat, open hat, clap, tom, ride."""
    path = os.path.join(KITS_DIR, kit, "drumkit.xml")
    root = ET.parse(path).getroot()
    ns = ""
    if root.tag.startswith("{"):
        ns = root.tag.split("}")[0] + "}"
    roles = {}
    for inst in root.iter(ns + "instrument"):
        name = (inst.findtext(ns + "name") or "").lower()
        files = [f.text for f in inst.iter(ns + "filename") if f.text]
        if not files:
            continue
        file = os.path.join(KITS_DIR, kit, files[len(files) // 2] if len(files) > 2 else files[-1])
        if not os.path.exists(file):
            continue
        role = None
        if "kick" in name or "bass drum" in name or name.startswith("bd"):
            role = KICK
        elif "snare" in name and "rim" not in name and "stick" not in name:
            role = SNARE
        elif ("hat" in name or "hh" in name) and ("closed" in name or "clsd" in name or "cl" in name.split()):
            role = CLOSED_HAT
        elif ("hat" in name or "hh" in name) and "open" in name:
            role = OPEN_HAT
        elif "clap" in name:
            role = CLAP
        elif "tom" in name:
            role = LOW_TOM
        elif "ride" in name:
            role = RIDE
        elif "crash" in name:
            role = CRASH
        if role is not None and role not in roles:
            roles[role] = file
    if CLOSED_HAT not in roles:
        for inst in root.iter(ns + "instrument"):
            name = (inst.findtext(ns + "name") or "").lower()
            files = [f.text for f in inst.iter(ns + "filename") if f.text]
            if files and ("hat" in name or "hh" in name):
                roles[CLOSED_HAT] = os.path.join(KITS_DIR, kit, files[-1])
                break
    return roles


_sample_cache = {}


def load_sample(path, rate, cache_dir):
    """The sample as mono floats at `rate`, its leading silence cut so the attack is at 0."""
    key = (path, rate)
    if key in _sample_cache:
        return _sample_cache[key]
    os.makedirs(cache_dir, exist_ok=True)
    out = os.path.join(cache_dir, "%08x.wav" % (abs(hash(key)) & 0xFFFFFFFF))
    if not os.path.exists(out):
        subprocess.run(["sox", path, "-b", "16", "-c", "1", "-r", str(rate), out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, data = read_wav(out)
    x = data[:, 0]
    peak = float(np.max(np.abs(x))) if x.size else 0.0
    if peak > 0:
        first = int(np.argmax(np.abs(x) > peak * 0.01))
        x = x[first:] / peak
    x = x[: int(1.5 * rate)]
    _sample_cache[key] = x
    return x


def render_kit(out_wav, notes, length, kit, rate, cache_dir, mono):
    roles = kit_instruments(kit)
    frames = int(round(length * rate))
    mix = np.zeros(frames * 2 + int(2 * rate))
    times = []
    for t, pitch, vel, _ in notes:
        role = pitch if pitch in roles else {OPEN_HAT: CLOSED_HAT, PEDAL_HAT: CLOSED_HAT, CLAP: SNARE, RIM: SNARE,
                                            HIGH_TOM: LOW_TOM, RIDE: CLOSED_HAT, CRASH: OPEN_HAT}.get(pitch)
        if role not in roles:
            role = CLOSED_HAT if CLOSED_HAT in roles else next(iter(roles))
        sample = load_sample(roles[role], rate, cache_dir) * (vel / 127.0) * 0.5
        for r in range(2):
            at = int(round(t * rate)) + r * frames
            mix[at:at + len(sample)] += sample[: len(mix) - at]
        times.append(int(round(t * rate)) / rate)
    data = mix[frames:2 * frames].reshape(-1, 1)
    if not mono:
        data = np.hstack([data, data * 0.9])
    write_wav(out_wav, rate, data)
    return times, frames


# ---------------------------------------------------------------------------------------------

def write_truth(out_wav, **truth):
    with open(out_wav[:-4] + ".json", "w") as f:
        json.dump(truth, f, indent=1)


def make(out_dir, name, source, feel, bpm, bars, beats, rate, mono, cache_dir, rng, shift_ms=0.0, shift_steps=None,
         timing_ms=0.0):
    notes, length = loop_notes(feel, beats, bars, bpm, rng, shift_ms, shift_steps)
    if timing_ms > 0.0:
        notes = humanise(notes, rng, timing_ms, 0.15)
    out = os.path.join(out_dir, name + ".wav")
    if source in SOUNDFONTS:
        bpm_exact, times, frames = render_gm(out, notes, bpm, beats, length, source, rate, mono)
        # fluidsynth starts a voice at the beginning of the second 64-sample block after its
        # event (measured: 64..128 samples after the note, 2.2 ms on average at 44.1 kHz).
        attacks = [(int(t * rate) // 64 + 2) * 64 / rate for t in times]
    else:
        bpm_exact = bpm
        times, frames = render_kit(out, notes, length, source, rate, cache_dir, mono)
        attacks = times
    # Hits that share a time are one onset; keep the strongest pitch's name for reference.
    write_truth(out, source=source, feel=feel, bpm=bpm_exact, bars=bars, meter=[beats, 4], rate=rate, frames=frames,
                shift_ms=shift_ms, shift_steps=sorted(shift_steps) if shift_steps else [],
                notes=[{"time": round(tt, 7), "attack": round(at, 7), "pitch": n[1], "velocity": n[2], "shift": n[3]}
                       for tt, at, n in zip(times, attacks, notes)])
    return out


def hydrogen_kits():
    wanted = ["GMRockKit", "TR808EmulationKit", "ColomboAcousticDrumkit", "HardElectro1", "VariBreaks",
              "The Black Pearl 1.0", "Millo-Drums_v.1", "ElectricEmpireKit"]
    return [k for k in wanted if os.path.exists(os.path.join(KITS_DIR, k, "drumkit.xml"))
            and {KICK, SNARE} <= set(kit_instruments(k))]


def devset(out_dir, cache_dir):
    rng = random.Random(19)
    os.makedirs(out_dir, exist_ok=True)
    made = []
    specs = [  # feel, bpm, bars, beats
        ("straight8", 96, 2, 4), ("straight8", 128, 4, 4), ("straight16", 84, 1, 4), ("straight16", 110, 2, 4),
        ("swing16", 92, 2, 4), ("swing8", 120, 2, 4), ("swing16", 76, 1, 4), ("halftime", 140, 2, 4),
        ("halftime", 170, 4, 4), ("waltz", 120, 4, 3), ("waltz", 90, 2, 3), ("sparse", 100, 2, 4),
        ("toms", 150, 1, 4), ("straight8", 175, 4, 4), ("straight16", 72, 1, 4), ("swing8", 160, 4, 4),
    ]
    for source in DEVELOPMENT_FONTS + hydrogen_kits():
        tag = source.replace(" ", "").replace(".", "").replace("-", "")[:12]
        for feel, bpm, bars, beats in specs:
            name = f"{tag}_{feel}_{bpm}_{bars}x{beats}"
            made.append(make(out_dir, name, source, feel, bpm, bars, beats, 44100, False, cache_dir, rng))
        # Groove: 8ths with the off-beats 10 ms late, and one with the backbeats 8 ms early.
        made.append(make(out_dir, f"{tag}_groove_late10_120_2x4", source, "groove", 120, 2, 4, 44100, False,
                         cache_dir, rng, 10.0, {2, 6, 10, 14}))
        made.append(make(out_dir, f"{tag}_groove_early8_100_2x4", source, "groove", 100, 2, 4, 44100, False,
                         cache_dir, rng, -8.0, {4, 12}))
    return made


HELDOUT_KITS = ["Audiophob", "BJA_Pacific", "ForzeeStereo", "rumpf_kit_z01_h2"]
HELDOUT_TEMPI = [137, 97, 126, 174, 88, 112, 150, 165]


def heldout_kits():
    return [k for k in HELDOUT_KITS if os.path.exists(os.path.join(KITS_DIR, k, "drumkit.xml"))
            and {KICK, SNARE} <= set(kit_instruments(k))]


def heldout(out_dir, cache_dir, sources=None, tempi=None, bar_counts=(1, 2)):
    """Played one- and two-bar breaks (humanised by 6 ms, cut on the first downbeat, which
    starts with a hit) from kits and soundfonts the development set never uses."""
    rng = random.Random(38)
    os.makedirs(out_dir, exist_ok=True)
    made = []
    fonts = [f for f in ("csoundgm", "redzeppelin") if os.path.exists(SOUNDFONTS[f])]
    for source in sources or (fonts + heldout_kits()):
        tag = source.replace(" ", "").replace(".", "").replace("-", "")[:12]
        for bpm in tempi or HELDOUT_TEMPI:
            for bars in bar_counts:
                name = f"{tag}_break_{bpm}_{bars}x4"
                made.append(make(out_dir, name, source, "break", bpm, bars, 4, 44100, False, cache_dir, rng,
                                 timing_ms=6.0))
    return made


def fixtures(out_dir, cache_dir):
    rng = random.Random(7)
    os.makedirs(out_dir, exist_ok=True)
    kits = hydrogen_kits()
    made = [
        make(out_dir, "gm_straight16_110_1bar", "timgm6mb", "straight16", 110, 1, 4, 44100, True, cache_dir, rng),
        make(out_dir, "gm_swing16_92_2bars", "fluidr3", "swing16", 92, 2, 4, 22050, True, cache_dir, rng),
        make(out_dir, "gm_halftime_150_2bars", "timgm6mb", "halftime", 150, 2, 4, 22050, True, cache_dir, rng),
        make(out_dir, "gm_waltz_120_2bars", "fluidr3", "waltz", 120, 2, 3, 22050, True, cache_dir, rng),
        make(out_dir, "gm_late10_120_1bar", "fluidr3", "groove", 120, 1, 4, 44100, True, cache_dir, rng, 10.0,
             {2, 6, 10, 14}),
    ]
    if kits:
        made.append(make(out_dir, "kit_straight8_100_1bar", kits[0], "straight8", 100, 1, 4, 44100, True,
                         cache_dir, rng))
    for m in made:
        mid = m[:-4] + ".mid"
        if os.path.exists(mid):
            os.remove(mid)
    return made


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--work", help="write the development set into this folder")
    g.add_argument("--fixtures", help="write the unit-test fixtures into this folder")
    g.add_argument("--heldout", help="write the held-out loops (other kits and soundfonts, played breaks)")
    p.add_argument("--cache", default=os.path.expanduser("~/.cache/morva-devset/samples"),
                   help="where converted kit samples are kept")
    a = p.parse_args()
    if a.heldout:
        made = heldout(a.heldout, a.cache)
    else:
        made = fixtures(a.fixtures, a.cache) if a.fixtures else devset(a.work, a.cache)
    print(f"{len(made)} loops written")


if __name__ == "__main__":
    main()
