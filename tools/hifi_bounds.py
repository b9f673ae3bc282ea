#!/usr/bin/python3
"""What a hi-fi sound can reach when each sample's triple is chosen alone, the
bound a planning encoder starts from. Run by hand, not in CI:

    tools/hifi_bounds.py [RAW]     (default: tests/fixtures/speech/testing.raw)

RAW is unsigned 8-bit at 8 kHz. For each pool of volume triples (A and C at
most a step apart, two steps, all 4,096) every sample takes the triple nearest
its level under both measured level tables at once (ayumi's, and MAME's with
the gain and offset src/audio/hifi.hpp gives them), at the placement (scale
and centre of the level range) that suits that pool best. The SNR is the one
the converter's -v gives: below 4 kHz, each sample held for 125 us, through
the output's 20 Hz coupling, after the best delay and gain. It is given twice:
as if the player wrote A, B and C at the same instant, and as the player writes
them, 28 us apart. The last lines choose for one table alone.

Needs Debian's python3-numpy.
"""

import itertools
import pathlib
import sys

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent
AYUMI = np.array([0.0, 0.00999, 0.01445, 0.02106, 0.03070, 0.04555, 0.06450, 0.10736,
                  0.12659, 0.20499, 0.29221, 0.37284, 0.49253, 0.63532, 0.80558, 1.0])
MAME = np.array([0.0, 0.0136, 0.0176, 0.0230, 0.0314, 0.0436, 0.0585, 0.0951,
                 0.1174, 0.1923, 0.2663, 0.3536, 0.4725, 0.5986, 0.7924, 1.0])
GAIN, OFFSET = 1.02, -0.03
SAMPLE_SECONDS = 125e-6
SPACING_SECONDS = 28e-6
HIGH_PASS_HERTZ = 20.0
MAX_DELAY_MICROS = 80
SCALES = (1.0, 0.9, 0.8, 0.7, 0.6, 0.5)
CENTRE_STEP = 0.025


def in_band_snr(reference, a, b, c, spacing):
    """The in-band SNR of the channels' levels a, b, c (written `spacing` s
    apart) against the reference, both held for a sample."""
    size = 1
    while size < len(reference) + 64:
        size *= 2
    w = 2 * np.pi * np.fft.rfftfreq(size, SAMPLE_SECONDS)[1:size // 2]
    hold = (1 - np.exp(-1j * w * SAMPLE_SECONDS)) / (1j * w)
    rc = 1 / (2 * np.pi * HIGH_PASS_HERTZ)
    shaping = hold * (1j * w * rc) / (1 + 1j * w * rc)

    def spectrum(v):
        return np.fft.rfft(v, size)[1:size // 2] * shaping

    played = (spectrum(a) + spectrum(b) * np.exp(-1j * w * spacing) +
              spectrum(c) * np.exp(-2j * w * spacing))
    wanted = spectrum(reference)
    least = min(
        np.sum(np.abs(delayed - np.vdot(played, delayed).real / np.vdot(played, played).real *
                      played) ** 2)
        for delayed in (wanted * np.exp(-1j * w * d * 1e-6) for d in range(MAX_DELAY_MICROS)))
    return 10 * np.log10(np.sum(np.abs(wanted) ** 2) / least)


def chosen(stretched, values, distance, scale, centre):
    """Each sample's triple, nearest by `distance` to its placed level."""
    nearest = {v: np.argmin(distance(centre + scale * (v - 0.5))) for v in values}
    return np.array([nearest[v] for v in stretched])


def best(stretched, pool, distance, judge):
    """The placement whose choices sound best by `judge` (of the two tables'
    figures) as if written at one instant; its figures at one instant and as
    played."""
    values = np.unique(stretched)
    found = None
    for scale in SCALES:
        for centre in np.arange(scale / 2, 1 - scale / 2 + 1e-9, CENTRE_STEP):
            picks = pool[chosen(stretched, values, distance, scale, centre)]
            at_once = [in_band_snr(stretched, *(t[picks[:, i]] for i in range(3)), 0.0)
                       for t in (AYUMI, MAME)]
            if found is None or judge(at_once) > judge(found[1]):
                found = (picks, at_once, scale, centre)
    picks, at_once, scale, centre = found
    played = [in_band_snr(stretched, *(t[picks[:, i]] for i in range(3)), SPACING_SECONDS)
              for t in (AYUMI, MAME)]
    return at_once, played, scale, centre


def main():
    path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        ROOT / 'tests' / 'fixtures' / 'speech' / 'testing.raw')
    samples = np.fromfile(path, dtype=np.uint8).astype(float)
    stretched = (samples - samples.min()) / (samples.max() - samples.min())
    triples = np.array(list(itertools.product(range(16), repeat=3)))
    print('pool / choice              at one instant (ayumi, MAME)   as played     placement')
    pools = (('|A - C| <= 1, joint', lambda t: abs(t[0] - t[2]) <= 1),
             ('|A - C| <= 2, joint', lambda t: abs(t[0] - t[2]) <= 2),
             ('all 4,096, joint', lambda t: True))
    for name, fits in pools:
        pool = np.array([t for t in triples if fits(t)])
        ayumi = AYUMI[pool].sum(1) / 3
        mame = (MAME[pool].sum(1) / 3 - OFFSET) / GAIN
        report(name, stretched, pool, lambda v: (ayumi - v) ** 2 + (mame - v) ** 2, min)
    ayumi = AYUMI[triples].sum(1) / 3
    mame = (MAME[triples].sum(1) / 3 - OFFSET) / GAIN
    report('all 4,096, ayumi alone', stretched, triples, lambda v: (ayumi - v) ** 2,
           lambda f: f[0])
    report('all 4,096, MAME alone', stretched, triples, lambda v: (mame - v) ** 2,
           lambda f: f[1])


def report(name, stretched, pool, distance, judge):
    at_once, played, scale, centre = best(stretched, pool, distance, judge)
    print(f'{name:26} {at_once[0]:5.1f} {at_once[1]:5.1f} dB              '
          f'{played[0]:5.1f} {played[1]:5.1f} dB   {scale:.2f} / {centre:.3f}')


if __name__ == '__main__':
    main()
