#include "audio/convert.hpp"

#include <algorithm>

#include "audio/trim.hpp"

namespace cpcdigi::audio {
namespace {

inline constexpr std::size_t kPairSumCount = 255 + 255 + 1;

// Mean of an input pair, rounded down: one halved sample.
inline std::uint8_t Halve(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a + b) >> 1);
}

}  // namespace

std::array<std::uint8_t, 256> MakeLevelTable(std::uint8_t minimum, std::uint8_t maximum) {
    std::array<std::uint8_t, 256> table{};  // a flat sound stretches to 0, level 0
    const int range = maximum - minimum;
    if (range > 0) {
        for (int v = minimum; v <= maximum; ++v) {
            // (v - min) * 255 / range, rounded half away from zero, in integers.
            const int stretched = ((v - minimum) * 510 + range) / (2 * range);
            table[static_cast<std::size_t>(v)] = kVolumeCurve[static_cast<std::size_t>(stretched)];
        }
    }
    return table;
}

SampleRange HalvedRange(std::span<const std::uint8_t> sound) {
    const std::size_t halvedCount = sound.size() / 2;
    if (halvedCount == 0) {
        return {};
    }
    SampleRange range{255, 0};
    for (std::size_t i = 0; i < halvedCount; ++i) {
        const std::uint8_t v = Halve(sound[2 * i], sound[2 * i + 1]);
        range.Lowest = std::min(range.Lowest, v);
        range.Highest = std::max(range.Highest, v);
    }
    return range;
}

namespace {

// The range of the samples, and that of the halved samples, in one pass.
Stretch MeasureSound(std::span<const std::uint8_t> sound) {
    if (sound.empty()) {
        return {{kRawSilence, kRawSilence}, {}};
    }
    Stretch stretch{{255, 0}, {255, 0}};
    const std::size_t halvedCount = sound.size() / 2;
    for (std::size_t i = 0; i < halvedCount; ++i) {
        const std::uint8_t a = sound[2 * i];
        const std::uint8_t b = sound[2 * i + 1];
        const std::uint8_t v = Halve(a, b);
        stretch.Samples.Lowest = std::min({stretch.Samples.Lowest, a, b});
        stretch.Samples.Highest = std::max({stretch.Samples.Highest, a, b});
        stretch.Stretched.Lowest = std::min(stretch.Stretched.Lowest, v);
        stretch.Stretched.Highest = std::max(stretch.Stretched.Highest, v);
    }
    if (sound.size() % 2 != 0) {
        stretch.Samples.Lowest = std::min(stretch.Samples.Lowest, sound.back());
        stretch.Samples.Highest = std::max(stretch.Samples.Highest, sound.back());
    }
    if (halvedCount == 0) {
        stretch.Stretched = {};
    }
    return stretch;
}

// Packs `sound` into the first PackedLength(sound.size()) bytes of `packed`,
// which hold them and begin where `sound` does or lie apart from it, its
// halved samples' `range` stretched over the levels.
std::size_t Pack(std::span<const std::uint8_t> sound, std::span<std::uint8_t> packed,
                 SampleRange range) {
    if (sound.size() / 2 == 0) {
        return 0;
    }
    const auto levels = MakeLevelTable(range.Lowest, range.Highest);

    // Indexed by the sum of an input pair, so the halving costs no shift; the
    // high table holds the level already in the upper nibble.
    std::array<std::uint8_t, kPairSumCount> highBySum;
    std::array<std::uint8_t, kPairSumCount> lowBySum;
    for (std::size_t sum = 0; sum < lowBySum.size(); ++sum) {
        lowBySum[sum] = levels[sum >> 1];
        highBySum[sum] = static_cast<std::uint8_t>(levels[sum >> 1] << kNibbleShift);
    }

    // Byte j packs halved samples 2j and 2j + 1, made from input bytes 4j to
    // 4j + 3; writing byte j never overwrites input not yet read.
    const std::size_t packedLength = PackedLength(sound.size());
    const std::uint8_t* const input = sound.data();
    std::uint8_t* const output = packed.first(packedLength).data();
    for (std::size_t j = 0; j < packedLength; ++j) {
        const std::uint8_t* const in = input + 4 * j;
        output[j] = highBySum[in[0] + in[1]] | lowBySum[in[2] + in[3]];
    }
    return packedLength;
}

}  // namespace

std::size_t ConvertSound(std::span<std::uint8_t> sound) {
    // Nothing is written yet, so this pass reads the input pairs.
    return Pack(sound, sound, HalvedRange(sound));
}

Stretch ConvertSound(std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& packed,
                     bool keepLevel) {
    packed.resize(PackedLength(sound.size()));
    Stretch stretch = MeasureSound(sound);
    if (keepLevel) {
        stretch.Stretched = kWholeSampleRange;
    }
    Pack(sound, packed, stretch.Stretched);
    return stretch;
}

}  // namespace cpcdigi::audio
