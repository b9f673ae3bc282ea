#pragma once

// Raw unsigned 8-bit sound at 8 kHz to packed 4-bit levels at 4 kHz, two to a
// byte, the earlier sample in the high nibble.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cpcdigi::audio {

inline constexpr int kMaxLevel = 15;
inline constexpr int kLevelsPerByte = 2;
inline constexpr int kInputBytesPerPackedByte = 4;  // 2 input samples per level
inline constexpr unsigned kNibbleShift = 4;         // the earlier level in the high nibble
inline constexpr std::uint8_t kNibbleMask = 0x0F;

// Packed length of a sound of `inputLength` bytes.
constexpr std::size_t PackedLength(std::size_t inputLength) {
    return inputLength / kInputBytesPerPackedByte;
}

// The S-shaped curve from a stretched value (0-255) to a level (0-15):
// a cube on each half, truncated toward zero.
constexpr std::uint8_t VolumeLevel(int stretched) {
    if (stretched >= 128) {
        const double x = (255 - stretched) / 127.5;
        return static_cast<std::uint8_t>(static_cast<int>(15.0 - 7.5 * (x * x * x)));
    }
    const double x = stretched / 127.5;
    return static_cast<std::uint8_t>(static_cast<int>(7.5 * (x * x * x)));
}

inline constexpr std::array<std::uint8_t, 256> kVolumeCurve = [] {
    std::array<std::uint8_t, 256> curve{};
    for (int s = 0; s < 256; ++s) {
        curve[static_cast<std::size_t>(s)] = VolumeLevel(s);
    }
    return curve;
}();

// Level of every halved sample value of a sound whose halved samples span
// minimum..maximum: the stretch to 0-255 (rounded half up, in integers) and
// the volume curve in one table. Entries outside minimum..maximum are unused.
std::array<std::uint8_t, 256> MakeLevelTable(std::uint8_t minimum, std::uint8_t maximum);

// The lowest and highest of a sound's samples.
struct SampleRange {
    std::uint8_t Lowest = 0;
    std::uint8_t Highest = 0;
};

// What a kept level maps to the levels: every 8-bit sample value.
inline constexpr SampleRange kWholeSampleRange{0, 255};

// The range ConvertSound stretches over the full range: that of the halved
// samples (the means of the input pairs, rounded down), the last pair's
// included even when it is not packed; {0, 0} for a sound of fewer than two.
SampleRange HalvedRange(std::span<const std::uint8_t> sound);

// What a conversion found of a sound: the range of its samples, and the
// range it stretched over the full range (0 to 255 when the level is kept).
struct Stretch {
    SampleRange Samples;
    SampleRange Stretched;
};

// Packs `sound` into `packed`, which becomes PackedLength(sound.size()) bytes
// long (its storage kept, so that one buffer serves sound after sound) and
// must not hold `sound`. The sound is stretched to its full range, unless
// `keepLevel`: then the levels map the whole sample range, so a quiet sound
// stays quiet. Both ranges come from one pass over the sound.
Stretch ConvertSound(std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& packed,
                     bool keepLevel = false);

// Rewrites `sound` in place: its first PackedLength(sound.size()) bytes become
// the packed sound (the writes never pass the input still to read). Returns
// that length.
std::size_t ConvertSound(std::span<std::uint8_t> sound);

}  // namespace cpcdigi::audio
