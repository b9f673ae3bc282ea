#pragma once

// Reading a rendered WAV back to the AY levels it was made from, worked out
// from the rendering's definition rather than from its code: 16-bit samples
// at 44.1 kHz, each the mean over its 1/44,100 s of the levels' measured
// amplitudes, through a one-pole RC high-pass at 20 Hz, whose effect is
// undone exactly.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace cpcdigi::test {

// The samples of a 44-byte-header mono 16-bit WAV file.
inline std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& file) {
    std::vector<std::int16_t> samples;
    for (std::size_t at = 44; at + 1 < file.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(file[at] | file[at + 1] << 8));
    }
    return samples;
}

// The output of an AY-3-8910 channel at each volume relative to volume 15,
// as measured on the chip (written out here again, so that a wrong table in
// the code fails); the steps are uneven, 1.4 to 4.4 dB, not an even 3 dB.
inline constexpr std::array<double, 16> kMeasuredAyLevels = {
    0.0,     0.00999, 0.01445, 0.02106, 0.03070, 0.04555, 0.06450, 0.10736,
    0.12659, 0.20499, 0.29221, 0.37284, 0.49253, 0.63532, 0.80558, 1.0,
};

inline double ExpectedAmplitude(int level) {
    return kMeasuredAyLevels[static_cast<std::size_t>(level)];
}

// The level signal before the high-pass, in units of full scale: inverting
// y[n] = a (y[n-1] + x[n] - x[n-1]) from silence.
inline std::vector<double> UndoHighPass(const std::vector<std::int16_t>& samples) {
    const double rc = 1.0 / (2.0 * std::numbers::pi * 20.0);
    const double a = rc / (rc + 1.0 / 44100.0);
    std::vector<double> levels;
    double x = 0.0;
    double previous = 0.0;
    for (const std::int16_t sample : samples) {
        const double y = sample / 32767.0;
        x += y / a - previous;
        previous = y;
        levels.push_back(x);
    }
    return levels;
}

// The level nearest each of the first `count` nibbles' amplitude, taken at the
// middle of its time: nibble 2b (high) spans 505b to 505b + 252 us, nibble
// 2b + 1 (low) the 253 us after.
inline std::vector<int> RecoverLevels(const std::vector<std::int16_t>& samples, std::size_t count) {
    const std::vector<double> signal = UndoHighPass(samples);
    std::vector<int> levels;
    for (std::size_t i = 0; i < count; ++i) {
        const double middle = 505.0 * static_cast<double>(i / 2) + (i % 2 == 0 ? 126.0 : 378.5);
        const auto k = static_cast<std::size_t>(middle * 44100.0 / 1e6);
        if (k >= signal.size()) {
            break;
        }
        int best = 0;
        for (int level = 1; level <= 15; ++level) {
            if (std::abs(signal[k] - ExpectedAmplitude(level)) <
                std::abs(signal[k] - ExpectedAmplitude(best))) {
                best = level;
            }
        }
        levels.push_back(best);
    }
    return levels;
}

// The levels of packed bytes in playing order: high nibble first.
inline std::vector<int> PackedLevels(const std::vector<std::uint8_t>& packed) {
    std::vector<int> levels;
    for (const std::uint8_t byte : packed) {
        levels.push_back(byte >> 4);
        levels.push_back(byte & 0x0F);
    }
    return levels;
}

}  // namespace cpcdigi::test
