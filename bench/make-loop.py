#!/usr/bin/env python3
"""Writes a deterministic stereo drum loop as 16-bit WAV: kicks on the beats, a snare-like burst
on beats 2 and 4, noise hats on the 8ths pushed a little late (swing), over a soft A minor pad.

usage: make-loop.py OUT.wav [--seconds S] [--bpm BPM] [--rate HZ]"""
import argparse
import array
import math
import sys
import wave

def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--bpm", type=float, default=120.0)
    p.add_argument("--rate", type=int, default=44100)
    a = p.parse_args()

    rate, frames = a.rate, int(a.seconds * a.rate)
    beat = 60.0 / a.bpm
    eighth = beat / 2.0
    swing = 0.012 # seconds late on the off-beat eighths
    two_pi = 2.0 * math.pi
    # Short decaying shapes, computed once and added at each hit.
    kick = [0.8 * math.sin(two_pi * 55.0 * i / rate) * math.exp(-i / (0.08 * rate)) for i in range(int(0.4 * rate))]
    noise_state = 1
    def noise():
        nonlocal noise_state
        noise_state = (noise_state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (noise_state >> 8) / 8388608.0 - 1.0
    hat = [0.3 * noise() * math.exp(-i / (0.01 * rate)) for i in range(int(0.08 * rate))]
    snare = [(0.4 * noise() + 0.3 * math.sin(two_pi * 190.0 * i / rate)) * math.exp(-i / (0.05 * rate))
             for i in range(int(0.3 * rate))]
    left = array.array("f", bytes(4 * frames))
    right = array.array("f", bytes(4 * frames))
    for i in range(frames):
        t = i / rate
        v = 0.05 * (math.sin(two_pi * 220.0 * t) + math.sin(two_pi * 261.63 * t) + math.sin(two_pi * 329.63 * t))
        left[i] = v
        right[i] = v
    def add(shape, at, l, r):
        for j, v in enumerate(shape):
            if at + j >= frames:
                break
            left[at + j] += l * v
            right[at + j] += r * v
    n = 0
    while n * eighth < a.seconds:
        t = n * eighth + (swing if n % 2 else 0.0)
        at = int(t * rate)
        if n % 2 == 0:
            add(kick, at, 1.0, 1.0)
            if (n // 2) % 2 == 1:
                add(snare, at, 0.9, 1.0)
        add(hat, at, 1.0, -0.8)
        n += 1
    pcm = array.array("h", bytes(4 * frames))
    for i in range(frames):
        pcm[2 * i] = max(-32768, min(32767, int(round(left[i] * 32767.0))))
        pcm[2 * i + 1] = max(-32768, min(32767, int(round(right[i] * 32767.0))))
    if sys.byteorder != "little":
        pcm.byteswap()
    with wave.open(a.out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())

if __name__ == "__main__":
    main()
