#!/usr/bin/env python3
"""Write the example record examples/vibration.txt again in three other forms
that spectrel reads, for doc/records.md, on the records it reads.

- vibration.wav: a 24-bit WAV of two channels at 5 kHz, as a recorder with
  a +-10 V input writes an accelerometer of 100 mV/G: channel 1 the record,
  channel 2 the same at three quarters of its amplitude. A sample of 1.0 (full
  scale) is 10 V, so 100 G: spectrel's --gain 100 gives the PSD in G^2/Hz.
- vibration.f32: the record as raw little-endian 32-bit floats, in G, after a
  header of 64 bytes (as some acquisition systems write one): read with
  --raw f32le --rate 5000 --offset 64.
- vibration.uff: the record as a universal file of one dataset 58 (a time
  response, real single precision, ASCII), dt 0.2 ms, in G.

Only the Python standard library is used; the files are the same bytes on
every run.

Usage: make_records.py [FOLDER]   (default: the folder of this script)
"""

import os
import struct
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 5000


def read_record(path):
    """The amplitudes of the text record (time, amplitude by lines)."""
    values = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                values.append(float(parts[1]))
    return values


def write_wav(path, channels):
    """24-bit PCM, the volts of a 100 mV/G sensor on a +-10 V range."""
    full_scale = 10.0     # volts at a sample of 1.0
    sensitivity = 0.1     # volts per G
    top = (1 << 23) - 1
    frames = bytearray()
    for row in zip(*channels):
        for g in row:
            v = round(g * sensitivity / full_scale * (1 << 23))
            v = max(-top - 1, min(top, v))
            frames += struct.pack('<i', v)[:3]
    with wave.open(path, 'wb') as w:
        w.setnchannels(len(channels))
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def write_raw(path, values, header=64):
    with open(path, 'wb') as f:
        f.write(b'spectrel example: f32le, 1 channel, 5000 Hz'.ljust(header, b'\0'))
        f.write(struct.pack('<%df' % len(values), *values))


def e13(v):
    """A field of Fortran's E13.5 (one digit before the point, as many
    writers put it; readers take either form)."""
    return '%13.5E' % v


def write_uff(path, values):
    dt = 1.0 / RATE
    lines = ['    -1', '    58',
             'example record: band-limited random vibration with two tones',
             'vibration', '23-Oct-12 00:00:00', 'made by make_records.py', 'NONE',
             '%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d' % (1, 1, 0, 0, 'ACC', 101, 3, 'NONE', 0, 0),
             '%10d%10d%10d%13s%13s%13s' % (2, len(values), 1, e13(0.0), '  2.00000E-04', e13(0.0)),
             '%10d%5d%5d%5d %-20s %-20s' % (17, 0, 0, 0, 'Time', 's'),
             '%10d%5d%5d%5d %-20s %-20s' % (12, 0, 0, 0, 'Acceleration', 'G'),
             '%10d%5d%5d%5d %-20s %-20s' % (0, 0, 0, 0, 'NONE', 'NONE'),
             '%10d%5d%5d%5d %-20s %-20s' % (0, 0, 0, 0, 'NONE', 'NONE')]
    assert abs(dt - 2e-4) < 1e-18
    for k in range(0, len(values), 6):
        lines.append(''.join(e13(v) for v in values[k:k + 6]))
    lines.append('    -1')
    with open(path, 'w', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    args = sys.argv[1:]
    if len(args) > 1 or (args and args[0].startswith('-')):
        wanted = args[0] in ('-h', '--help')
        (sys.stdout if wanted else sys.stderr).write(__doc__[__doc__.index('Usage:'):])
        sys.exit(0 if wanted else 2)
    folder = args[0] if args else HERE
    if not os.path.isdir(folder):
        sys.exit('make_records.py: %s: no such folder' % folder)
    values = read_record(os.path.join(HERE, 'vibration.txt'))
    write_wav(os.path.join(folder, 'vibration.wav'), [values, [0.75 * v for v in values]])
    write_raw(os.path.join(folder, 'vibration.f32'), values)
    write_uff(os.path.join(folder, 'vibration.uff'), values)


if __name__ == '__main__':
    main()
