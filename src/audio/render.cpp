#include "audio/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "audio/convert.hpp"

namespace cpcdigi::audio {
namespace {

inline constexpr double kDecibelsPerAmplitudeDecade = 20.0;

// The level heard at sample `k`. Times are counted in 1/44,100 us, so the
// boundaries (whole microseconds) and the sample times are both integers.
int LevelAt(std::span<const std::uint8_t> packed, NibblePace pace, std::uint64_t k) {
    const std::uint64_t time = k * kMicrosPerSecond;
    const std::uint64_t byteTime = pace.ByteMicros() * kRenderSampleRate;
    const std::uint8_t byte = packed[time / byteTime];
    return time % byteTime < pace.HighMicros * kRenderSampleRate ? byte >> kNibbleShift
                                                                 : byte & kNibbleMask;
}

// The pole of a one-pole RC high-pass filter sampled at the output rate.
double HighPassPole() {
    const double rc = 1.0 / (2.0 * std::numbers::pi * kHighPassHertz);
    const double dt = 1.0 / kRenderSampleRate;
    return rc / (rc + dt);
}

}  // namespace

double LevelAmplitude(int level) {
    if (level <= 0) {
        return 0.0;
    }
    return std::pow(10.0, (level - kMaxLevel) * kDecibelsPerLevel / kDecibelsPerAmplitudeDecade);
}

std::size_t RenderedSampleCount(std::size_t packedLength, NibblePace pace) {
    // The sample times k / 44,100 s below the sound's length.
    const std::uint64_t scaled = packedLength * pace.ByteMicros() * kRenderSampleRate;
    return static_cast<std::size_t>((scaled + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

std::vector<std::int16_t> RenderSound(std::span<const std::uint8_t> packed, NibblePace pace) {
    std::array<double, kMaxLevel + 1> amplitudes{};
    for (int level = 0; level <= kMaxLevel; ++level) {
        amplitudes[static_cast<std::size_t>(level)] = LevelAmplitude(level);
    }
    const double pole = HighPassPole();
    std::vector<std::int16_t> samples(RenderedSampleCount(packed.size(), pace));
    double previousInput = 0.0;  // silence before the sound
    double output = 0.0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double input = amplitudes[static_cast<std::size_t>(LevelAt(packed, pace, k))];
        output = pole * (output + input - previousInput);
        previousInput = input;
        samples[k] =
            static_cast<std::int16_t>(std::lround(std::clamp(output, -1.0, 1.0) * kFullScale));
    }
    return samples;
}

}  // namespace cpcdigi::audio
