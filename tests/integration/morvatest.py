"""Helpers for the integration tests: run morva-host / morva-cli and read their WAV output."""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--bundle", required=True)
    p.add_argument("--cli", default="")
    p.add_argument("--work", required=True)
    p.add_argument("--lv2-bundle", default="", help="the LV2 bundle, for tests that use both formats")
    a = p.parse_args()
    a.bundle = os.path.abspath(a.bundle)
    a.lv2_bundle = os.path.abspath(a.lv2_bundle) if a.lv2_bundle else ""
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    return a


def run(cmd, expect_ok=True):
    """Runs a command; returns (returncode, stdout, stderr)."""
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if expect_ok and r.returncode != 0:
        raise AssertionError(f"{cmd} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    return r.returncode, r.stdout, r.stderr


def host(args, *extra):
    """Runs morva-host and returns (summary json, stderr)."""
    _, out, err = run([args.host, *extra])
    return json.loads(out), err


def read_wav(path):
    """Reads a PCM (16/24/32-bit) or IEEE-float (32-bit) WAV: returns (rate, [channel lists])."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    width = bits // 8
    n = len(frames) // (width * channels)
    out = [[0.0] * n for _ in range(channels)]
    for i in range(n):
        for c in range(channels):
            off = (i * channels + c) * width
            chunk = frames[off:off + width]
            if tag == 3:
                v = struct.unpack("<f", chunk)[0]
            elif width == 2:
                v = struct.unpack("<h", chunk)[0] / 32768.0
            elif width == 3:
                v = int.from_bytes(chunk, "little", signed=True) / 8388608.0
            else:
                v = struct.unpack("<i", chunk)[0] / 2147483648.0
            out[c][i] = v
    return rate, out


def write_wav(path, rate, channels, bits=16):
    """Writes channel lists as a PCM (16-bit) or float (32-bit) WAV."""
    n = len(channels[0])
    tag, width = (3, 4) if bits == 32 else (1, 2)
    payload = bytearray()
    for i in range(n):
        for ch in channels:
            v = max(-1.0, min(1.0, ch[i]))
            payload += struct.pack("<f", v) if tag == 3 else struct.pack("<h", int(round(v * 32767)))
    nch = len(channels)
    fmt = struct.pack("<HHIIHH", tag, nch, rate, rate * nch * width, nch * width, width * 8)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def is_lv2(bundle):
    """An LV2 bundle (a .lv2 folder) rather than a VST3 one."""
    return bundle.rstrip("/").endswith(".lv2")


def binary_dir(bundle):
    """The folder that holds the plug-in's shared library (and Resources beside it)."""
    return bundle if is_lv2(bundle) else os.path.join(bundle, "Contents", "x86_64-linux")


def work_file(args, name):
    """A path in the test's own work folder."""
    return os.path.join(args.work, name)


def write_doc(args, name, doc):
    """Writes a state document into the work folder; returns its path."""
    p = work_file(args, name)
    with open(p, "w", encoding="utf-8") as f:
        f.write(json.dumps(doc, ensure_ascii=False))
    return p


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def done(name):
    print(f"{name}: 1 passed, 0 failed")
