#include "audio/render.hpp"

#include <numbers>

#include "audio/ay_levels.hpp"
#include "audio/convert.hpp"

namespace cpcdigi::audio {
namespace {

static_assert(kAyLevels.size() == kMaxLevel + 1);

// Time in 1/44,100 us, so that whole microseconds and the bounds of the
// rendered samples are both whole numbers.
constexpr std::uint64_t kUnitsPerMicro = kRenderSampleRate;
constexpr std::uint64_t kUnitsPerSample = kMicrosPerSecond;

// The levels of `packed` (not empty) as the player holds them at `pace`, the
// last one on past the end, walked through sample by sample: Next gives the
// mean over the next rendered sample.
struct NibbleWalk {
    std::span<const std::uint8_t> Packed;
    NibblePace Pace;
    const AyLevelTable& Levels;
    std::size_t Nibble = 0;       // the nibble playing at the next sample's start
    std::uint64_t NibbleEnd = 0;  // when it ends
    std::uint64_t SampleStart = 0;

    double LevelOf(std::size_t nibble) const {
        const std::uint8_t byte = Packed[nibble / kLevelsPerByte];
        return Levels[nibble % kLevelsPerByte == 0 ? byte >> kNibbleShift : byte & kNibbleMask];
    }

    std::uint64_t UnitsOf(std::size_t nibble) const {
        return (nibble % kLevelsPerByte == 0 ? Pace.HighMicros : Pace.LowMicros) * kUnitsPerMicro;
    }

    double Next() {
        const std::size_t lastNibble = kLevelsPerByte * Packed.size() - 1;
        const std::uint64_t end = SampleStart + kUnitsPerSample;
        double sum = 0.0;
        std::uint64_t from = SampleStart;
        // Every change within the sample; at the player's pace, whose nibbles
        // outlast a sample, one at most.
        while (NibbleEnd <= end && Nibble < lastNibble) {
            sum += LevelOf(Nibble) * static_cast<double>(NibbleEnd - from);
            from = NibbleEnd;
            ++Nibble;
            NibbleEnd += UnitsOf(Nibble);
        }
        sum += LevelOf(Nibble) * static_cast<double>(end - from);
        SampleStart = end;
        return sum / static_cast<double>(kUnitsPerSample);
    }
};

}  // namespace

double HighPassPole() {
    const double rc = 1.0 / (2.0 * std::numbers::pi * kHighPassHertz);
    const double dt = 1.0 / kRenderSampleRate;
    return rc / (rc + dt);
}

std::size_t RenderedSampleCount(std::size_t packedLength, NibblePace pace) {
    // The sample times k / 44,100 s below the sound's length.
    const std::uint64_t scaled = packedLength * pace.ByteMicros() * kRenderSampleRate;
    return static_cast<std::size_t>((scaled + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

std::vector<std::int16_t> RenderSound(std::span<const std::uint8_t> packed, NibblePace pace,
                                      AyTable levels) {
    // CoupledSamples asks for the samples in order.
    NibbleWalk walk{packed, pace, AyLevels(levels), 0, pace.HighMicros * kUnitsPerMicro, 0};
    return CoupledSamples(RenderedSampleCount(packed.size(), pace),
                          [&](std::size_t) { return walk.Next(); });
}

}  // namespace cpcdigi::audio
