#pragma once

// Hi-fi sounds: one byte a sample, 8,000 samples a second. Each byte is the
// index of a triple of AY volumes in a table of 256 that the player carries
// (hifi_tables.hpp); the player writes the triple's three volumes to channels
// A, B and C in turn within each sample.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/ay_levels.hpp"
#include "audio/convert.hpp"
#include "audio/hifi_tables.hpp"

namespace cpcdigi::audio {

// Which table a run's hi-fi sounds use: channels A and C kept within a step
// of each other, so that a stereo output stays centred, or freed for mono.
enum class HifiStereo { kCentred, kMono };

constexpr const HifiTable& HifiTableFor(HifiStereo stereo) {
    return stereo == HifiStereo::kMono ? kHifiMonoTriples : kHifiCentredTriples;
}

// How a player writes a hi-fi sound: a byte every SampleMicros, channel A's
// volume at its start, B's WriteSpacingMicros later, C's twice that.
struct HifiPace {
    std::uint64_t SampleMicros = 0;
    std::uint64_t WriteSpacingMicros = 0;
    constexpr bool operator==(const HifiPace&) const = default;
};

// The converter's model of the error heard. What the player plays (each
// channel's level from its write, held to its next) less the input held for
// each sample from B's write (the middle of the three, so that a triple whose
// channels change alike sounds on time), filtered by a low-pass filter: a
// sinc cut off at kHifiErrorCutoffHertz, Kaiser-windowed (beta
// kHifiErrorFilterBeta) to kHifiErrorFilterMicros on each side, whose weight
// in the band an 8 kHz input holds is nearly flat and which reaches so few
// samples that the error's energy is a sum over lags up to HifiWeights::Lags:
// those whose weights are not negligible, and kHifiMostLags at most (7 at
// 125 us a sample).
inline constexpr double kHifiErrorCutoffHertz = 3900.0;
inline constexpr int kHifiErrorFilterMicros = 600;
inline constexpr double kHifiErrorFilterBeta = 6.0;
inline constexpr double kHifiNegligibleWeight = 1e-4;
inline constexpr std::size_t kHifiMostLags = 8;

// The four shapes a sample's error is made of: a hold of channel A's level,
// of B's and of C's from their writes, and of the input (with a minus sign);
// the inner products of two shapes, filtered, m samples apart, over that of
// the input's with itself.
struct HifiWeights {
    static constexpr std::size_t kShapes = 4;
    using Products = std::array<std::array<double, kShapes>, kShapes>;
    std::vector<Products> Lags;  // [m][p][q]: shape p at sample k, q at sample k + m
};

HifiWeights MakeHifiWeights(HifiPace pace);

// The two measured level tables stand for the spread of real chips: a
// sound's sequence is planned to sound right under both at once. MAME's
// levels are taken as (level - kHifiMameOffset) / kHifiMameGain, a gain and an
// offset no listener hears (the tables' best fit in the middle of the range).
inline constexpr double kHifiMameGain = 1.02;
inline constexpr double kHifiMameOffset = -0.03;

// Entries the search weighs for each sample: the nearest to its targets
// under both tables.
inline constexpr std::size_t kHifiCandidates = 12;

// The output's coupling takes away what changes slower than 20 Hz, so each
// table's targets follow the slow drift of the nearest entries' error: its
// mean over the kHifiDriftReach samples on each side (401 samples, 50 ms).
inline constexpr std::size_t kHifiDriftReach = 200;

// After the search, passes that move each sample in turn to the entry that
// lowers the whole error most, among the kHifiRefineReach on each side of its
// own in the order of level.
inline constexpr std::size_t kHifiRefinePasses = 2;
inline constexpr std::size_t kHifiRefineReach = 12;

// Where a stretched sound (0 to 1) lies among the levels: level = Centre +
// Scale x (stretched - 1/2). The output's coupling takes away the level's
// mean, so the Centre is free, and a listener hears a softer sound much as a
// louder one. Speech, whose samples crowd around silence, is clearer a little
// softer with silence on an entry that both tables agree on.
struct HifiPlacement {
    double Scale = 1.0;
    double Centre = 0.5;
    constexpr bool operator==(const HifiPlacement&) const = default;
};
// The narrower placements weighed: each Scale of kHifiPlacementScales with
// every Centre on a grid of kHifiPlacementCentreStep that keeps the sound
// within 0 to 1. The one whose samples lie nearest to entries that both tables
// agree on (each at its nearest under both: the error's spread about its mean,
// under the worse table, against the sound's) is taken if it beats the whole
// range by kHifiPlacementGainDecibels. Only entries whose A and C are a step
// apart at most count: the player writes A and C 56 us apart, so a sequence
// of entries whose A and C differ more sounds early or late, which the search
// can rarely afford. Those are the centred table's entries, whichever table
// plays: the mono table holds fewer of them, too few for a narrower placement
// to show its gain, and kept mono speech on the whole range, 1 to 3 dB worse
// than on the centred placement.
inline constexpr std::array<double, 2> kHifiPlacementScales = {0.9, 0.8};
inline constexpr double kHifiPlacementCentreStep = 0.0025;
inline constexpr double kHifiPlacementGainDecibels = 1.0;

// The placement of `samples`, stretched as `stretch` says, for either table.
HifiPlacement ChooseHifiPlacement(std::span<const std::uint8_t> samples, const Stretch& stretch);

// Converts raw unsigned 8-bit samples at 8 kHz (band-limited below 4 kHz) to
// hi-fi bytes for a player of `table` at `pace`, one for each, into `out`,
// which becomes as long as `samples` (its storage kept) and must not hold them.
// The sound is stretched from its lowest to its highest sample and placed
// (ChooseHifiPlacement), unless `keepLevel` (then 0 is silence and 255 full).
// Of the kHifiCandidates entries nearest each sample's targets, a Viterbi
// search over pairs of consecutive samples picks the sequence with the least
// error in the model above, under both tables. Gives the samples' range and
// the one stretched (kWholeSampleRange with `keepLevel`).
Stretch ConvertHifiSound(std::span<const std::uint8_t> samples, std::vector<std::uint8_t>& out,
                         bool keepLevel, const HifiTable& table, HifiPace pace);

// Samples of a rendered hi-fi sound of `length` bytes: every sample that
// starts within the sound, which lasts length x pace.SampleMicros.
std::size_t RenderedHifiSampleCount(std::size_t length, HifiPace pace);

// A hi-fi sound as the CPC plays it: each channel at the time the player writes
// it, at `levels`, the three summed, through the output's AC coupling, at
// 44.1 kHz. Sample k is the mean over k / 44,100 s to (k + 1) / 44,100 s,
// worked out in integers (a channel's 28 us between two writes is too short
// to be caught by single instants).
std::vector<std::int16_t> RenderHifiSound(std::span<const std::uint8_t> bytes,
                                          const HifiTable& table, HifiPace pace, AyTable levels);

// How near `bytes` sound, played at `pace` and heard at `levels`, to the
// `samples` they were converted from, in the band below 4 kHz: the energy of
// the samples held for a sample each (delayed by the whole number of
// microseconds, from -100 to 200, that fits best, found to the 10 us and then
// to the microsecond around it) over that of what differs once the playing is
// scaled to fit them best, both through the output's 20 Hz coupling, in dB.
// As the project's quality tests measure a rendering.
// Nothing for samples with nothing in that band (a flat sound).
inline constexpr int kHifiSnrMinDelay = -100;
inline constexpr int kHifiSnrMaxDelay = 200;
inline constexpr int kHifiSnrCoarseDelay = 10;
std::optional<double> HifiSnrDecibels(std::span<const std::uint8_t> samples,
                                      std::span<const std::uint8_t> bytes, const HifiTable& table,
                                      HifiPace pace, AyTable levels);

}  // namespace cpcdigi::audio
