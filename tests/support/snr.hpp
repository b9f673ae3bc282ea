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
// ChipSnr, below, measures the same way against the chip's exact output.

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

// The transform of `rendered`, zero-padded to a power of 2 with room for the
// delays without wrapping round.
inline std::vector<std::complex<double>> RenderedSpectrum(std::span<const std::int16_t> rendered) {
    std::size_t size = 1;
    while (size < rendered.size() + 4096) {
        size <<= 1;
    }
    std::vector<std::complex<double>> y(size);
    for (std::size_t k = 0; k < rendered.size(); ++k) {
        y[k] = rendered[k];
    }
    Fft(y);
    return y;
}

// The SNR of the rendering's transform `y` against the reference's `x`, over
// bins 1 to `last` (and their mirror images) of transforms of `size` points at
// 44.1 kHz: the reference delayed by the whole number of microseconds, and the
// rendering scaled by the gain, that leave least.
inline Snr FittedSnr(std::span<const std::complex<double>> x,
                     std::span<const std::complex<double>> y, std::size_t size, std::size_t last) {
    const double binHertz = 44100.0 / static_cast<double>(size);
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

inline Snr InBandSnr(std::span<const std::uint8_t> input, double microsPerSample,
                     std::span<const std::int16_t> rendered) {
    const std::vector<std::complex<double>> y = RenderedSpectrum(rendered);
    const std::vector<double> reference = HeldReference(input, microsPerSample, rendered.size());
    std::vector<std::complex<double>> x(y.size());
    std::copy(reference.begin(), reference.end(), x.begin());
    Fft(x);
    const auto last =
        static_cast<std::size_t>(kSnrBandHertz * static_cast<double>(y.size()) / 44100.0);
    return FittedSnr(x, y, y.size(), last);
}

// A level the chip holds, for a whole number of microseconds.
struct Hold {
    double level = 0.0;  // 1.0 full scale
    std::uint64_t micros = 0;
};

// How near a rendering is to the chip's own output: `holds` one after the
// other from time 0 (silence before; the last one held to the rendering's
// end), exactly, through the continuous 20 Hz RC high-pass, both in the band
// below `bandHertz`, fitted as above.
//
// The reference is worked out in closed form rather than sampled: over a hold
// from a to a + d of level L, the high-pass gives (L - v) e^-(t - a)/RC, where v
// is the low-pass part at a, so its transform there is
//   (L - v) e^(-2 pi i f a) (1 - e^-(1/RC + 2 pi i f) d) / (1/RC + 2 pi i f),
// and 44,100 times the transform is what the transform of 44.1 kHz samples of
// it would be without aliasing.
inline Snr ChipSnr(std::span<const Hold> holds, std::span<const std::int16_t> rendered,
                   double bandHertz) {
    const std::vector<std::complex<double>> y = RenderedSpectrum(rendered);
    const std::size_t size = y.size();
    const double binHertz = 44100.0 / static_cast<double>(size);
    const auto last = static_cast<std::size_t>(bandHertz / binHertz);
    const double rc = 1.0 / (2.0 * std::numbers::pi * 20.0);
    const double endSeconds = static_cast<double>(rendered.size()) / 44100.0;
    // Sums over the holds of (L - v) e^(-2 pi i f a) (1 - e^(-d/RC) e^(-2 pi i f d)),
    // bin by bin, the turns worked out by steps from bin 0.
    std::vector<std::complex<double>> sums(last + 1);
    double lowPass = 0.0;
    double start = 0.0;
    for (std::size_t i = 0; i < holds.size() && start < endSeconds; ++i) {
        const double length =
            i + 1 == holds.size()
                ? endSeconds - start
                : std::min(static_cast<double>(holds[i].micros) * 1e-6, endSeconds - start);
        const double step = holds[i].level - lowPass;
        const double decay = std::exp(-length / rc);
        const std::complex<double> startStep =
            std::polar(1.0, -2.0 * std::numbers::pi * binHertz * start);
        const std::complex<double> lengthStep =
            std::polar(1.0, -2.0 * std::numbers::pi * binHertz * length);
        std::complex<double> startTurn = 1.0;
        std::complex<double> lengthTurn = 1.0;
        for (std::size_t m = 1; m <= last; ++m) {
            startTurn *= startStep;
            lengthTurn *= lengthStep;
            sums[m] += step * startTurn * (1.0 - decay * lengthTurn);
        }
        lowPass = holds[i].level - step * decay;
        start += length;
    }
    std::vector<std::complex<double>> x(last + 1);
    for (std::size_t m = 1; m <= last; ++m) {
        const std::complex<double> pole(1.0 / rc,
                                        2.0 * std::numbers::pi * binHertz * static_cast<double>(m));
        x[m] = 44100.0 * 32767.0 * sums[m] / pole;
    }
    return FittedSnr(x, y, size, last);
}

}  // namespace cpcdigi::test
