#include "audio/hifi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "audio/render.hpp"
#include "support/run_tool.hpp"
#include "support/snr.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The players' pace: 125 us a sample, the three writes 28 us apart.
constexpr HifiPace kPace{125, 28};

// MAME's measured levels written out again, beside ayumi's (wav_levels.hpp).
constexpr std::array<double, 16> kMameLevels = {
    0.0,    0.0136, 0.0176, 0.0230, 0.0314, 0.0436, 0.0585, 0.0951,
    0.1174, 0.1923, 0.2663, 0.3536, 0.4725, 0.5986, 0.7924, 1.0,
};

const std::array<double, 16>& Levels(AyTable table) {
    return table == AyTable::kMame ? kMameLevels : test::kMeasuredAyLevels;
}

double Level(const HifiTriple& t, const std::array<double, 16>& levels) {
    return (levels[t.a] + levels[t.b] + levels[t.c]) / 3;
}

Bytes Converted(const Bytes& samples, bool keepLevel,
                const HifiTable& table = kHifiCentredTriples) {
    Bytes out;
    ConvertHifiSound(samples, out, keepLevel, table, kPace);
    return out;
}

struct TableCase {
    HifiStereo stereo;
    int lowest;   // the least C - A may be
    int highest;  // the most
};

TEST(HifiTables, HoldDistinctTriplesFromSilenceToFullWellSpread) {
    for (const TableCase c :
         {TableCase{HifiStereo::kCentred, -1, 1}, TableCase{HifiStereo::kMono, 0, 2}}) {
        SCOPED_TRACE(c.highest);
        const HifiTable& table = HifiTableFor(c.stereo);
        std::set<std::array<int, 3>> distinct;
        std::vector<double> levels;
        for (const HifiTriple& t : table) {
            ASSERT_LT(t.a, 16);
            ASSERT_LT(t.b, 16);
            ASSERT_LT(t.c, 16);
            EXPECT_GE(t.c - t.a, c.lowest);
            EXPECT_LE(t.c - t.a, c.highest);
            distinct.insert({t.a, t.b, t.c});
            levels.push_back(Level(t, test::kMeasuredAyLevels));
        }
        EXPECT_EQ(distinct.size(), kHifiEntryCount);
        EXPECT_EQ(table.front(), (HifiTriple{0, 0, 0}));
        EXPECT_EQ(table.back(), (HifiTriple{15, 15, 15}));
        // No level from silence to full is far from an entry's: under
        // ayumi's levels no step is wider than 2.5% of full scale below
        // 0.75, nor than the AY's own last ones above (volume 14 to 15 on
        // one channel of three: 6.5%).
        std::sort(levels.begin(), levels.end());
        for (std::size_t i = 1; i < levels.size(); ++i) {
            EXPECT_LT(levels[i] - levels[i - 1], levels[i] < 0.75 ? 0.025 : 0.065) << levels[i];
        }
    }
}

TEST(HifiTables, EntriesSoundAlikeUnderBothMeasuredTables) {
    // Under MAME's levels, less the offset and gain no one hears (-0.03,
    // 1.02), two entries in five sound within 0.005 of their level under
    // ayumi's; of all triples with A and C a step apart at most, one in six.
    const auto near = [](const HifiTriple& t) {
        const double mame = (Level(t, kMameLevels) + 0.03) / 1.02;
        return std::abs(mame - Level(t, test::kMeasuredAyLevels)) < 0.005;
    };
    const auto share = [&](auto begin, auto end) {
        return static_cast<double>(std::count_if(begin, end, near)) /
               static_cast<double>(end - begin);
    };
    std::vector<HifiTriple> all;
    for (std::uint8_t a = 0; a < 16; ++a) {
        for (std::uint8_t b = 0; b < 16; ++b) {
            for (std::uint8_t c = 0; c < 16; ++c) {
                if (std::abs(a - c) <= 1) {
                    all.push_back({a, b, c});
                }
            }
        }
    }
    EXPECT_LT(share(all.begin(), all.end()), 0.2);
    EXPECT_GT(share(kHifiCentredTriples.begin(), kHifiCentredTriples.end()), 0.4);
}

// The weights worked out again, in the frequency domain: the inner products,
// over every frequency, of the four shapes (a hold of 125 us from 0, 28, 56
// us, and the input's from 28 us with a minus sign) each filtered by the
// Kaiser-windowed sinc, over the input's product with itself.
TEST(HifiWeights, AreTheFilteredShapesInnerProducts) {
    const HifiWeights weights = MakeHifiWeights(kPace);
    ASSERT_GE(weights.Lags.size(), 4u);
    const int half = kHifiErrorFilterMicros;
    std::vector<double> filter;
    const auto i0 = [](double x) {
        double sum = 1, term = 1;
        for (int k = 1; k < 60; ++k) {
            term *= (x / (2 * k)) * (x / (2 * k));
            sum += term;
        }
        return sum;
    };
    for (int t = -half; t <= half; ++t) {
        const double fc = kHifiErrorCutoffHertz * 1e-6;
        const double sinc =
            t == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double r = static_cast<double>(t) / half;
        filter.push_back(sinc * i0(kHifiErrorFilterBeta * std::sqrt(1 - r * r)) /
                         i0(kHifiErrorFilterBeta));
    }
    const std::array<double, 4> starts = {0, 28, 56, 28};
    const std::array<double, 4> signs = {1, 1, 1, -1};
    const std::size_t lags = weights.Lags.size();
    std::vector<std::array<std::array<double, 4>, 4>> expected(lags + 1);
    const int steps = 20000;
    const double top = 12000.0;  // the filter passes nothing that counts above
    for (int i = 0; i < steps; ++i) {
        const double f = top * (i + 0.5) / steps;
        std::complex<double> h = 0;
        for (int t = -half; t <= half; ++t) {
            h += filter[static_cast<std::size_t>(t + half)] *
                 std::polar(1.0, -2 * std::numbers::pi * f * t * 1e-6);
        }
        const std::complex<double> iw(0, 2 * std::numbers::pi * f * 1e-6);
        std::array<std::complex<double>, 4> shape;
        for (std::size_t p = 0; p < 4; ++p) {
            shape[p] =
                signs[p] * h * (std::exp(-iw * starts[p]) - std::exp(-iw * (starts[p] + 125))) / iw;
        }
        for (std::size_t m = 0; m <= lags; ++m) {
            const std::complex<double> turn =
                std::polar(1.0, 2 * std::numbers::pi * f * m * 125e-6);
            for (std::size_t p = 0; p < 4; ++p) {
                for (std::size_t q = 0; q < 4; ++q) {
                    expected[m][p][q] += (shape[p] * std::conj(shape[q]) * turn).real();
                }
            }
        }
    }
    const double unit = expected[0][3][3];
    for (std::size_t m = 0; m < lags; ++m) {
        for (std::size_t p = 0; p < 4; ++p) {
            for (std::size_t q = 0; q < 4; ++q) {
                EXPECT_NEAR(weights.Lags[m][p][q], expected[m][p][q] / unit, 3e-4)
                    << "lag " << m << " shapes " << p << q;
            }
        }
    }
    // The first lag left out weighs less than kHifiNegligibleWeight; the last
    // one kept does not.
    double kept = 0;
    double left = 0;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t q = 0; q < 4; ++q) {
            kept = std::max(kept, std::abs(expected[lags - 1][p][q] / unit));
            left = std::max(left, std::abs(expected[lags][p][q] / unit));
        }
    }
    EXPECT_GE(kept, kHifiNegligibleWeight);
    EXPECT_LT(left, kHifiNegligibleWeight);
}

// The output is sized by the converter, whatever it held before.
TEST(ConvertHifiSound, GivesOneByteForEachSample) {
    const Bytes samples(10, 100);
    for (const std::size_t before : {0, 9, 11, 1000}) {
        Bytes out(before, 0x55);
        ConvertHifiSound(samples, out, false, kHifiCentredTriples, kPace);
        EXPECT_EQ(out, Converted(samples, false)) << before;
        EXPECT_EQ(out.size(), samples.size());
    }
    EXPECT_EQ(Converted({}, false), Bytes{});
}

TEST(ConvertHifiSound, FlatSoundIsSilenceUnlessItKeepsItsLevel) {
    EXPECT_EQ(Converted(Bytes(500, 200), false), Bytes(500, 0));
    // A steady level keeps to its level past the start: under ayumi's levels,
    // and away from the ends (where MAME's cannot follow the gain and offset
    // the converter gives them) under MAME's.
    for (const std::uint8_t v : {0, 1, 77, 128, 200, 254, 255}) {
        const Bytes out = Converted(Bytes(500, v), true);
        double ayumi = 0;
        double mame = 0;
        for (std::size_t i = 100; i < 400; ++i) {
            ayumi += Level(kHifiCentredTriples[out[i]], test::kMeasuredAyLevels) / 300;
            mame += Level(kHifiCentredTriples[out[i]], kMameLevels) / 300;
        }
        EXPECT_NEAR(ayumi, v / 255.0, 0.01) << int(v);
        if (v > 1 && v < 254) {
            EXPECT_NEAR((mame + 0.03) / 1.02, v / 255.0, 0.02) << int(v);
        }
    }
}

TEST(ConvertHifiSound, StretchesTheSoundOverItsOwnRange) {
    // 100 to 150 stretch as 0 to 255 do: 100 + 10k as 51k.
    std::mt19937 random(8000);
    Bytes narrow(3000);
    Bytes wide(3000);
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        const auto k = static_cast<std::uint8_t>(i < 2 ? 5 * i : random() % 6);
        narrow[i] = static_cast<std::uint8_t>(100 + 10 * k);
        wide[i] = static_cast<std::uint8_t>(51 * k);
    }
    EXPECT_EQ(Converted(narrow, false), Converted(wide, false));
}

Bytes ReadSound(const std::filesystem::path& path) {
    return test::ReadBytes(path);
}

Bytes Speech() {
    return ReadSound(std::filesystem::path(CPCDIGI_FIXTURES) / "speech" / "testing.raw");
}

// The placement a sound gets: over its own range.
HifiPlacement PlacementOf(const Bytes& samples) {
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    return ChooseHifiPlacement(samples, Stretch{{*low, *high}, {*low, *high}});
}

TEST(ChooseHifiPlacement, KeepsTheWholeRangeForTheExampleAndLowersSpeech) {
    // The example sound keeps every level; speech, whose samples crowd
    // around silence, is placed a little lower and softer, where the entries
    // sound alike under both tables.
    const std::filesystem::path example = CPCDIGI_EXAMPLE_RAW;
    if (!std::filesystem::exists(example)) {
        GTEST_SKIP() << example << " is not built (target example_sound)";
    }
    EXPECT_EQ(PlacementOf(ReadSound(example)), HifiPlacement{});
    const HifiPlacement speech = PlacementOf(Speech());
    EXPECT_LT(speech.Scale, 1.0);
    EXPECT_LT(speech.Centre, 0.5);
}

TEST(RenderHifiSound, LastsBytesTimes125MicrosecondsAt44100Hz) {
    // {bytes, samples}: a byte lasts 5.5125 samples; 8,000 bytes are 1 s.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 0}, {1, 6}, {8, 45}, {8000, 44100}, {25468, 140393},
    };
    for (const auto& [bytes, samples] : cases) {
        EXPECT_EQ(RenderedHifiSampleCount(bytes, kPace), samples) << bytes;
        EXPECT_EQ(
            RenderHifiSound(Bytes(bytes, 0x80), kHifiCentredTriples, kPace, AyTable::kAyumi).size(),
            samples)
            << bytes;
    }
}

TEST(RenderHifiSound, EachChannelChangesWhenThePlayerWritesIt) {
    // Silence, then entry 255 (all three at 15) from 1 s: A at once, B 28 us
    // later, C 28 us after that. Sample 44100 starts at 1 s; a sample lasts
    // 22.6757 us, so B covers 2 - 28 x 0.0441 = 0.7652 of sample 44101 and C
    // 3 - 56 x 0.0441 = 0.5304 of sample 44102.
    Bytes bytes(8000, 0);
    bytes.resize(8800, 255);
    const auto signal =
        test::UndoHighPass(RenderHifiSound(bytes, kHifiCentredTriples, kPace, AyTable::kMame));
    const std::vector<double> expected = {0, 1.0 / 3, (1 + 0.7652) / 3, (2 + 0.5304) / 3, 1, 1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(signal[44099 + i], expected[i], 2e-4) << "sample " << 44099 + i;
    }
}

TEST(RenderHifiSound, HoldsEveryEntrysLevelUnderEachTable) {
    // Each entry for 40 bytes (5 ms); the middle of each is its level.
    Bytes bytes;
    std::vector<int> order;
    for (int i = 0; i < 256; ++i) {
        order.push_back((i * 97 + 13) % 256);
    }
    for (const int entry : order) {
        bytes.insert(bytes.end(), 40, static_cast<std::uint8_t>(entry));
    }
    for (const HifiStereo stereo : {HifiStereo::kCentred, HifiStereo::kMono}) {
        const HifiTable& table = HifiTableFor(stereo);
        for (const AyTable levels : kAyTables) {
            const auto signal = test::UndoHighPass(RenderHifiSound(bytes, table, kPace, levels));
            for (std::size_t i = 0; i < order.size(); ++i) {
                const auto middle = static_cast<std::size_t>((40 * i + 20) * 125 * 0.0441);
                EXPECT_NEAR(signal[middle],
                            Level(table[static_cast<std::size_t>(order[i])], Levels(levels)), 2e-4)
                    << "entry " << order[i] << " " << AyTableName(levels);
            }
        }
    }
}

// The converter's own figure of a sound's quality and the one the tests
// measure on its rendering agree (both in support/snr.hpp's terms).
TEST(HifiSnrDecibels, AgreesWithTheRenderingsMeasure) {
    const Bytes speech = Speech();
    const Bytes stored = Converted(speech, false);
    for (const AyTable levels : kAyTables) {
        const test::Snr rendered = test::InBandSnr(
            speech, 125.0, RenderHifiSound(stored, kHifiCentredTriples, kPace, levels));
        EXPECT_NEAR(HifiSnrDecibels(speech, stored, kHifiCentredTriples, kPace, levels).value(),
                    rendered.decibels, 0.6)
            << AyTableName(levels);
    }
    // A flat sound has nothing to measure.
    const Bytes flat(800, 77);
    EXPECT_EQ(
        HifiSnrDecibels(flat, Converted(flat, false), kHifiCentredTriples, kPace, AyTable::kAyumi),
        std::nullopt);
}

}  // namespace
}  // namespace cpcdigi::audio
