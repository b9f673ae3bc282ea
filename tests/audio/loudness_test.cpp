#include "audio/loudness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/convert.hpp"
#include "audio/hifi.hpp"

namespace cpcdigi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// `pattern` over and over, `length` samples.
Bytes Repeated(const Bytes& pattern, std::size_t length) {
    Bytes sound(length);
    for (std::size_t i = 0; i < length; ++i) {
        sound[i] = pattern[i % pattern.size()];
    }
    return sound;
}

struct RawCase {
    std::string What;
    Bytes Sound;
    double PeakDbfs;
    double FourBitRaise;  // NaN: flat
    double HifiRaise;
};

constexpr double kFlat = std::numeric_limits<double>::quiet_NaN();

// Figures by hand: the peak is 20 log10(|s - 128| / 128) at its largest; the
// raise 20 log10(255 / range), over the range of the pairs' means (rounded
// down) for the 4-bit conversion, of the samples for hi-fi.
const std::vector<RawCase> kRawCases = {
    {"silence", Bytes(1000, 128), kSilence, kFlat, kFlat},
    {"nothing", {}, kSilence, kFlat, kFlat},
    {"one sample", {200}, 20 * std::log10(72 / 128.0), kFlat, kFlat},
    {"flat away from the middle", Bytes(1000, 200), 20 * std::log10(72 / 128.0), kFlat, kFlat},
    // Means 127 and 128: one step for the 4-bit conversion, two for hi-fi.
    {"dither of one step", Repeated({127, 128, 129, 128}, 1000), 20 * std::log10(1 / 128.0),
     20 * std::log10(255.0), 20 * std::log10(127.5)},
    {"full scale", Repeated({0, 0, 255, 255}, 1000), 0.0, 0.0, 0.0},
    // Pairs whose means are all 128: silence to the 4-bit conversion only.
    {"a tone at 4 kHz", Repeated({100, 156}, 1000), 20 * std::log10(28 / 128.0), kFlat,
     20 * std::log10(255 / 56.0)},
};

void ExpectLoudness(const Loudness& loudness, double peak, double raise) {
    if (std::isinf(peak)) {
        EXPECT_EQ(loudness.PeakDbfs, peak);
    } else {
        EXPECT_NEAR(loudness.PeakDbfs, peak, 1e-9);
    }
    EXPECT_EQ(loudness.Flat, std::isnan(raise));
    EXPECT_NEAR(loudness.RaiseDecibels, std::isnan(raise) ? 0.0 : raise, 1e-9);
}

TEST(Loudness, RawSoundsAsEachConversionStretchesThem) {
    for (const RawCase& c : kRawCases) {
        SCOPED_TRACE(c.What);
        ExpectLoudness(FourBitLoudness(c.Sound), c.PeakDbfs, c.FourBitRaise);
        ExpectLoudness(HifiLoudness(c.Sound), c.PeakDbfs, c.HifiRaise);
        // The conversions find the same as they convert, in their own pass,
        // and a kept level raises nothing.
        Bytes stored;
        for (const bool keepLevel : {false, true}) {
            SCOPED_TRACE(keepLevel ? "kept" : "stretched");
            const auto raise = [&](double stretched) { return keepLevel ? 0.0 : stretched; };
            const Stretch fourBit = ConvertSound(c.Sound, stored, keepLevel);
            if (!c.Sound.empty()) {
                ExpectLoudness(StretchLoudness(fourBit.Samples, fourBit.Stretched), c.PeakDbfs,
                               raise(c.FourBitRaise));
                const Stretch hifi =
                    ConvertHifiSound(c.Sound, stored, keepLevel, kHifiCentredTriples, {125, 28});
                ExpectLoudness(StretchLoudness(hifi.Samples, hifi.Stretched), c.PeakDbfs,
                               raise(c.HifiRaise));
            }
        }
    }
}

TEST(Loudness, TheStretchIsTheOneTheConversionsApply) {
    // The dither's 4-bit levels span 0 to 15 (raised to the full range), and
    // its hi-fi entries span at least 80% of the levels (its placement's
    // scale); a flat sound is silence.
    Bytes dither = Repeated({127, 128, 129, 128}, 1000);
    Bytes packed = dither;
    packed.resize(ConvertSound(packed));
    EXPECT_EQ(packed, Bytes(250, 0x0F));  // means 127 then 128: levels 0 then 15
    Bytes hifi;
    ConvertHifiSound(dither, hifi, false, kHifiCentredTriples, {125, 28});
    const auto [lowest, highest] = std::minmax_element(hifi.begin(), hifi.end());
    // A triple's level: the mean of its three channels' levels.
    const auto level = [](std::uint8_t index) {
        const HifiTriple& t = kHifiCentredTriples[index];
        return (kAyLevels[t.a] + kAyLevels[t.b] + kAyLevels[t.c]) / 3;
    };
    EXPECT_GT(level(*highest) - level(*lowest), 0.78);
    Bytes flat(1000, 200);
    flat.resize(ConvertSound(flat));
    EXPECT_EQ(flat, Bytes(250, 0x00));
}

TEST(Loudness, DecodedSoundsBeforeTheirScaling) {
    struct Case {
        std::string What;
        std::vector<float> Sound;
        bool KeepLevel;
        double PeakDbfs;
        double Raise;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false, kSilence, kFlat},
        {"silence", std::vector<float>(100, 0.0f), false, kSilence, kFlat},
        {"flat", std::vector<float>(100, 0.25f), false, 20 * std::log10(0.25), kFlat},
        // -48 dBFS either way: the stretch from a range of 0.008 to 2.
        {"dither",
         {0.004f, -0.004f, 0.004f, -0.004f},
         false,
         20 * std::log10(double{0.004f}),
         20 * std::log10(2 / (2 * double{0.004f}))},
        {"dither, level kept", {0.004f, -0.004f}, true, 20 * std::log10(double{0.004f}), 0.0},
        {"lopsided", {-0.5f, 0.25f, 0.0f}, false, 20 * std::log10(0.5), 20 * std::log10(2 / 0.75)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectLoudness(ScaledLoudness(c.Sound, c.KeepLevel), c.PeakDbfs, c.Raise);
    }
    // Taken as they are, raw samples are not raised, whatever their range.
    ExpectLoudness(UnscaledLoudness(Repeated({127, 129}, 100)), 20 * std::log10(1 / 128.0), 0.0);
    ExpectLoudness(UnscaledLoudness(Bytes(100, 128)), kSilence, kFlat);
}

TEST(Loudness, DecodingsRaiseThenTheConversions) {
    const Loudness decoded{-48.2, 48.1, false};
    const Loudness both = AfterDecoding(decoded, {0.0, 0.2, false});
    EXPECT_EQ(both.PeakDbfs, -48.2);
    EXPECT_NEAR(both.RaiseDecibels, 48.3, 1e-12);
    EXPECT_FALSE(both.Flat);
    // Flat either way: silence, not raised.
    for (const auto& [first, second] :
         {std::pair{Loudness{kSilence, 0.0, true}, Loudness{-3.0, 0.0, true}},
          std::pair{decoded, Loudness{-3.0, 0.0, true}}}) {
        const Loudness flat = AfterDecoding(first, second);
        EXPECT_TRUE(flat.Flat);
        EXPECT_EQ(flat.RaiseDecibels, 0.0);
        EXPECT_FALSE(IsVeryQuiet(flat));
    }
}

TEST(Loudness, VeryQuietAboveFortyWholeDecibels) {
    const std::vector<std::pair<double, int>> rounded = {
        {47.5, 48}, {-47.5, -48}, {40.49, 40}, {40.5, 41}, {0.4, 0}, {-0.4, 0}, {kSilence, -999},
    };
    for (const auto& [decibels, whole] : rounded) {
        EXPECT_EQ(WholeDecibels(decibels), whole) << decibels;
    }
    const std::vector<std::pair<Loudness, bool>> cases = {
        {{-40.6, 40.49, false}, false},  // "raised by 40 dB" is no more than 40
        {{-40.6, 40.5, false}, true},    // "raised by 41 dB"
        {{-60.0, 60.0, true}, false},    // flat: silence, not raised
    };
    for (const auto& [loudness, quiet] : cases) {
        EXPECT_EQ(IsVeryQuiet(loudness), quiet) << loudness.RaiseDecibels;
    }
    // Raw: a dither of one step is raised 42 dB (hi-fi) and 48 dB (4-bit);
    // three steps of range are 39 dB for hi-fi.
    const Bytes dither = Repeated({127, 128, 129, 128}, 1000);
    EXPECT_TRUE(IsVeryQuiet(HifiLoudness(dither)));
    EXPECT_TRUE(IsVeryQuiet(FourBitLoudness(dither)));
    EXPECT_EQ(WholeDecibels(FourBitLoudness(dither).PeakDbfs), -42);
    EXPECT_FALSE(IsVeryQuiet(HifiLoudness(Repeated({127, 128, 130, 128}, 1000))));
}

}  // namespace
}  // namespace cpcdigi::audio
