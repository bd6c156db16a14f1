#!/usr/bin/env python3
"""Synthesize the keypad sounds 1.wav, 2.wav and 3.wav into this folder.

16-bit mono PCM at 44.1 kHz, peak normalised to about -6 dBFS.
Pure standard library and fully deterministic.
"""
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
PEAK = 10 ** (-6 / 20)  # -6 dBFS


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def fade(t, attack, release, length):
    """Raised-cosine edges so no sample jumps from or to silence."""
    g = 1.0
    if t < attack:
        g *= 0.5 - 0.5 * math.cos(math.pi * t / attack)
    if t > length - release:
        g *= 0.5 - 0.5 * math.cos(math.pi * max(length - t, 0) / release)
    return g


def tone(buf, start, freq, length, partials, decay, attack=0.004,
         release=0.02, gain=1.0):
    """Add a note made of (harmonic ratio, level) partials, decaying."""
    i0 = int(start * RATE)
    for n in range(int(length * RATE)):
        if i0 + n >= len(buf):
            break
        t = n / RATE
        s = sum(level * math.sin(2 * math.pi * freq * ratio * t)
                # Upper partials die away first, as in struck metal.
                * math.exp(-t / decay * ratio ** 0.5)
                for ratio, level in partials)
        buf[i0 + n] += gain * s * fade(t, attack, release, length)


def write(name, buf):
    top = max(abs(v) for v in buf) or 1.0
    frames = b''.join(struct.pack('<h', int(round(v / top * PEAK * 32767)))
                      for v in buf)
    with wave.open(os.path.join(HERE, name), 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def key_click():
    # Short beep with a faint 2nd harmonic, led by a tiny bright tick.
    buf = silence(0.12)
    tone(buf, 0, 1800, 0.12, [(1, 1.0), (2, 0.18)], decay=0.035,
         attack=0.002, release=0.03)
    tone(buf, 0, 4700, 0.006, [(1, 1.0)], decay=0.002, attack=0.0005,
         release=0.004, gain=0.35)
    return buf


def procedure_open():
    # E6 then A5: a falling fourth, gentle and clearly two-part.
    buf = silence(0.30)
    soft = [(1, 1.0), (2, 0.15), (3, 0.05)]
    tone(buf, 0.0, 1318.5, 0.13, soft, decay=0.12, release=0.025)
    tone(buf, 0.13, 880.0, 0.17, soft, decay=0.10, release=0.05)
    return buf


def step_done():
    # C6-E6-G6 rising, each note ringing like a small bell into the next.
    buf = silence(0.35)
    bell = [(1, 1.0), (2.0, 0.3), (2.76, 0.12), (5.4, 0.04)]
    for k, f in enumerate((1046.5, 1318.5, 1568.0)):
        start = 0.07 * k
        tone(buf, start, f, 0.35 - start, bell, decay=0.09 + 0.03 * k,
             attack=0.003, release=0.04)
    return buf


if __name__ == '__main__':
    write('1.wav', key_click())
    write('2.wav', procedure_open())
    write('3.wav', step_done())
