#include "audio/render.hpp"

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

}  // namespace

double HighPassPole() {
    const double rc = 1.0 / (2.0 * std::numbers::pi * kHighPassHertz);
    const double dt = 1.0 / kRenderSampleRate;
    return rc / (rc + dt);
}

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
    return CoupledSamples(RenderedSampleCount(packed.size(), pace), [&](std::size_t k) {
        return amplitudes[static_cast<std::size_t>(LevelAt(packed, pace, k))];
    });
}

}  // namespace cpcdigi::audio
