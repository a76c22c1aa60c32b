#!/usr/bin/python3
"""Builds the labelled development set of drum one-shots for the slice classes, outside the
repository (default ~/.cache/morva-devset/oneshots):

  (a) the instruments of every Hydrogen kit in /usr/share/hydrogen/data/drumkits (Debian's
      hydrogen-data and hydrogen-drumkits), labelled from the instrument's name by NAME_CLASSES
      below; up to LAYERS_PER_INSTRUMENT velocity layers each (evenly spread, the loudest always);
  (b) the General MIDI drum notes of the drum kits in the General MIDI soundfonts
      (timgm6mb-soundfont, fluid-soundfont-gm, musescore-general-soundfont), rendered with
      fluidsynth, labelled by GM_CLASSES below.

Every example is written as a mono 16-bit WAV (the channels averaged), its leading silence
trimmed (it starts 1 ms before the first sample within 40 dB of the peak, as a slice cut at a
detected onset does) and its tail cut where it stays 60 dB under the peak, at most 2 s long.
Files that are not WAV (FLAC, AIFF) are decoded with `morva-cli export` (--cli). The set is
described by WORK/labels.csv: path, class, group (the kit or soundfont; held-out evaluation
leaves one group out at a time), source (kit/instrument/layer or soundfont/kit/note).

Classes covered: Kick, Snare, HiHat, Clap, Tom, Cymbal, Perc. Sub, Vocal, Melody and FX have no
real one-shots in these packages and are not in the set.

Decisions: a side stick or rim click (GM 37, Hydrogen "Stick", "Rim Click") is Perc, a snare
rimshot is Snare; finger snaps are Perc; snare rolls, whistles, the vibraslap, zaps, "FX",
"Click" and unnamed or numbered instruments are left out (counted in the summary).

usage: oneshots.py [--work DIR] [--cli PATH/morva-cli] [--force]
"""

import argparse
import array
import csv
import glob
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET

try:
    import numpy  # only to read long renders faster
except ImportError:
    numpy = None


def reexec_with_system_python():
    """The system interpreter has python3-mido; another python3 first in PATH may not."""
    try:
        import mido  # noqa: F401
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise


HYDROGEN_DIRS = ["/usr/share/hydrogen/data/drumkits"]
SOUNDFONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
              "/usr/share/sounds/sf3/MuseScore_General.sf3", "/usr/share/sounds/sf2/sf_GMbank.sf2",
              "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2", "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2"]
# Soundfonts whose one drum kit is an ordinary preset (bank 0, program 0, played on channel 1)
# with the General MIDI drum notes for the drums they have; note 39 is not a clap there.
MELODIC_DRUM_FONTS = {"Black_Pearl_4_LV2", "Red_Zeppelin_4_LV2"}
# Recordings shared between a soundfont and a Hydrogen kit: one group, held out together.
SHARED_RECORDINGS = {"Black_Pearl_4_LV2": "h2:The Black Pearl 1.0"}
# Drum kits on MIDI channel 10 (program numbers of the GS drum sets); a soundfont that lacks one
# falls back to its standard kit, and renders that come out identical to an earlier kit are skipped.
GM_KITS = {0: "Standard", 8: "Room", 16: "Power", 24: "Electronic", 25: "TR-808", 32: "Jazz", 40: "Brush"}
GM_VELOCITY = 100
LAYERS_PER_INSTRUMENT = 4
RATE = 44100
MAX_SECONDS = 2.0

# Instrument names (lower case) to classes; the first matching pattern decides, None leaves out.
NAME_CLASSES = [
    (r"^\s*$|^\d+$|^sample:|^[a-g]#?\d\s*-\s*$", None),  # unnamed, numbered, empty slots
    (r"roll|whistle|zap|^fx$|click$|^click|redo super|vibra|(?<!bass )\bdrum \d", None),
    (r"side ?stick|rim ?click|\bstick\b", "Perc"),
    (r"clap", "Clap"),
    (r"snap", "Perc"),
    (r"kick|\bbd\b|bass ?drum|bassdrum", "Kick"),
    (r"snare|\bsd\b", "Snare"),
    (r"cowbell|agogo|sangban|dununba|kenkeni|djembe|conga|bongo|shaker|tamb|clave|wood|block|cajon|"
     r"maraca|cabasa|guiro|triangle|timbale|waterglass|perc", "Perc"),
    (r"hat|\bhh\b|\bohh\b", "HiHat"),
    (r"crash|ride|china|splash|cymbal|\bbell\b", "Cymbal"),
    (r"\btom|tom\b|tomhi", "Tom"),
]

# General MIDI drum notes to classes; notes not listed are left out.
GM_CLASSES = {35: "Kick", 36: "Kick", 37: "Perc", 38: "Snare", 39: "Clap", 40: "Snare",
              41: "Tom", 43: "Tom", 45: "Tom", 47: "Tom", 48: "Tom", 50: "Tom",
              42: "HiHat", 44: "HiHat", 46: "HiHat",
              49: "Cymbal", 51: "Cymbal", 52: "Cymbal", 53: "Cymbal", 55: "Cymbal", 57: "Cymbal", 59: "Cymbal",
              54: "Perc", 56: "Perc", 60: "Perc", 61: "Perc", 62: "Perc", 63: "Perc", 64: "Perc", 65: "Perc",
              66: "Perc", 67: "Perc", 68: "Perc", 69: "Perc", 70: "Perc", 73: "Perc", 74: "Perc", 75: "Perc",
              76: "Perc", 77: "Perc", 78: "Perc", 79: "Perc", 80: "Perc", 81: "Perc"}
NOTE_SPACING = 2.5  # seconds between the notes of one render


def class_of_name(name):
    lowered = name.strip().lower()
    for pattern, label in NAME_CLASSES:
        if re.search(pattern, lowered):
            return label
    return None


def read_wav(path):
    """(rate, mono samples as floats) of a PCM WAV file, or None when `wave` cannot read it."""
    try:
        with wave.open(path, "rb") as w:
            channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
            raw = w.readframes(frames)
    except (wave.Error, EOFError, OSError):
        return None
    count = len(raw) // width
    if numpy is not None and width in (2, 4):
        data = numpy.frombuffer(raw[:count * width], dtype="<i2" if width == 2 else "<i4").astype(numpy.float64)
        frames = count // channels
        data = data[:frames * channels].reshape(frames, channels)
        return rate, (data.mean(axis=1) / (32768.0 if width == 2 else 2147483648.0)).tolist()
    if width == 2:
        values = array.array("h", raw[:count * 2])
        scale = 32768.0
    elif width == 4:
        values = array.array("i", raw[:count * 4])
        scale = 2147483648.0
    elif width == 3:
        values = [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, count * 3, 3)]
        scale = 8388608.0
    elif width == 1:
        values = [b - 128 for b in raw]
        scale = 128.0
    else:
        return None
    if sys.byteorder != "little" and isinstance(values, array.array):
        values.byteswap()
    frames = len(values) // channels
    if channels == 1:
        mono = [v / scale for v in values]
    else:
        sums = [0] * frames
        for c in range(channels):
            sums = [a + b for a, b in zip(sums, values[c::channels])]
        mono = [v / (channels * scale) for v in sums]
    return rate, mono


def decode(path, cli, scratch):
    """(rate, mono) of any audio file: WAV directly, anything else through morva-cli export."""
    got = read_wav(path) if path.lower().endswith(".wav") else None
    if got is not None:
        return got
    out = tempfile.mkdtemp(dir=scratch)
    result = subprocess.run([cli, "export", path, "--slice", "auto:1", "--out", out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    written = os.path.join(out, "slice_01.wav")
    got = read_wav(written) if result.returncode == 0 and os.path.exists(written) else None
    for f in glob.glob(os.path.join(out, "*")):
        os.remove(f)
    os.rmdir(out)
    return got


def trim(rate, mono):
    """Leading silence and the tail below -60 dB cut off; at most MAX_SECONDS. None when silent."""
    peak = max((abs(v) for v in mono), default=0.0)
    if peak < 1e-4:
        return None
    first = next(i for i, v in enumerate(mono) if abs(v) >= peak * 0.01)
    first = max(0, first - rate // 1000)
    floor = peak * 0.001
    last = len(mono)
    while last > first and abs(mono[last - 1]) < floor:
        last -= 1
    last = min(last, first + int(MAX_SECONDS * rate))
    return mono[first:last] if last - first >= 64 else None


def write_wav(path, rate, mono):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(round(v * 32767))))) for v in mono))


def strip_namespaces(root):
    for element in root.iter():
        if "}" in element.tag:
            element.tag = element.tag.split("}", 1)[1]
    return root


def spread(items, count):
    """Up to `count` items evenly spread over the list, always including the last (the loudest)."""
    if len(items) <= count:
        return list(items)
    step = (len(items) - 1) / (count - 1)
    return [items[int(round(i * step))] for i in range(count)]


def group_of_kit(kit):
    """Kits that share recordings form one group, so that held-out tests leave them out together."""
    return "Millo" if kit.lower().startswith("millo") else kit


def slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "_", text).strip("_")[:60]


def hydrogen_examples(cli, out_dir, scratch, rows, left_out):
    for kit_xml in sorted(p for d in HYDROGEN_DIRS for p in glob.glob(os.path.join(d, "*", "drumkit.xml"))):
        kit_dir = os.path.dirname(kit_xml)
        kit = os.path.basename(kit_dir)
        try:
            root = strip_namespaces(ET.parse(kit_xml).getroot())
        except ET.ParseError as e:
            print(f"oneshots: skipped {kit_xml}: {e}", file=sys.stderr)
            continue
        used = set()
        for instrument in root.iter("instrument"):
            name = (instrument.findtext("name") or "").strip()
            files = [f.text.strip() for f in instrument.iter("filename") if f.text and f.text.strip()]
            if not files:
                continue
            label = class_of_name(name)
            if label is None:
                left_out.append(f"{kit}/{name or '(unnamed)'}")
                continue
            for index, filename in enumerate(spread(files, LAYERS_PER_INSTRUMENT)):
                source = os.path.join(kit_dir, filename)
                if not os.path.exists(source) or source in used:
                    continue  # some kits give one file to several instruments: count it once
                used.add(source)
                target = os.path.join(out_dir, f"h2_{slug(kit)}_{slug(name)}_{index}.wav")
                if not os.path.exists(target):
                    got = decode(source, cli, scratch)
                    trimmed = trim(*got) if got else None
                    if trimmed is None:
                        left_out.append(f"{kit}/{name}/{filename} (unreadable or silent)")
                        continue
                    write_wav(target, got[0], trimmed)
                rows.append([target, label, "h2:" + group_of_kit(kit), f"{kit}/{name}/{filename}"])


def render_kit(soundfont, program, velocity, notes, path, channel=9):
    import mido
    midi = mido.MidiFile(ticks_per_beat=480)  # 120 BPM: 960 ticks a second
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.Message("program_change", channel=channel, program=program, time=0))
    gap = int(NOTE_SPACING * 960)
    for note in notes:
        track.append(mido.Message("note_on", channel=channel, note=note, velocity=velocity, time=gap if note != notes[0] else 0))
        track.append(mido.Message("note_off", channel=channel, note=note, velocity=0, time=0))
    track.append(mido.MetaMessage("end_of_track", time=gap))
    mid = path + ".mid"
    midi.save(mid)
    subprocess.run(["fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.5", "-F", path, "-r", str(RATE), soundfont, mid],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    os.remove(mid)


def gm_examples(out_dir, scratch, rows, left_out):
    notes = sorted(GM_CLASSES)
    left_out.extend(f"GM note {n}" for n in range(35, 82) if n not in GM_CLASSES)
    for soundfont in SOUNDFONTS:
        if not os.path.exists(soundfont):
            print(f"oneshots: soundfont missing, skipped: {soundfont}", file=sys.stderr)
            continue
        font = os.path.splitext(os.path.basename(soundfont))[0]
        melodic = font in MELODIC_DRUM_FONTS
        group = SHARED_RECORDINGS.get(font, "gm:" + font)
        seen = set()
        for program, kit in ({0: "Kit"} if melodic else GM_KITS).items():
            velocity = GM_VELOCITY
            done = os.path.join(out_dir, f"gm_{slug(font)}_{slug(kit)}_v{velocity}.csv")
            if os.path.exists(done):  # rendered by an earlier run
                with open(done, newline="") as f:
                    rows.extend(csv.reader(f))
                continue
            render = os.path.join(scratch, f"{font}_{program}_{velocity}.wav")
            kit_notes = [n for n in notes if not (melodic and n == 39)]
            render_kit(soundfont, program, velocity, kit_notes, render, channel=0 if melodic else 9)
            got = read_wav(render)
            os.remove(render)
            if got is None:
                continue
            rate, mono = got
            kit_rows = []
            for k, note in enumerate(kit_notes):
                start = int(round(k * NOTE_SPACING * rate))
                piece = trim(rate, mono[start:start + int(NOTE_SPACING * rate)])
                if piece is None:
                    continue
                fingerprint = (note, len(piece), round(sum(abs(v) for v in piece[:2000]), 3))
                if fingerprint in seen:  # the same sound as in an earlier kit of this soundfont
                    continue
                seen.add(fingerprint)
                target = os.path.join(out_dir, f"gm_{slug(font)}_{slug(kit)}_{note}_v{velocity}.wav")
                write_wav(target, rate, piece)
                kit_rows.append([target, GM_CLASSES[note], group, f"{font}/{kit}/note {note}/velocity {velocity}"])
            with open(done, "w", newline="") as f:
                csv.writer(f).writerows(kit_rows)
            rows.extend(kit_rows)


def build(work, cli, force=False):
    """Builds the set under `work` unless its labels.csv exists; returns the labels.csv path."""
    labels = os.path.join(work, "labels.csv")
    if os.path.exists(labels) and not force:
        return labels
    if not os.access(cli, os.X_OK):
        sys.exit(f"oneshots: morva-cli not found at {cli} (it decodes the FLAC and AIFF samples); build it or pass --cli")
    out_dir = os.path.join(work, "wav")
    os.makedirs(out_dir, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="oneshots-")
    rows, left_out = [], []
    hydrogen_examples(cli, out_dir, scratch, rows, left_out)
    gm_examples(out_dir, scratch, rows, left_out)
    os.rmdir(scratch)
    with open(labels + ".tmp", "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["path", "class", "group", "source"])
        writer.writerows(rows)
    os.replace(labels + ".tmp", labels)
    counts = {}
    for row in rows:
        counts[row[1]] = counts.get(row[1], 0) + 1
    print(f"oneshots: {len(rows)} examples in {work}: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print(f"oneshots: {len(left_out)} instruments or notes left out (no class from the name or unusable):")
    for item in left_out:
        print("  " + item)
    return labels


def default_cli():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(here, "..", "..", "build", "ci", "tools", "morva-cli")


def main():
    reexec_with_system_python()
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", default=os.path.expanduser("~/.cache/morva-devset/oneshots"))
    parser.add_argument("--cli", default=default_cli(), help="morva-cli, used to decode FLAC and AIFF files")
    parser.add_argument("--force", action="store_true", help="build again even when labels.csv exists")
    args = parser.parse_args()
    build(args.work, os.path.abspath(args.cli), args.force)


if __name__ == "__main__":
    main()
