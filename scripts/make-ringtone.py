#!/usr/bin/env python3
"""Writes the program's ring tone (app/resources/ringtone.wav): two soft
two-note bursts, 16 kHz mono 16-bit PCM, 1.6 s long."""
import math
import struct
import sys

RATE = 16000
LENGTH = 1.6
BURSTS = [(0.0, 0.35), (0.5, 0.35)]
NOTES = [(880.0, 0.45), (1320.0, 0.25)]


def sample(t):
    for start, length in BURSTS:
        if start <= t < start + length:
            local = t - start
            fade = min(1.0, local / 0.02, (length - local) / 0.02)
            return fade * sum(a * math.sin(2 * math.pi * f * t) for f, a in NOTES)
    return 0.0


def main(path):
    frames = b"".join(struct.pack("<h", int(20000 * sample(i / RATE))) for i in range(int(RATE * LENGTH)))
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(frames))
    with open(path, "wb") as out:
        out.write(header + frames)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/resources/ringtone.wav")
