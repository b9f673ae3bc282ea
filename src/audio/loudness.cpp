/*
 * Works out how loud a sound is and how far conversion's stretch raises it, for raw 8-bit samples,
 * decoded float signals and the two combined. Each raw path finds the samples' lowest and highest
 * value and hands StretchLoudness that range with the range its conversion stretches. The float
 * path measures its range against -1..1 instead. AfterDecoding adds the decoding's raise to the
 * conversion's, and IsVeryQuiet judges the raise as rounded for messages.
 */
#include "audio/loudness.hpp"

#include <algorithm>
#include <cmath>

#include "audio/convert.hpp"
#include "audio/trim.hpp"

namespace cpcdigi::audio {
namespace {

inline constexpr double kDecibelsPerAmplitudeDecade = 20.0;
inline constexpr double kRawFullRange = 255.0;      // what both conversions stretch a sound to
inline constexpr double kFloatFullRange = 2.0;      // -1..1, which the decoder maps to 0..255
inline constexpr double kFarthestDecibels = 999.0;  // silence's -infinity, as a whole number

double Decibels(double ratio) {
    return kDecibelsPerAmplitudeDecade * std::log10(ratio);
}

// An empty span gives silence to silence, so StretchLoudness reports it flat and silent with a
// peak of -infinity.
SampleRange RawRange(std::span<const std::uint8_t> samples) {
    if (samples.empty()) {
        return {kRawSilence, kRawSilence};
    }
    const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
    return {*lowest, *highest};
}

}  // namespace

Loudness StretchLoudness(SampleRange samples, SampleRange stretched) {
    Loudness loudness;
    // For samples 100 to 200 the distances are 28 and 72, so the peak is 72; a stretched range of
    // 100 raises by 20 log10(255 / 100), about 8.1 dB.
    const int peak = std::max(std::abs(samples.Lowest - kRawSilence),
                              std::abs(samples.Highest - kRawSilence));
    loudness.PeakDbfs = Decibels(peak / double{kRawFullScale});  // -infinity for silence
    const int range = stretched.Highest - stretched.Lowest;
    loudness.Flat = range == 0;
    loudness.Silent = samples.Lowest == samples.Highest;
    // A zero range would divide by zero, so a flat sound gets no raise.
    loudness.RaiseDecibels = loudness.Flat ? 0.0 : Decibels(kRawFullRange / range);
    return loudness;
}

Loudness ScaledLoudness(std::span<const float> sound, bool keepLevel) {
    if (sound.empty()) {
        return {};
    }
    const auto [lowest, highest] = std::minmax_element(sound.begin(), sound.end());
    const double range = double{*highest} - double{*lowest};
    Loudness loudness;
    loudness.PeakDbfs = Decibels(std::max(std::abs(double{*lowest}), std::abs(double{*highest})));
    // A NaN range also fails the test and counts as flat.
    loudness.Flat = !(range > 0.0);
    loudness.Silent = loudness.Flat;
    loudness.RaiseDecibels = keepLevel || loudness.Flat ? 0.0 : Decibels(kFloatFullRange / range);
    return loudness;
}

Loudness UnscaledLoudness(std::span<const std::uint8_t> samples) {
    if (samples.empty()) {
        return {};
    }
    const SampleRange range = RawRange(samples);
    Loudness loudness = StretchLoudness(range, range);
    // Samples taken as they are keep their level, so only the peak and flags come from the
    // stretch.
    loudness.RaiseDecibels = 0.0;
    return loudness;
}

Loudness FourBitLoudness(std::span<const std::uint8_t> samples) {
    return StretchLoudness(RawRange(samples), HalvedRange(samples));
}

Loudness HifiLoudness(std::span<const std::uint8_t> samples) {
    if (samples.empty()) {
        return {};
    }
    const SampleRange range = RawRange(samples);
    return StretchLoudness(range, range);
}

Loudness AfterDecoding(const Loudness& decoded, const Loudness& converted) {
    Loudness loudness;
    loudness.PeakDbfs = decoded.PeakDbfs;
    loudness.Flat = decoded.Flat || converted.Flat;
    loudness.Silent = decoded.Silent || converted.Silent;
    // Gains multiply, so their decibels add.
    loudness.RaiseDecibels = loudness.Flat ? 0.0 : decoded.RaiseDecibels + converted.RaiseDecibels;
    return loudness;
}

int WholeDecibels(double decibels) {
    // Clamping first keeps -infinity a finite whole number: -999.
    return static_cast<int>(
        std::lround(std::clamp(decibels, -kFarthestDecibels, kFarthestDecibels)));
}

bool IsVeryQuiet(const Loudness& loudness) {
    // A raise of 40.4 dB shows as 40 and does not warn; 40.6 shows as 41 and does.
    return !loudness.Flat && WholeDecibels(loudness.RaiseDecibels) > kVeryQuietRaiseDecibels;
}

}  // namespace cpcdigi::audio
