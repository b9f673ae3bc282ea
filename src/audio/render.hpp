#pragma once

// A packed sound as the CPC plays it: each 4-bit level held for as long as
// the playback routine holds it, at the AY-3-8912's measured output for that
// volume, through the AC coupling of the audio output, as 16-bit samples at
// 44.1 kHz.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/ay_levels.hpp"
#include "audio/convert.hpp"

namespace cpcdigi::audio {

inline constexpr std::uint64_t kMicrosPerSecond = 1'000'000;

// How long the player holds each level of a packed byte, in microseconds:
// the routine's own timing, which its owner gives.
struct NibblePace {
    std::uint64_t HighMicros = 0;
    std::uint64_t LowMicros = 0;

    constexpr std::uint64_t ByteMicros() const { return HighMicros + LowMicros; }
};

inline constexpr std::uint32_t kRenderSampleRate = 44100;
inline constexpr double kHighPassHertz = 20.0;  // the output's coupling capacitor
inline constexpr double kFullScale = 32767.0;

// Samples of a rendered packed sound of `packedLength` bytes: every sample
// that starts within the sound, which lasts packedLength bytes at `pace`.
std::size_t RenderedSampleCount(std::size_t packedLength, NibblePace pace);

// Renders `packed` played at `pace`: each level at the chip's output for its
// volume (`levels`, ayumi's by default), the last one held past the end. Sample k is the mean
// over k / 44,100 s to (k + 1) / 44,100 s, worked out in integers so that no
// error builds up over a long sound (an instant would miss part of a level
// and fold the chip's steps back into the band heard).
std::vector<std::int16_t> RenderSound(std::span<const std::uint8_t> packed, NibblePace pace,
                                      AyTable levels = AyTable::kAyumi);

// The pole of the output's coupling, a one-pole RC high-pass at 20 Hz, sampled
// at 44.1 kHz.
double HighPassPole();

// `count` samples of the CPC's output: amplitudeAt(k), the chip's output at
// sample k (1.0 full scale, silence before sample 0), through the coupling.
// amplitudeAt is asked for k = 0, 1, 2, ... in order, once each.
template <typename AmplitudeAt>
std::vector<std::int16_t> CoupledSamples(std::size_t count, AmplitudeAt amplitudeAt) {
    const double pole = HighPassPole();
    std::vector<std::int16_t> samples(count);
    double previousInput = 0.0;
    double output = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double input = amplitudeAt(k);
        output = pole * (output + input - previousInput);
        previousInput = input;
        samples[k] =
            static_cast<std::int16_t>(std::lround(std::clamp(output, -1.0, 1.0) * kFullScale));
    }
    return samples;
}

}  // namespace cpcdigi::audio
