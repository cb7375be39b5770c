#!/usr/bin/env python3
"""Sound files, raw binary and universal files against plain references, end
to end.

Run with a python3 that has numpy and scipy, and with SPECTREL naming the
built program:

    SPECTREL=build/dev/spectrel /usr/bin/python3 tests/cli/test_readers.py

- The same samples, the same PSD: each record is written by a plain writer
  (Python's wave module, scipy.io.wavfile, numpy's bytes, a universal file
  written as text here), its samples taken by a plain reader of the same
  bytes (numpy views scaled by 2^(bits-1), Python's float() of the text)
  and written as (time, amplitude) text with enough digits to round-trip;
  the program's PSD file of each channel of the record must equal, byte for
  byte, its PSD file of that text.
- Malformed headers, files cut short, wrong channel counts and absurd rates
  are refused with status 1, a message naming the byte where one is known,
  and nothing written.
- The dialogue reads a WAV as it reads the same samples as text: the same
  console output but for the file names (and the line that says which
  channel of several it analyses), and the same PSD file.
- Every container libsndfile writes gives the WAV's PSD; binary that is no
  record is refused with its first bytes. A universal file's times start at
  its abscissa minimum, and datasets that start apart are not analysed as
  simultaneous. Names read from a record become safe parts of file names.
  Integer samples without --gain carry the full-scale note. A FIFO by name
  reads as standard input does.

- Where libsndfile cannot be loaded (hidden in a mount namespace of the
  test's own), a sound file is refused saying so, and text and raw records
  are read as before: the program starts without it.

Without SPECTREL, or with no program at that path, the tests fail: they
never skip, but for the one above where the system lets no process make a
mount namespace of its own (unshare -rm).
"""

import json
import os
import struct
import subprocess
import tempfile
import unittest
import wave

import numpy as np
from scipy.io import wavfile

SPECTREL = os.environ.get('SPECTREL', '')
RATE = 8000


def run(args, cwd, stdin=None):
    return subprocess.run([SPECTREL] + args, cwd=cwd, input=stdin, capture_output=True, text=True, timeout=120)


def text_of(samples, rate):
    """(time, amplitude) lines: the time as the program computes k / rate,
    the amplitude as the single-precision value, each with digits enough to
    read back the same bits."""
    t = np.arange(len(samples), dtype=np.float64) / rate
    return ''.join('%r %.9g\n' % (float(tk), float(a)) for tk, a in zip(t, samples.astype(np.float32)))


def noise(n, channels, seed):
    return np.random.default_rng(seed).standard_normal((n, channels)) * 0.25


def int_bytes(values, bits, big=False):
    """Two's complement integers of `bits` bits, packed."""
    width = bits // 8
    out = bytearray()
    for v in values.reshape(-1):
        b = int(v).to_bytes(4 if width == 3 else width, 'big' if big else 'little', signed=True)
        out += (b[1:] if big else b[:3]) if width == 3 else b
    return bytes(out)


def view_int(data, bits, channels, big=False):
    """The integers of the bytes, as numpy sees them, scaled to +-1."""
    if bits == 24:
        b = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = (b[:, 0] << 16 | b[:, 1] << 8 | b[:, 2]) if big else (b[:, 2] << 16 | b[:, 1] << 8 | b[:, 0])
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
    else:
        v = np.frombuffer(data, dtype=('>' if big else '<') + 'i%d' % (bits // 8)).astype(np.int64)
    return (v.astype(np.float64) / 2.0 ** (bits - 1)).astype(np.float32).reshape(-1, channels)


def wav_pcm(path, ints, bits):
    with wave.open(path, 'wb') as w:
        w.setnchannels(ints.shape[1])
        w.setsampwidth(bits // 8)
        w.setframerate(RATE)
        w.writeframes(int_bytes(ints, bits))


def uff_dataset(values, dt, name, node, direction, double=False, binary=False, function=1, unit='m/s^2', per=None,
                x0=0.0):
    """One dataset 58 as a universal file writer puts it (ASCII, or 58b)."""
    head = ['Record of %s' % name, name, '15-Dec-26 00:00:00', 'test', 'NONE',
            '%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d' % (function, 1, 0, 0, name, node, direction, 'NONE', 0, 0),
            '%10d%10d%10d%13.5E%13.5E%13.5E' % (4 if double else 2, len(values), 1, x0, dt, 0.0),
            '%10d%5d%5d%5d %-20s %-20s' % (17, 0, 0, 0, 'Time', 's'),
            '%10d%5d%5d%5d %-20s %-20s' % (12, 0, 0, 0, 'Acceleration', unit),
            '%10d%5d%5d%5d %-20s %-20s' % (0, 0, 0, 0, 'NONE', 'NONE'),
            '%10d%5d%5d%5d %-20s %-20s' % (0, 0, 0, 0, 'NONE', 'NONE')]
    if binary:
        data = np.asarray(values, dtype='<f8' if double else '<f4').tobytes()
        first = '%6d%1s%6d%6d%12d%12d%6d%6d%12d%12d' % (58, 'b', 1, 2, 11, len(data), 0, 0, 0, 0)
        return ('    -1\n' + first + '\n' + '\n'.join(head) + '\n').encode() + data + b'\n    -1\n'
    fmt = '%20.12E' if double else '%13.5E'
    per = per or (4 if double else 6)
    lines = [''.join(fmt % v for v in values[k:k + per]) for k in range(0, len(values), per)]
    return ('    -1\n    58\n' + '\n'.join(head + lines) + '\n    -1\n').encode()


def uff_values(values, double):
    """What a reader of the text takes: the printed digits, as floats."""
    fmt = '%20.12E' if double else '%13.5E'
    return np.array([float(fmt % v) for v in values]).astype(np.float32)


class Base(unittest.TestCase):
    def setUp(self):
        self.assertTrue(SPECTREL and os.path.isfile(SPECTREL), 'SPECTREL must name the built program')
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, name, data):
        with open(os.path.join(self.dir, name), 'wb' if isinstance(data, bytes) else 'w') as f:
            f.write(data)
        return name

    def read(self, name):
        with open(os.path.join(self.dir, name), 'rb') as f:
            return f.read()


class SameSamplesSamePsd(Base):
    """Every channel's PSD from the record equals the PSD of its samples,
    as read by numpy or Python, written as text."""

    def check(self, record, extra, channels, rate=RATE, options=('-n', '256')):
        for k, samples in enumerate(channels, start=1):
            with self.subTest(record=record, channel=k):
                text = self.put('ch%d.txt' % k, text_of(samples, rate))
                a = run(list(options) + extra + ['--pick', str(k), '-q', '-o', 'rec.psd', record], self.dir)
                self.assertEqual(a.returncode, 0, a.stderr)
                b = run(list(options) + ['-q', '-o', 'txt.psd', text], self.dir)
                self.assertEqual(b.returncode, 0, b.stderr)
                self.assertEqual(self.read('rec.psd'), self.read('txt.psd'))
                os.remove(os.path.join(self.dir, 'rec.psd'))

    def test_wav_float_one_channel(self):
        x = noise(5000, 1, 1).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 'f.wav'), RATE, x)
        self.check('f.wav', [], [x[:, 0]])

    def test_wav_pcm_16_and_24_bit(self):
        for bits, channels in ((16, 2), (24, 3)):
            top = 2 ** (bits - 1)
            ints = np.clip(np.round(noise(4100, channels, bits) * top), -top, top - 1).astype(np.int64)
            ints[0, 0], ints[1, 0] = -top, top - 1      # full scale both ways
            name = 'p%d.wav' % bits
            wav_pcm(os.path.join(self.dir, name), ints, bits)
            with wave.open(os.path.join(self.dir, name)) as w:
                data = w.readframes(w.getnframes())
            x = view_int(data, bits, channels)
            self.check(name, [], [x[:, k] for k in range(channels)])

    def test_every_channel_at_once_is_each_channel_alone(self):
        # Segments of 8192 and 16384 samples: each channel's PSD file has
        # thousands of lines, formatted ahead of its file on both threads,
        # for more channels than are formatted ahead of the one being written
        # (with eight channels in segments the transform thread takes, in its
        # idle hand-over; else in a buffer of their own).
        x = noise(20000, 8, 5).astype(np.float32)
        x[:, 3] *= 1e-20
        wavfile.write(os.path.join(self.dir, 'eight.wav'), RATE, x)
        every = '1,2,3,4,5,6,7,8'
        for conv, n, pick in (('classic', 8192, every), ('standard', 8192, '2,4,5,6,7,8'), ('classic', 16384, every),
                              ('standard', 16384, every), ('standard', 16384, '2,4,5,6,7,8')):
            with self.subTest(convention=conv, n=n, pick=pick):
                opts = ['-n', str(n), '--convention', conv, '-q']
                chans = [int(c) for c in pick.split(',')]
                a = run(opts + ['--pick', pick, '-o', 'all.{col}.psd', 'eight.wav'], self.dir)
                self.assertEqual(a.returncode, 0, a.stderr)
                files = [self.read('all.%d.psd' % k) for k in chans]
                for k, got in zip(chans, files):
                    b = run(opts + ['--pick', str(k), '-o', 'one.psd', 'eight.wav'], self.dir)
                    self.assertEqual(b.returncode, 0, b.stderr)
                    self.assertTrue(got == self.read('one.psd'), 'channel %d' % k)
                    self.assertEqual(got.count(b'\n'), n // 2 + (conv == 'standard'))
                self.assertEqual(len(set(files)), len(chans))
                for k in chans:
                    os.remove(os.path.join(self.dir, 'all.%d.psd' % k))

    def test_raw_types_orders_and_offset(self):
        cases = [('f32le', '<f4', 1, 0), ('f64be', '>f8', 2, 100), ('s16be', 16, 2, 0), ('s24le', 24, 1, 7),
                 ('s24be', 24, 2, 0), ('s32le', 32, 3, 12)]
        for raw, kind, channels, offset in cases:
            with self.subTest(raw=raw):
                x = noise(3000, channels, len(raw) + offset)
                if isinstance(kind, str):
                    data = x.astype(kind).tobytes()
                    ref = np.frombuffer(data, dtype=kind).astype(np.float32).reshape(-1, channels)
                else:
                    top = 2 ** (kind - 1)
                    ints = np.clip(np.round(x * top), -top, top - 1).astype(np.int64)
                    data = int_bytes(ints, kind, big=raw.endswith('be'))
                    ref = view_int(data, kind, channels, big=raw.endswith('be'))
                name = self.put(raw + '.bin', b'H' * offset + data)
                self.check(name, ['--raw', raw, '--rate', str(RATE), '--channels', str(channels),
                                  '--offset', str(offset)], [ref[:, k] for k in range(channels)])

    def test_universal_file_ascii_and_binary(self):
        x = noise(2000, 2, 58)
        ascii_file = uff_dataset(x[:, 0], 1.0 / RATE, 'ACC', 101, 3) + uff_dataset(x[:, 1], 1.0 / RATE, 'ACC',
                                                                                    102, -1, double=True)
        self.put('a.uff', ascii_file)
        # The program's rate is 1 / dt, dt as printed in the header.
        rate = 1.0 / float('%13.5E' % (1.0 / RATE))
        self.check('a.uff', [], [uff_values(x[:, 0], False), uff_values(x[:, 1], True)], rate=rate)
        binary = uff_dataset(x[:, 0], 1.0 / RATE, 'ACC', 101, 3, binary=True) + \
            uff_dataset(x[:, 1], 1.0 / RATE, 'ACC', 102, 2, double=True, binary=True)
        self.put('b.uff', binary)
        self.check('b.uff', [], [x[:, 0].astype(np.float32), x[:, 1].astype(np.float32)], rate=rate)

    def test_universal_file_values_on_long_lines(self):
        # Every value on one line (104,000 characters; 325,000, more than
        # the reader's buffer) reads as the usual six a line.
        for n in (8000, 25000):
            with self.subTest(values=n):
                x = noise(n, 1, 59)[:, 0]
                self.put('l.uff', uff_dataset(x, 1.0 / RATE, 'ACC', 1, 3, per=n))
                rate = 1.0 / float('%13.5E' % (1.0 / RATE))
                self.check('l.uff', [], [uff_values(x, False)], rate=rate)

    def test_universal_file_channels_named_from_their_records(self):
        x = noise(600, 2, 7)
        self.put('n.uff', uff_dataset(x[:, 0], 1e-3, 'ACC', 101, 3) + uff_dataset(x[:, 1], 1e-3, 'ACC', 7, -2))
        r = run(['-q', '-n', '64', 'n.uff'], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.dir, 'n.ACC-101+Z.psd')))
        self.assertTrue(os.path.exists(os.path.join(self.dir, 'n.ACC-7-Y.psd')))

    def test_universal_file_unit_from_its_ordinate(self):
        # Record 9's units label is the report's unit when every channel has
        # the same and --unit gives none.
        x = noise(600, 2, 7)
        self.put('u.uff', uff_dataset(x[:, 0], 1e-3, 'ACC', 1, 3) + uff_dataset(x[:, 1], 1e-3, 'ACC', 2, 3))
        self.put('v.uff', uff_dataset(x[:, 0], 1e-3, 'ACC', 1, 3) + uff_dataset(x[:, 1], 1e-3, 'ACC', 2, 3, unit='g'))
        self.put('w.uff', uff_dataset(x[:, 0], 1e-3, 'ACC', 1, 3, unit='NONE') +
                 uff_dataset(x[:, 1], 1e-3, 'ACC', 2, 3, unit='NONE'))
        for args, unit in ((['u.uff'], 'm/s^2'), (['--unit', 'G', 'u.uff'], 'G'), (['v.uff'], None),
                           (['w.uff'], None)):
            r = run(['--json', '-n', '64', '-o', 'u.{col}.psd'] + args, self.dir)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual([json.loads(line)['unit'] for line in r.stdout.splitlines()], [unit] * 2, args)
        r = run(['-n', '64', '-o', 'u.{col}.psd', 'u.uff'], self.dir)
        self.assertIn('(m/s^2)^2/Hz', r.stdout)

    def test_standard_convention_uses_the_header_rate(self):
        # The header's rate is the text table's --rate: the same PSD in the
        # standard convention too.
        x = noise(4000, 1, 3).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 's.wav'), RATE, x)
        self.put('s.txt', ''.join('%.9g\n' % v for v in x[:, 0]))
        a = run(['--convention', 'standard', '-n', '512', '-q', '-o', 'w.psd', 's.wav'], self.dir)
        b = run(['--convention', 'standard', '-n', '512', '-q', '-c', '1', '--rate', str(RATE), '-o', 't.psd',
                 's.txt'], self.dir)
        self.assertEqual((a.returncode, b.returncode), (0, 0), a.stderr + b.stderr)
        self.assertEqual(self.read('w.psd'), self.read('t.psd'))

    def test_raw_from_standard_input(self):
        # Read once from a pipe, its header dropped as it comes: the same
        # file as from the file by name.
        x = noise(3000, 2, 12)
        data = b'HEAD' + x.astype('<f4').tobytes()
        self.put('p.bin', data)
        args = ['-q', '-n', '512', '--raw', 'f32le', '--rate', str(RATE), '--channels', '2', '--offset', '4',
                '--pick', '2']
        a = run(args + ['-o', 'file.psd', 'p.bin'], self.dir)
        b = subprocess.run([SPECTREL] + args + ['-o', 'pipe.psd', '-'], cwd=self.dir, input=data,
                           capture_output=True, timeout=120)
        self.assertEqual((a.returncode, b.returncode), (0, 0), a.stderr + b.stderr.decode())
        self.assertEqual(self.read('file.psd'), self.read('pipe.psd'))

    def test_two_passes_equal_one(self):
        # Counted from the header (no scan) or read once: the same file.
        x = noise(3000, 1, 4).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 'c.wav'), RATE, x)
        a = run(['-q', '-o', 'two.psd', 'c.wav'], self.dir)
        self.assertEqual(a.returncode, 0, a.stderr)
        n = run(['--json', '-o', 'x.psd', 'c.wav'], self.dir)
        nseg = __import__('json').loads(n.stdout)['n']
        b = run(['-q', '-n', str(nseg), '-o', 'one.psd', 'c.wav'], self.dir)
        self.assertEqual(b.returncode, 0, b.stderr)
        self.assertEqual(self.read('two.psd'), self.read('one.psd'))

    def test_a_slice_equals_the_samples_cut_by_hand(self):
        # Counted from its header, a sound file is not read before the
        # segment pass; a slice of it is counted by reading it through, and
        # read again from its start.
        x = noise(6000, 1, 5).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 's.wav'), RATE, x)
        first, last = 1000, 4000   # samples 1000 to 4000, times first / RATE to last / RATE
        piece = self.put('piece.txt', text_of(x[first:last + 1, 0], RATE))
        start, end = repr(first / RATE), repr(last / RATE)
        for options in ([], ['-n', '256']):
            with self.subTest(options=options):
                a = run(options + ['--start', start, '--end', end, '-q', '-o', 'slice.psd', 's.wav'], self.dir)
                self.assertEqual(a.returncode, 0, a.stderr)
                b = run(options + ['-q', '-o', 'piece.psd', piece], self.dir)
                self.assertEqual(b.returncode, 0, b.stderr)
                self.assertEqual(self.read('slice.psd'), self.read('piece.psd'))

    def test_summary_names_channels(self):
        # A sound file has channels, not a table's columns.
        x = noise(3000, 2, 6).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 'two.wav'), RATE, x)
        a = run(['-n', '256', '-o', 'two.{col}.psd', 'two.wav'], self.dir)
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertIn('\n  channel   1 (1)\n', a.stdout)
        self.assertIn('\n  channel   2 (2)\n', a.stdout)
        self.assertNotIn('column', a.stdout)


class FullScaleHint(Base):
    """Integer samples are fractions of full scale: without --gain the
    report says so, with the hint to give it; float samples, and a gain
    given, say nothing of it."""

    def test_the_hint_where_the_samples_are_fractions(self):
        x = noise(3000, 2, 91)
        ints = np.round(x * 8000).astype(np.int64)
        wav_pcm(os.path.join(self.dir, 'i.wav'), ints, 16)
        wavfile.write(os.path.join(self.dir, 'f.wav'), RATE, x.astype(np.float32))
        self.put('i.bin', int_bytes(ints, 16))
        self.put('f.bin', x.astype('<f4').tobytes())
        hint = ('the samples are fractions of full scale (the %s\'s integers over 2^(bits-1)), not of a unit: '
                '--gain G gives them in the sensor\'s unit, G its full scale in that unit')
        cases = [
            (['i.wav'], hint % 'sound file'),
            (['--raw', 's16le', '--channels', '2', '--rate', str(RATE), 'i.bin'], hint % 'raw binary record'),
            (['--gain', '100', 'i.wav'], None),
            (['--gain', '1', 'i.wav'], None),   # full scale is 1 in the sensor's unit
            (['f.wav'], None),
            (['--raw', 'f32le', '--channels', '2', '--rate', str(RATE), 'f.bin'], None),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                a = run(['-n', '256', '-o', 'o.{col}.psd'] + args, self.dir)
                self.assertEqual(a.returncode, 0, a.stderr)
                j = run(['-n', '256', '--json', '-o', 'o.{col}.psd'] + args, self.dir)
                self.assertEqual(j.returncode, 0, j.stderr)
                notes = [json.loads(line).get('notes', []) for line in j.stdout.splitlines()]
                self.assertEqual(len(notes), 2)
                if said:
                    self.assertEqual(a.stdout.count('  note      ' + said + '\n'), 2)
                    self.assertTrue(all(said in n for n in notes))
                else:
                    self.assertNotIn('full scale', a.stdout + j.stdout)


class UniversalFileTimes(Base):
    """A dataset's times start at its abscissa minimum; datasets that do not
    start together are not analysed as simultaneous channels."""

    def test_times_from_the_abscissa_minimum(self):
        # The slice of a dataset starting at 100 s is the text of its samples
        # from 100.5 s, whose times are 100 + k dt.
        x = noise(2000, 1, 61)[:, 0]
        self.put('h.uff', uff_dataset(x, 1e-3, 'ACC', 1, 3, x0=100.0))
        v = uff_values(x, False)
        t = 100.0 + np.arange(len(v), dtype=np.float64) / 1000.0
        self.put('h.txt', ''.join('%r %.9g\n' % (float(a), float(b)) for a, b in zip(t, v)))
        for sl in (['--start', '100.5'], ['--start', '100.25', '--end', '101.5'], []):
            with self.subTest(slice=sl):
                a = run(['-n', '256'] + sl + ['-o', 'u.psd', 'h.uff'], self.dir)
                self.assertEqual(a.returncode, 0, a.stderr)
                b = run(['-n', '256', '-q'] + sl + ['-o', 't.psd', 'h.txt'], self.dir)
                self.assertEqual(b.returncode, 0, b.stderr)
                self.assertEqual(self.read('u.psd'), self.read('t.psd'))
                self.assertIn('samples, 100', a.stdout)

    def test_datasets_that_start_apart(self):
        x = noise(2000, 2, 62)
        self.put('a.uff', uff_dataset(x[:, 0], 1e-3, 'ACC', 1, 3) + uff_dataset(x[:, 1], 1e-3, 'ACC', 2, 3, x0=5.0))
        note = ('note      the channels are not simultaneous: they start at different times (ACC-1+Z at 0 s, '
                'ACC-2+Z at 5 s); each PSD is of its own channel, the record\'s times are ACC-1+Z\'s\n')
        a = run(['-n', '256', '-o', 'a.{col}.psd', 'a.uff'], self.dir)
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertEqual(a.stdout.count(note), 2)
        # Each PSD is its dataset's alone.
        for k in (1, 2):
            p = run(['-n', '256', '-q', '--pick', str(k), '-o', 'one.psd', 'a.uff'], self.dir)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(self.read('one.psd'), self.read('a.ACC-%d+Z.psd' % k))
            self.assertNotIn('simultaneous', p.stdout)
        j = run(['-n', '256', '--json', '-o', 'a.{col}.psd', 'a.uff'], self.dir)
        self.assertEqual(j.returncode, 0, j.stderr)
        for line in j.stdout.splitlines():
            self.assertIn(note[10:-1], json.loads(line)['notes'])
        refused = [
            (['--convention', 'standard', '--cross', '1,2'],
             'spectrel: --cross 1,2: the channels are not simultaneous: ACC-1+Z and ACC-2+Z start at 0 s and 5 s; '
             'a cross-spectrum is of samples taken together\n'),
            (['--start', '1'],
             'spectrel: a.uff: the channels read start at different times (ACC-1+Z at 0 s, ACC-2+Z at 5 s): --start '
             'and --end slice one time axis; choose one channel with --pick\n'),
        ]
        for extra, says in refused:
            with self.subTest(extra=extra):
                folder = os.path.join(self.dir, 'r')
                os.makedirs(folder, exist_ok=True)
                r = run(['-n', '256'] + extra + ['-o', 'r/x.{col}.psd', 'a.uff'], self.dir)
                self.assertNotEqual(r.returncode, 0)
                self.assertEqual(r.stderr, says)
                self.assertEqual(os.listdir(folder), [])

    def test_datasets_of_other_lengths_picked_apart(self):
        # Datasets of different lengths are read one at a time, not refused
        # for the file.
        x = noise(2000, 2, 63)
        self.put('l.uff', uff_dataset(x[:, 0], 1e-3, 'ACC', 1, 3) + uff_dataset(x[:1000, 1], 5e-4, 'ACC', 2, 3))
        for k, values, dt in ((1, x[:, 0], 1e-3), (2, x[:1000, 1], 5e-4)):
            with self.subTest(pick=k):
                rate = 1.0 / float('%13.5E' % dt)
                self.put('p.txt', text_of(uff_values(values, False), rate))
                a = run(['-n', '256', '-q', '--pick', str(k), '-o', 'p.psd', 'l.uff'], self.dir)
                self.assertEqual(a.returncode, 0, a.stderr)
                b = run(['-n', '256', '-q', '-o', 't.psd', 'p.txt'], self.dir)
                self.assertEqual(b.returncode, 0, b.stderr)
                self.assertEqual(self.read('p.psd'), self.read('t.psd'))


class NamesFromTheRecord(Base):
    """Names read from a record's content become parts of file names as a
    table's header names do: no folder climbed, no control byte, a clash
    of two names giving the channels' numbers; nothing printed carries a
    control byte to the terminal."""

    def test_universal_file_names_made_safe(self):
        x = noise(600, 1, 41)[:, 0]
        cases = [
            # (datasets (entity, node, unit), -o, files written in out/, text the summary holds)
            ('climbing', [('../../EVIL', 1, 'g'), ('ACC', 2, 'g')], 'out/r.{col}.psd',
             ['r.ACC-2+Z.psd', 'r.EVIL-1+Z.psd'], '  channel   EVIL-1+Z (1)\n'),
            ('escape_bytes', [('\x1b[2JX', 1, 'g\x1b[0m'), ('\x07\x1b]0;T', 2, 'g\x1b[0m')], 'out/r.{col}.psd',
             ['r.0_T-2+Z.psd', 'r.2JX-1+Z.psd'], 'g\\x1B[0m'),
            ('same_names', [('ACC', 1, 'g'), ('ACC', 1, 'g')], 'out/r.{col}.psd', ['r.1.psd', 'r.2.psd'],
             '  channel   2 (2)\n'),
        ]
        for case, sets, out, files, said in cases:
            with self.subTest(case):
                folder = os.path.join(self.dir, case)
                os.makedirs(os.path.join(folder, 'in', 'out'))
                data = b''.join(uff_dataset(x, 1e-3, e, n, 3, unit=u) for e, n, u in sets)
                with open(os.path.join(folder, 'in', 'r.uff'), 'wb') as f:
                    f.write(data)
                r = subprocess.run([SPECTREL, '-n', '64', '-o', out, 'r.uff'], cwd=os.path.join(folder, 'in'),
                                   capture_output=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(os.listdir(os.path.join(folder, 'in', 'out'))), files)
                self.assertEqual(sorted(os.listdir(folder)), ['in'])
                self.assertEqual(sorted(os.listdir(os.path.join(folder, 'in'))), ['out', 'r.uff'])
                for byte in range(32):
                    if byte != 10:
                        self.assertNotIn(bytes([byte]), r.stdout + r.stderr)
                self.assertIn(said.encode(), r.stdout)


def wav_bytes(channels=2, rate=RATE, bits=16, frames=100):
    """A PCM WAV file's bytes (the header written here, so that its fields
    can be spoiled)."""
    data = bytes(frames * channels * bits // 8)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def extended(rate):
    """An integer rate as the 80-bit extended float of an AIFF header."""
    e = rate.bit_length() - 1
    return struct.pack('>HQ', 16383 + e, rate << (63 - e))


def aiff_bytes(aifc=False, channels=2, rate=RATE, frames=100):
    """A 16-bit AIFF (or uncompressed AIFC) file's bytes, written here."""
    data = bytes(frames * channels * 2)
    comm = struct.pack('>hIh', channels, frames, 16) + extended(rate)
    chunks = b''
    if aifc:
        comm += b'NONE' + b'\x0enot compressed\x00'
        chunks += b'FVER' + struct.pack('>II', 4, 0xA2805140)
    chunks += b'COMM' + struct.pack('>I', len(comm)) + comm
    chunks += b'SSND' + struct.pack('>III', 8 + len(data), 0, 0) + data
    body = (b'AIFC' if aifc else b'AIFF') + chunks
    return b'FORM' + struct.pack('>I', len(body)) + body


def au_bytes(channels=2, rate=RATE, frames=100):
    """A 16-bit AU (Sun/NeXT) file's bytes."""
    data = bytes(frames * channels * 2)
    return b'.snd' + struct.pack('>IIIII', 24, len(data), 3, rate, channels) + data


def rf64_bytes(channels=2, rate=RATE, frames=100, data_size=None):
    """A 16-bit RF64 file's bytes, its ds64 chunk's data size as given (the
    samples' own by default)."""
    data = bytes(frames * channels * 2)
    size = len(data) if data_size is None else data_size
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 2, channels * 2, 16)
    ds64 = struct.pack('<QQQI', 4 + 36 + 8 + len(fmt) + 8 + len(data), size, frames, 0)
    body = (b'WAVE' + b'ds64' + struct.pack('<I', len(ds64)) + ds64 + b'fmt ' + struct.pack('<I', len(fmt)) + fmt +
            b'data' + struct.pack('<I', 0xFFFFFFFF) + data)
    return b'RF64' + struct.pack('<I', 0xFFFFFFFF) + body


def ogg_vorbis_bytes(folder, channels=2, rate=RATE, frames=4000):
    """An Ogg Vorbis file's bytes, encoded by libsndfile."""
    import ctypes

    class Info(ctypes.Structure):
        _fields_ = [('frames', ctypes.c_int64), ('samplerate', ctypes.c_int), ('channels', ctypes.c_int),
                    ('format', ctypes.c_int), ('sections', ctypes.c_int), ('seekable', ctypes.c_int)]

    lib = ctypes.CDLL('libsndfile.so.1')
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    path = os.path.join(folder, 'encoded.ogg')
    info = Info(0, rate, channels, 0x200000 | 0x0060, 0, 0)   # SF_FORMAT_OGG | SF_FORMAT_VORBIS
    sf = lib.sf_open(path.encode(), 0x20, ctypes.byref(info))   # SFM_WRITE
    assert sf, 'libsndfile cannot write Ogg Vorbis'
    x = np.ascontiguousarray(noise(frames, channels, 31).astype(np.float32))
    lib.sf_writef_float(sf, x.ctypes.data, frames)
    lib.sf_close(sf)
    with open(path, 'rb') as f:
        data = f.read()
    os.remove(path)
    return data


def sndfile_bytes(folder, major, x, subtype=0x0002):
    """x (frames by channels) as libsndfile writes it in the container
    `major` (an SF_FORMAT_ code), 16-bit PCM by default."""
    import ctypes

    class Info(ctypes.Structure):
        _fields_ = [('frames', ctypes.c_int64), ('samplerate', ctypes.c_int), ('channels', ctypes.c_int),
                    ('format', ctypes.c_int), ('sections', ctypes.c_int), ('seekable', ctypes.c_int)]

    lib = ctypes.CDLL('libsndfile.so.1')
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    path = os.path.join(folder, 'encoded.snd')
    x = np.ascontiguousarray(x.astype(np.float32))
    info = Info(0, RATE, x.shape[1], major | subtype, 0, 0)
    sf = lib.sf_open(path.encode(), 0x20, ctypes.byref(info))   # SFM_WRITE
    assert sf, 'libsndfile cannot write the format %#x' % major
    lib.sf_writef_float(sf, x.ctypes.data, x.shape[0])
    lib.sf_close(sf)
    with open(path, 'rb') as f:
        data = f.read()
    os.remove(path)
    return data


class EveryContainer(Base):
    def test_every_container_libsndfile_reads(self):
        # Each container libsndfile writes, of the same 16-bit samples, gives
        # the PSD file of the WAV (none is taken for text).
        x = noise(3000, 2, 71)
        # (name, SF_FORMAT_ code, its subtype, the WAV's of the same values,
        # channels): IFF's 16SV and 8SVX, HTK and SVX hold one channel.
        containers = [('w64', 0x0B0000, 2, 2, 2), ('mat5', 0x0D0000, 2, 2, 2), ('mat4', 0x0C0000, 2, 2, 2),
                      ('voc', 0x080000, 2, 2, 2), ('nist', 0x070000, 2, 2, 2), ('ircam', 0x0A0000, 2, 2, 2),
                      ('16sv', 0x060000, 2, 2, 1), ('8svx', 0x060000, 1, 5, 1), ('paf', 0x050000, 2, 2, 2),
                      ('avr', 0x120000, 2, 2, 2), ('pvf', 0x0E0000, 2, 2, 2), ('caf', 0x180000, 2, 2, 2),
                      ('mpc2k', 0x210000, 2, 2, 2), ('rf64', 0x220000, 2, 2, 2), ('htk', 0x100000, 2, 2, 1)]
        for name, major, subtype, wav_subtype, channels in containers:
            with self.subTest(container=name):
                y = x[:, :channels]
                self.put('ref1.wav', sndfile_bytes(self.dir, 0x010000, y, wav_subtype))
                self.put('s.' + name, sndfile_bytes(self.dir, major, y, subtype))
                for k in range(1, y.shape[1] + 1):
                    a = run(['-n', '256', '-q', '--pick', str(k), '-o', 'c.psd', 's.' + name], self.dir)
                    self.assertEqual(a.returncode, 0, a.stderr)
                    b = run(['-n', '256', '-q', '--pick', str(k), '-o', 'w.psd', 'ref1.wav'], self.dir)
                    self.assertEqual(b.returncode, 0, b.stderr)
                    self.assertEqual(self.read('c.psd'), self.read('w.psd'))

    def test_binary_that_is_no_record(self):
        noise_bytes = np.random.default_rng(72).integers(0, 256, 5000, dtype=np.uint8).tobytes()
        seen = ' '.join('%02X' % b for b in noise_bytes[:8])
        said = ('not a record spectrel can read: its first bytes (%s) are binary, and no sound file libsndfile '
                'reads' % seen)
        r = run(['-n', '16', '-o', 'o.psd', self.put('r.dat', noise_bytes)], self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, 'spectrel: r.dat: ' + said + '; raw samples are read with --raw TYPE\n')
        p = subprocess.run([SPECTREL, '-n', '16', '-o', 'p.psd', '-'], cwd=self.dir, input=noise_bytes,
                           capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr.decode(), 'spectrel: -: ' + said + ' (none is read from a pipe); raw samples are '
                         'read with --raw TYPE\n')
        self.assertEqual(sorted(os.listdir(self.dir)), ['r.dat'])
        # The same bytes as raw samples are read.
        q = run(['-n', '16', '-q', '--raw', 's16le', '--rate', '100', '-o', 'q.psd', 'r.dat'], self.dir)
        self.assertEqual(q.returncode, 0, q.stderr)
        # The dialogue says the same.
        d = run([], self.dir, stdin='r.dat\nd.psd\n')
        self.assertEqual(d.returncode, 2)
        self.assertIn('r.dat: ' + said, d.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'd.psd')))


class Refused(Base):
    """A record that cannot be read: status 1, the reason with its byte where
    one is known, and nothing written (the folder holds the input only)."""

    def refused(self, case, name, data, args, *wanted):
        folder = os.path.join(self.dir, case)
        os.mkdir(folder)
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        r = run(['-n', '16'] + args + [name], folder)
        self.assertEqual(r.returncode, 1, r.stderr)
        for w in wanted:
            self.assertIn(w, r.stderr)
        self.assertEqual(sorted(os.listdir(folder)), [name])

    def test_cases(self):
        good = wav_bytes()
        bad_rate = bytearray(good)
        struct.pack_into('<I', bad_rate, 24, 2000000000)
        x = noise(40, 1, 9)[:, 0]
        uff = uff_dataset(x, 1e-3, 'ACC', 1, 3)
        aiff = aiff_bytes()
        aifc = aiff_bytes(aifc=True)
        au = au_bytes()
        rf64 = rf64_bytes()
        ogg = ogg_vorbis_bytes(self.dir)
        cases = [
            # Cut in half: the header's frames against those the file holds
            # (100 frames of 4 bytes after the header).
            ('aiff_cut_short', 'cut.aiff', aiff[:len(aiff) // 2], [],
             ['cut.aiff: byte %d: the file is cut short: its header promises 100 frames, the file holds %d' %
              (len(aiff) // 2, (len(aiff) // 2 - (len(aiff) - 400)) // 4)]),
            ('aifc_cut_short', 'cut.aifc', aifc[:len(aifc) // 2], [],
             ['cut.aifc: byte %d: the file is cut short: its header promises 100 frames, the file holds %d' %
              (len(aifc) // 2, (len(aifc) // 2 - (len(aifc) - 400)) // 4)]),
            ('au_cut_short', 'cut.au', au[:len(au) // 2], [],
             ['cut.au: byte %d: the file is cut short: its header promises 100 frames, the file holds %d' %
              (len(au) // 2, (len(au) // 2 - 24) // 4)]),
            ('rf64_cut_short', 'cut.rf64', rf64[:len(rf64) // 2], [],
             ['cut.rf64: byte %d: the file is cut short: its header promises 100 frames, the file holds %d' %
              (len(rf64) // 2, (len(rf64) // 2 - (len(rf64) - 400)) // 4)]),
            ('rf64_size_past_the_file', 'big.rf64', rf64_bytes(data_size=10**15), [],
             ['big.rf64: byte %d: the file is cut short: its header promises %d frames, the file holds 100' %
              (len(rf64), 10**15 // 4)]),
            ('ogg_vorbis_cut_short', 'cut.ogg', ogg[:len(ogg) // 2], [],
             ['cut.ogg: byte %d: the file is cut short: its stream ends without its last page' % (len(ogg) // 2)]),

            ('cut_short', 'cut.wav', good[:300], [], ['cut.wav: byte 300: the file is cut short']),
            ('no_data_chunk', 'head.wav', good[:36], [], ['head.wav: not a sound file that can be read']),
            ('absurd_rate', 'rate.wav', bytes(bad_rate), [], ['rate.wav: ', 'sample rate']),
            ('no_such_channel', 'two.wav', good, ['--pick', '3'], ['there is no channel 3: the record has 2 channels']),
            ('rate_given_for_a_wav', 'r.wav', good, ['--rate', '100'], ['gives its own sample rate']),
            ('columns_of_a_wav', 'c.wav', good, ['-c', '1,2'], ['has channels, not columns']),
            ('decimal_comma_on_a_wav', 'd.wav', good, ['--decimal-comma'],
             ['d.wav: --decimal-comma is for text records (pairs and tables), not a sound file\n']),
            ('decimal_comma_on_a_uff', 'd.uff', uff, ['--decimal-comma'],
             ['d.uff: --decimal-comma is for text records (pairs and tables), not a universal file\n']),
            ('raw_not_whole_frames', 'r.bin', bytes(1001), ['--raw', 's16le', '--rate', '10', '--channels', '2'],
             ['r.bin: byte 1000: the file ends in the middle of a frame']),
            ('raw_offset_past_the_end', 'o.bin', bytes(10), ['--raw', 'f32le', '--rate', '10', '--offset', '11'],
             ['o.bin: byte 10: --offset 11 is past the end of the file']),
            ('uff_not_a_time_response', 'frf.uff', uff_dataset(x, 1e-3, 'ACC', 1, 3, function=4), [],
             ['frf.uff: byte 0: the universal file holds no time response', 'frequency response function']),
            ('uff_fewer_values', 'few.uff', uff.replace(b'        40', b'        41', 1), [],
             ['few.uff: byte 0: dataset 58 says 41 points and holds 40 values']),
            ('uff_binary_cut_short', 'cut.uff', uff_dataset(x, 1e-3, 'ACC', 1, 3, binary=True)[:-30], [],
             ['cut.uff: byte']),
            ('uff_differing_channels', 'd.uff', uff + uff_dataset(x[:30], 1e-3, 'ACC', 2, 3), [],
             ['d.uff: byte %d: the time responses differ' % len(uff)]),
            ('uff_zero_increment', 'z.uff', uff_dataset(x, 0.0, 'ACC', 1, 3), [], ['is not a sample interval']),
            # More channels than are read at once: chosen with --pick (-c is refused for these kinds).
            ('wav_nine_channels', 'nine.wav', wav_bytes(channels=9), [],
             ['nine.wav: the record has 9 channels; at most 8 are read at once: choose them with --pick\n']),
            ('uff_nine_channels', 'nine.uff', b''.join(uff_dataset(x, 1e-3, 'ACC', k, 3) for k in range(1, 10)), [],
             ['nine.uff: the record has 9 channels; at most 8 are read at once: choose them with --pick\n']),
            # --pick is for records of channels; a text record's columns are chosen with -c.
            ('pick_on_pairs', 'p.txt', text_of(x, RATE).encode(), ['--pick', '2'],
             ['p.txt: --pick chooses the channels of a sound, raw or universal file; choose the columns of a '
              'record of pairs with -c T,A,...\n']),
            ('pick_on_a_table', 't.csv', ('t,a\n' + text_of(x, RATE).replace(' ', ',')).encode(), ['--pick', '1'],
             ['t.csv: --pick chooses the channels of a sound, raw or universal file; choose the columns of a '
              'table with -c T,A,...\n']),
        ]
        for case, name, data, args, wanted in cases:
            with self.subTest(case):
                self.refused(case, name, data, args, *wanted)


class StreamsByName(Base):
    """A FIFO by name (a named pipe, /dev/stdin on a pipe, a shell's
    <(...)) is read as standard input is: once, as it comes."""

    def test_fifo_dev_stdin_and_process_substitution(self):
        x = noise(3000, 1, 81)[:, 0]
        text = text_of(x.astype(np.float32), RATE)
        self.put('rec.txt', text)
        ref = run(['-n', '256', '-q', '-o', 'ref.psd', 'rec.txt'], self.dir)
        self.assertEqual(ref.returncode, 0, ref.stderr)
        os.mkfifo(os.path.join(self.dir, 'f'))
        writer = subprocess.Popen(['sh', '-c', 'cat rec.txt > f'], cwd=self.dir)
        a = run(['-n', '256', '-q', '-o', 'a.psd', 'f'], self.dir)
        writer.wait(timeout=60)
        b = run(['-n', '256', '-q', '-o', 'b.psd', '/dev/stdin'], self.dir, stdin=text)
        c = subprocess.run(['bash', '-c', '"$0" -n 256 -q -o c.psd <(cat rec.txt)', SPECTREL], cwd=self.dir,
                           capture_output=True, text=True, timeout=120)
        for name, r in (('a', a), ('b', b), ('c', c)):
            with self.subTest(name):
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read(name + '.psd'), self.read('ref.psd'))
        # Read once: without a segment size, as standard input.
        d = run(['-q', '-o', 'd.psd', '/dev/stdin'], self.dir, stdin=text)
        self.assertEqual(d.returncode, 1)
        self.assertEqual(d.stderr, 'spectrel: /dev/stdin: a pipe is read once, as it comes: give -n N (or --df HZ '
                         'with --rate HZ)\n')
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'd.psd')))


class RefusedOnAPipe(Base):
    def test_sound_file_on_standard_input(self):
        r = subprocess.run([SPECTREL, '-n', '16', '-o', 'o.psd', '-'], cwd=self.dir, input=wav_bytes(),
                           capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'a sound file is read from a file, not from a pipe or standard input', r.stderr)
        self.assertEqual(os.listdir(self.dir), [])


def sndfile_path():
    """The file the dynamic loader finds for libsndfile.so.1."""
    cache = subprocess.run(['ldconfig', '-p'], capture_output=True, text=True).stdout
    for line in cache.splitlines():
        if line.strip().startswith('libsndfile.so.1 ') and '=>' in line:
            return os.path.realpath(line.split('=>')[1].strip())
    return ''


class WithoutLibsndfile(Base):
    def test_sound_file_refused_other_records_read(self):
        lib = sndfile_path()
        self.assertTrue(lib, 'libsndfile.so.1 is not in the loader\'s cache')
        if subprocess.run(['unshare', '-rm', 'true'], capture_output=True).returncode != 0:
            self.skipTest('this system lets no process make a mount namespace (unshare -rm)')
        x = noise(3000, 1, 21).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 'w.wav'), RATE, x)
        self.put('w.txt', text_of(x[:, 0], RATE))
        self.put('w.f32', x[:, 0].astype('<f4').tobytes())
        self.put('empty.so', b'')

        def hidden(args):
            # The library's file is an empty one for this process alone.
            script = 'mount --bind empty.so "$1" && shift && exec "$@"'
            return subprocess.run(['unshare', '-rm', 'sh', '-c', script, 'sh', lib, os.path.abspath(SPECTREL)] + args, cwd=self.dir,
                                  capture_output=True, text=True, timeout=120)

        w = hidden(['-n', '256', '-q', '-o', 'w.psd', 'w.wav'])
        self.assertEqual(w.returncode, 1, w.stderr)
        self.assertIn('w.wav: sound files need libsndfile, which cannot be loaded: ', w.stderr)
        self.assertIn('install it (Debian: libsndfile1) or give the samples raw (--raw TYPE)', w.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'w.psd')))
        t = hidden(['-n', '256', '-q', '-o', 't.psd', 'w.txt'])
        self.assertEqual(t.returncode, 0, t.stderr)
        r = hidden(['-n', '256', '-q', '--raw', 'f32le', '--rate', str(RATE), '-o', 'r.psd', 'w.f32'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read('r.psd'), self.read('t.psd'))
        a = run(['-n', '256', '-q', '-o', 'a.psd', 'w.wav'], self.dir)
        self.assertEqual(a.returncode, 0, a.stderr)
        self.assertEqual(self.read('a.psd'), self.read('t.psd'))


class Dialogue(Base):
    def test_reads_a_wav_as_its_text(self):
        x = noise(6000, 2, 11).astype(np.float32)
        wavfile.write(os.path.join(self.dir, 'd.wav'), RATE, x)
        self.put('d.txt', text_of(x[:, 0], RATE))
        a = run([], self.dir, stdin='d.wav\nw.psd\n512\n1\n2\n\n')
        b = run([], self.dir, stdin='d.txt\nt.psd\n512\n1\n2\n\n')
        self.assertEqual(a.returncode, b.returncode)
        # A file of two channels says which one it analysed, once, before the table.
        told = '\n The record has 2 channels: channel 1 is analysed. \n'
        self.assertEqual(a.stdout.count(told), 1)
        self.assertLess(a.stdout.index(told), a.stdout.index('Choice'))
        self.assertEqual(a.stdout.replace(told, '').replace('d.wav', 'IN').replace('w.psd', 'OUT'),
                         b.stdout.replace('d.txt', 'IN').replace('t.psd', 'OUT'))
        self.assertEqual(self.read('w.psd'), self.read('t.psd'))

    def test_refused_sound_file_is_told(self):
        self.put('bad.wav', wav_bytes()[:300])
        r = run([], self.dir, stdin='bad.wav\nb.psd\n')
        self.assertEqual(r.returncode, 2)
        self.assertIn('Error: bad.wav: byte 300: the file is cut short', r.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'b.psd')))


if __name__ == '__main__':
    unittest.main()
