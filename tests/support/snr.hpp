#pragma once

// How near a rendered sound is to its input, in the band the input holds.
//
// The reference is the input as a perfect player would play it: stretched from
// its lowest sample (silence, as both converters make it, so that both start
// from silence alike) to its highest, every sample held for the player's time
// per sample, averaged over each 1/44,100 s of the 44.1 kHz rendering, through
// the same 20 Hz high-pass as the output.
// Both it and the rendering are kept to the band an 8 kHz input can hold, 0 to
// 4 kHz, by zeroing every other frequency of their Fourier transforms. The reference may be delayed
// by any whole number of microseconds from kMinDelay to kMaxDelay, and the
// rendering is scaled by the gain that fits it best; the SNR is the energy of
// the reference over that of what is left, at the delay that leaves least.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace cpcdigi::test {

struct Snr {
    double decibels = 0.0;
    int delayMicros = 0;  // of the reference
};

inline constexpr double kSnrBandHertz = 4000.0;
inline constexpr int kSnrMinDelay = -100;
inline constexpr int kSnrMaxDelay = 200;

// In-place radix-2 FFT; the size is a power of 2.
inline void Fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = x[start + k];
                const std::complex<double> v = x[start + k + length / 2] * w;
                x[start + k] = u + v;
                x[start + k + length / 2] = u - v;
            }
        }
    }
}

// The input stretched over 0 to 1 and held for microsPerSample each, as
// `count` samples at 44.1 kHz, each the mean over its 1/44,100 s, through the
// 20 Hz high-pass.
inline std::vector<double> HeldReference(std::span<const std::uint8_t> input,
                                         double microsPerSample, std::size_t count) {
    const double sampleMicros = 1e6 / 44100.0;
    const auto [low, high] = std::minmax_element(input.begin(), input.end());
    const double minimum = *low;
    const double range = std::max(1, *high - *low);
    const auto heldAt = [&](double micros) {
        const auto i = static_cast<std::size_t>(micros / microsPerSample);
        return (input[std::min(i, input.size() - 1)] - minimum) / range;
    };
    std::vector<double> reference(count);
    const double rc = 1.0 / (2.0 * std::numbers::pi * 20.0);
    const double pole = rc / (rc + 1.0 / 44100.0);
    double previous = 0.0;
    double output = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        // A held sample lasts longer than a rendered one: one change at most.
        const double start = static_cast<double>(k) * sampleMicros;
        const double end = start + sampleMicros;
        const double change = (std::floor(start / microsPerSample) + 1) * microsPerSample;
        const double held =
            change >= end ? heldAt(start)
                          : (heldAt(start) * (change - start) + heldAt(change) * (end - change)) /
                                sampleMicros;
        output = pole * (output + held - previous);
        previous = held;
        reference[k] = output;
    }
    return reference;
}

inline Snr InBandSnr(std::span<const std::uint8_t> input, double microsPerSample,
                     std::span<const std::int16_t> rendered) {
    const std::vector<double> reference = HeldReference(input, microsPerSample, rendered.size());
    std::size_t size = 1;
    while (size < rendered.size() + 4096) {  // room for the delays without wrapping round
        size <<= 1;
    }
    std::vector<std::complex<double>> x(size);
    std::vector<std::complex<double>> y(size);
    for (std::size_t k = 0; k < rendered.size(); ++k) {
        x[k] = reference[k];
        y[k] = rendered[k];
    }
    Fft(x);
    Fft(y);
    // Bins 1 to `last` and their mirror images: energies and the cross term.
    const double binHertz = 44100.0 / static_cast<double>(size);
    const auto last = static_cast<std::size_t>(kSnrBandHertz / binHertz);
    double referenceEnergy = 0.0;
    double renderedEnergy = 0.0;
    for (std::size_t k = 1; k <= last; ++k) {
        referenceEnergy += 2.0 * std::norm(x[k]);
        renderedEnergy += 2.0 * std::norm(y[k]);
    }
    Snr best{-1e9, 0};
    for (int delay = kSnrMinDelay; delay <= kSnrMaxDelay; ++delay) {
        // Delaying the reference by `delay` us turns bin k by -2 pi f_k delay.
        const std::complex<double> step =
            std::polar(1.0, -2.0 * std::numbers::pi * binHertz * delay * 1e-6);
        std::complex<double> turn = step;
        double cross = 0.0;
        for (std::size_t k = 1; k <= last; ++k) {
            cross += 2.0 * (x[k] * turn * std::conj(y[k])).real();
            turn *= step;
        }
        const double residual = referenceEnergy - cross * cross / renderedEnergy;
        const double decibels = 10.0 * std::log10(referenceEnergy / residual);
        if (cross > 0.0 && decibels > best.decibels) {
            best = {decibels, delay};
        }
    }
    return best;
}

}  // namespace cpcdigi::test
