#pragma once

// Hi-fi sounds: one byte a sample, 8,000 samples a second. Each byte is the
// index of a pair of AY volumes, one for channels A and C (the same, so that
// the sound stays in the middle of a stereo output) and one for channel B, in
// a fixed table of the 256 pairs in order of the output they sum to.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "audio/ay_levels.hpp"
#include "audio/convert.hpp"

namespace cpcdigi::audio {

struct HifiPair {
    std::uint8_t ac;  // volume of channels A and C (PSG registers 8 and 10)
    std::uint8_t b;   // volume of channel B (register 9)
};

inline constexpr std::size_t kHifiLevelCount = 256;
inline constexpr double kHifiFullLevel = 3.0;  // A, B and C at volume 15

// What a pair sums to: A and C count twice.
constexpr double HifiSum(HifiPair pair) {
    return 2.0 * kAyLevels[pair.ac] + kAyLevels[pair.b];
}

// Every pair of the 16 x 16 sums to its own output (the closest two are 3e-5
// apart), so the table holds them all, ordered by what they sum to.
inline constexpr std::array<HifiPair, kHifiLevelCount> kHifiTable = [] {
    std::array<HifiPair, kHifiLevelCount> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {static_cast<std::uint8_t>(i / 16), static_cast<std::uint8_t>(i % 16)};
    }
    std::sort(table.begin(), table.end(),
              [](HifiPair x, HifiPair y) { return HifiSum(x) < HifiSum(y); });
    return table;
}();

static_assert([] {
    for (std::size_t i = 1; i < kHifiTable.size(); ++i) {
        if (!(HifiSum(kHifiTable[i - 1]) < HifiSum(kHifiTable[i]))) {
            return false;
        }
    }
    return HifiSum(kHifiTable.front()) == 0.0 && HifiSum(kHifiTable.back()) == kHifiFullLevel;
}());

// How a player writes a hi-fi sound: a byte every SampleMicros, channel A's
// volume at its start, B's WriteSpacingMicros later, C's twice that.
struct HifiPace {
    std::uint64_t SampleMicros = 0;
    std::uint64_t WriteSpacingMicros = 0;
    constexpr bool operator==(const HifiPace&) const = default;
};

// The pace the converter's error model below was worked out for (its
// weights hold the 28 us pulses of a 125 us sample); the player's own pace
// is checked against it where the player is defined.
inline constexpr HifiPace kHifiModelPace{125, 28};

// The sum of entry `index`, 0 (silence) to 1 (all three channels at volume 15).
double HifiLevel(std::uint8_t index);

// The entry whose level (0 to 1) is nearest `level`; the lower on a tie.
std::uint8_t NearestHifiIndex(double level);

// The converter's model of the error heard. Sample k's level e_k off its
// target is heard as a hold of e_k for 125 us; a change d_k of the A/C volume
// at sample k as a pulse of +d_k for 28 us then -d_k for 28 us (A has the new
// volume, C not yet). The error's energy in the band below kHifiErrorBandHertz
// is then the sum over k and lags m = 0 to kHifiErrorLags of
//   e_k e_k+m HoldHold[m] + d_k d_k+m PulsePulse[m]
//   + e_k d_k+m HoldPulse[m] + d_k e_k+m PulseHold[m]     (twice for m > 0)
// where each weight is the inner product, over the band, of the two shapes m
// samples apart, over that of two holds at the same sample, then tapered by
// 1 - m / (kHifiErrorLags + 1). Cut short without the taper, the sum could go
// below zero for some sequences, and the search would seek them out; with it,
// it is the energy in a band smoothed by a kernel that is nowhere negative.
inline constexpr double kHifiErrorBandHertz = 4000.0;  // all that 8,000 samples a second hold
inline constexpr std::size_t kHifiErrorLags = 16;
inline constexpr std::array<double, kHifiErrorLags + 1> kHifiHoldHold = {
    1.0000000,  0.1570807, -0.0252742, 0.0100345, -0.0051658, 0.0030318,
    -0.0019232, 0.0012818, -0.0008820, 0.0006189, -0.0004383, 0.0003104,
    -0.0002172, 0.0001480, -0.0000957, 0.0000556, -0.0000244};
inline constexpr std::array<double, kHifiErrorLags + 1> kHifiPulsePulse = {
    0.0101890, -0.0057402, 0.0012420, -0.0005081, 0.0002641, -0.0001557,
    0.0000990, -0.0000661, 0.0000455, -0.0000319, 0.0000226, -0.0000160,
    0.0000112, -0.0000077, 0.0000049, -0.0000029, 0.0000013};
inline constexpr std::array<double, kHifiErrorLags + 1> kHifiHoldPulse = {
    -0.0634337, 0.0597023,  0.0005887, -0.0001567, 0.0000698, -0.0000380,
    0.0000230,  -0.0000149, 0.0000100, -0.0000069, 0.0000048, -0.0000034,
    0.0000023,  -0.0000016, 0.0000010, -0.0000006, 0.0000003};
inline constexpr std::array<double, kHifiErrorLags + 1> kHifiPulseHold = {
    -0.0634337, -0.0006279, 0.0001679, -0.0000752, 0.0000412, -0.0000251,
    0.0000164,  -0.0000111, 0.0000078, -0.0000055, 0.0000039, -0.0000028,
    0.0000020,  -0.0000014, 0.0000009, -0.0000005, 0.0000002};

// The output's coupling takes away what changes slower than 20 Hz, so the
// targets follow the slow drift of the nearest levels' error: its mean over
// the kHifiDriftReach samples on each side (401 samples, 50 ms, whose mean
// passes nothing at 20 Hz). A steady input then keeps its nearest level.
inline constexpr std::size_t kHifiDriftReach = 200;

// Levels the converter weighs for each sample: the nearest ones to its target.
inline constexpr std::size_t kHifiCandidates = 12;

// Converts raw unsigned 8-bit samples at 8 kHz (band-limited below 4 kHz) to
// hi-fi bytes, one for each, into `out`, which becomes as long as `samples`
// (its storage kept) and must not hold them.
// The sound is stretched from its lowest to its highest sample over the whole
// range of levels, unless `keepLevel` (then 0 is silence and 255 full). Of the
// kHifiCandidates levels nearest each target (after the drift), the converter
// picks the sequence with the least error in the model above. The player's
// three writes spread over 56 us of each sample; picking each sample's nearest
// level alone, the changes of the A/C volume between them would be heard.
// Gives the samples' range and the one stretched (kWholeSampleRange with `keepLevel`).
Stretch ConvertHifiSound(std::span<const std::uint8_t> samples, std::vector<std::uint8_t>& out,
                         bool keepLevel);

// Samples of a rendered hi-fi sound of `length` bytes: every sample that
// starts within the sound, which lasts length x pace.SampleMicros.
std::size_t RenderedHifiSampleCount(std::size_t length, HifiPace pace);

// A hi-fi sound as the CPC plays it: each channel at the time the player writes
// it, the three summed, through the output's AC coupling, at 44.1 kHz. Sample
// k is the mean over k / 44,100 s to (k + 1) / 44,100 s, worked out in integers
// (a channel's 28 us between two writes is too short to be caught by single
// instants).
std::vector<std::int16_t> RenderHifiSound(std::span<const std::uint8_t> bytes, HifiPace pace);

}  // namespace cpcdigi::audio
