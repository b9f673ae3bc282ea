#!/usr/bin/python3
"""Prints the hi-fi players' tables of 256 volume triples (A, B, C) as C++, the
body of src/audio/hifi_tables.hpp. Run by hand when the rule below changes:

    tools/make_hifi_tables.py > /tmp/tables.txt

The AY's measured levels differ from chip to chip; two measured tables stand for
that spread here: the AY-3-8910's as measured for the ayumi emulator, and the
levels MAME 0.251's CPC 6128 plays. A triple sounds at (L(A) + L(B) + L(C)) / 3
under each. Under MAME's levels, scaled by 1 / 1.02 after adding 0.03 (the
gain and offset that a listener does not hear, and that fit the two tables best
in the middle of the range), many triples sound within 0.001 of their level
under ayumi's; those are the ones a table wants.

A table keeps the 256 triples of its pool that are named most often among the 12
nearest, under both level tables at once (the sum of the squared distances), to
each of 1,001 evenly spaced levels from 0 to 1; before them, the triple nearest
each of 65 evenly spaced levels, so that the whole range is covered. Ties go to
the lower level, then to the lower volumes. The table lists them by level, so
that entry 0 is silence and entry 255 is A, B and C at 15.

  centred: |A - C| <= 1, so that the sound stays in the middle of a stereo output
  mono:    0 <= C - A <= 2. The player writes C 56 us after A, so an entry
           whose A and C differ sounds a little early or late. With C never
           below A that shift follows the level; with either order allowed it
           flips from sample to sample, a noise in the band (0.35 to 0.6 dB
           more on speech and on the example sound, played on the Z80).
"""
import itertools

AYUMI = [0.0, 0.00999, 0.01445, 0.02106, 0.03070, 0.04555, 0.06450, 0.10736,
         0.12659, 0.20499, 0.29221, 0.37284, 0.49253, 0.63532, 0.80558, 1.0]
MAME = [0.0, 0.0136, 0.0176, 0.0230, 0.0314, 0.0436, 0.0585, 0.0951,
        0.1174, 0.1923, 0.2663, 0.3536, 0.4725, 0.5986, 0.7924, 1.0]
GAIN, OFFSET = 1.02, -0.03
NEAREST, FINE, COARSE, ENTRIES = 12, 1000, 64, 256


def level(table, t):
    return sum(table[v] for v in t) / 3


def make(fits):
    pool = [t for t in itertools.product(range(16), repeat=3) if fits(*t)]
    ay = {t: level(AYUMI, t) for t in pool}
    mame = {t: (level(MAME, t) - OFFSET) / GAIN for t in pool}
    key = {t: ((ay[t] + mame[t]) / 2, t) for t in pool}
    score = {t: 0 for t in pool}

    def nearest(v):
        return sorted(pool, key=lambda t: ((ay[t] - v) ** 2 + (mame[t] - v) ** 2, key[t]))

    for i in range(COARSE + 1):
        score[nearest(i / COARSE)[0]] += 10 ** 9
    for i in range(FINE + 1):
        for t in nearest(i / FINE)[:NEAREST]:
            score[t] += 1
    chosen = sorted(pool, key=lambda t: (-score[t], key[t]))[:ENTRIES]
    return sorted(chosen, key=lambda t: key[t])


for name, fits in (('kHifiCentredTriples', lambda a, b, c: abs(a - c) <= 1),
                   ('kHifiMonoTriples', lambda a, b, c: 0 <= c - a <= 2)):
    table = make(fits)
    print(f'inline constexpr HifiTable {name} = {{{{')
    for row in range(0, ENTRIES, 8):
        print('    ' + ' '.join('{%d, %d, %d},' % t for t in table[row:row + 8]))
    print('}};')
