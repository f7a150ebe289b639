#!/usr/bin/env python3
"""Writes the agent's event sounds into resources/Sounds.

Run once by hand when a tone changes; the AIFF files are committed. Each
sound is a short mono 16-bit 22,050 Hz tone (one or two notes with a soft
attack and release), so the output is the same on every run.
"""

import math
import os
import struct
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import aifc

RATE = 22050
PEAK = 0.6 * 32767

# file name: notes as (frequency in Hz, length in seconds)
SOUNDS = {
    "Private message.aiff": [(880.0, 0.09), (1174.7, 0.12)],
    "Public message.aiff": [(1046.5, 0.08)],
    "Join.aiff": [(659.3, 0.07), (987.8, 0.09)],
    "Part.aiff": [(987.8, 0.07), (659.3, 0.09)],
    "Kick.aiff": [(392.0, 0.06), (261.6, 0.14)],
    "Invite.aiff": [(784.0, 0.07), (987.8, 0.07), (1318.5, 0.10)],
    "Error.aiff": [(220.0, 0.22)],
    "Notice.aiff": [(1396.9, 0.10)],
    "Mode.aiff": [(523.3, 0.06), (523.3, 0.06)],
    "Highlight.aiff": [(1318.5, 0.08), (1760.0, 0.08), (1318.5, 0.12)],
}


def note(frequency, seconds):
    count = int(RATE * seconds)
    fade = max(1, int(RATE * 0.01))
    samples = []
    for i in range(count):
        envelope = min(1.0, i / fade, (count - 1 - i) / fade)
        value = PEAK * envelope * math.sin(2 * math.pi * frequency * i / RATE)
        samples.append(int(round(value)))
    return samples


def write(path, notes):
    samples = []
    for frequency, seconds in notes:
        samples += note(frequency, seconds)
        samples += [0] * int(RATE * 0.02)
    out = aifc.open(path, "wb")
    try:
        out.aiff()
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack(">%dh" % len(samples), *samples))
    finally:
        out.close()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "Sounds")
    os.makedirs(folder, exist_ok=True)
    for name, notes in SOUNDS.items():
        write(os.path.join(folder, name), notes)


if __name__ == "__main__":
    main()
