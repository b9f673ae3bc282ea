#!/usr/bin/python3
"""Draws docs/preview.png: a stretch of the example sound as recorded, above
the same stretch as cpcdigi-preview renders it from the disk image.

Run once by hand after a build, not in CI:

    tools/plot_preview.py [BUILD_DIR]      (default: build/release)

Needs Debian's python3-matplotlib (which brings python3-numpy).
"""

import pathlib
import subprocess
import sys
import tempfile
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
INPUT_RATE = 8000
# Four input samples (500 us) become one packed byte, played in 505 us.
PLAYBACK_STRETCH = 505 / 500
WINDOW_START = 1.50  # seconds into the recording
WINDOW_LENGTH = 0.02


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "release").resolve()
    raw = build / "example.raw"
    recorded = (np.fromfile(raw, dtype=np.uint8).astype(float) - 127.5) / 127.5

    with tempfile.TemporaryDirectory() as work:
        subprocess.run([str(build / "cpcdigi"), "1", "example.dsk", str(raw)], cwd=work, check=True)
        subprocess.run([str(build / "cpcdigi-preview"), "example.dsk"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with wave.open(str(pathlib.Path(work) / "SOUND.SND.wav"), "rb") as wav:
            rate = wav.getframerate()
            rendered = np.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2") / 32767.0

    first = int(WINDOW_START * INPUT_RATE)
    count = int(WINDOW_LENGTH * INPUT_RATE)
    input_ms = (np.arange(first, first + count) / INPUT_RATE - WINDOW_START) * 1000

    start = WINDOW_START * PLAYBACK_STRETCH
    length = WINDOW_LENGTH * PLAYBACK_STRETCH
    begin = int(start * rate)
    end = int((start + length) * rate)
    output_ms = (np.arange(begin, end) / rate - start) * 1000

    figure, (top, bottom) = plt.subplots(2, 1, figsize=(9, 4.8), sharex=True)
    top.plot(input_ms, recorded[first:first + count], drawstyle="steps-post", color="#1f5f9f")
    top.set_title(f"example.raw: 8-bit samples at 8 kHz, from {WINDOW_START:.2f} s")
    bottom.plot(output_ms, rendered[begin:end], drawstyle="steps-post", color="#b3471b")
    bottom.set_title("SOUND.SND.wav: 4-bit levels held 252/253 \u00b5s, AY volume curve, 20 Hz high-pass")
    bottom.set_xlabel("time (ms; the CPC plays 1% slower: 505 \u00b5s for every 4 input samples)")
    for axes in (top, bottom):
        axes.set_ylabel("amplitude")
        axes.set_ylim(-1.05, 1.05)
        axes.grid(alpha=0.3)
    figure.tight_layout()
    target = ROOT / "docs" / "preview.png"
    figure.savefig(target, dpi=100, metadata={"Software": None})
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
