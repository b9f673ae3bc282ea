#include "audio/hifi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "audio/convert.hpp"
#include "audio/render.hpp"
#include "loader/player_routine.hpp"
#include "support/run_tool.hpp"
#include "support/snr.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a pair sums to, from the AY levels written out again.
double Sum(HifiPair pair) {
    return 2 * test::kMeasuredAyLevels[pair.ac] + test::kMeasuredAyLevels[pair.b];
}

TEST(HifiTable, HoldsEveryPairOnceInOrderOfTheirSum) {
    std::set<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < kHifiTable.size(); ++i) {
        const auto [ac, b] = kHifiTable[i];
        ASSERT_LT(ac, 16);
        ASSERT_LT(b, 16);
        pairs.insert({ac, b});
        if (i > 0) {
            EXPECT_LT(Sum(kHifiTable[i - 1]), Sum(kHifiTable[i])) << "entry " << i;
        }
        EXPECT_DOUBLE_EQ(HifiLevel(static_cast<std::uint8_t>(i)), Sum(kHifiTable[i]) / 3);
    }
    EXPECT_EQ(pairs.size(), 256u);
}

TEST(HifiTable, EntriesWorkedOutByHand) {
    // {index, AC, B}: the quietest and the loudest. At the bottom 2 x .00999 =
    // .01998 falls between B's .01445 and .02106; at the top 2 x .80558 + 1 =
    // 2.61116 falls below 2 + .63532 = 2.63532.
    struct Entry {
        int index;
        int ac;
        int b;
    };
    const std::vector<Entry> entries = {
        {0, 0, 0},     {1, 0, 1},     {2, 0, 2},     {3, 1, 0},     {4, 0, 3},
        {255, 15, 15}, {254, 15, 14}, {253, 15, 13}, {252, 14, 15}, {251, 15, 12},
    };
    for (const auto& e : entries) {
        const auto [ac, b] = kHifiTable[static_cast<std::size_t>(e.index)];
        EXPECT_EQ(ac, e.ac) << "entry " << e.index;
        EXPECT_EQ(b, e.b) << "entry " << e.index;
    }
    EXPECT_EQ(HifiLevel(0), 0.0);
    EXPECT_EQ(HifiLevel(255), 1.0);
}

TEST(NearestHifiIndex, FindsTheNearestLevelTheLowerOnATie) {
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        EXPECT_EQ(NearestHifiIndex(HifiLevel(index)), index);
        if (i < 255) {
            const auto next = static_cast<std::uint8_t>(i + 1);
            const double middle = (HifiLevel(index) + HifiLevel(next)) / 2;
            EXPECT_EQ(NearestHifiIndex(middle - 1e-9), index);
            EXPECT_EQ(NearestHifiIndex(middle + 1e-9), next);
        }
    }
    EXPECT_EQ(NearestHifiIndex(-0.5), 0);
    EXPECT_EQ(NearestHifiIndex(1.5), 255);
}

// The entry whose sum is nearest `sum`, the lower on a tie, by looking at all.
int NearestEntry(double sum) {
    int best = 0;
    for (int e = 1; e < 256; ++e) {
        if (std::abs(Sum(kHifiTable[static_cast<std::size_t>(e)]) - sum) <
            std::abs(Sum(kHifiTable[static_cast<std::size_t>(best)]) - sum)) {
            best = e;
        }
    }
    return best;
}

// The converter's targets (0 to 3) as hifi.hpp defines them: the samples
// over the whole range, plus the mean of the nearest levels' error over the
// 200 samples on each side.
std::vector<double> Targets(const Bytes& samples, bool keepLevel) {
    const int low = keepLevel ? 0 : *std::min_element(samples.begin(), samples.end());
    const int high = keepLevel ? 255 : *std::max_element(samples.begin(), samples.end());
    std::vector<double> plain;
    std::vector<double> errors;
    for (const std::uint8_t s : samples) {
        plain.push_back(high == low ? 0.0 : (s - low) * 3.0 / (high - low));
        errors.push_back(Sum(kHifiTable[static_cast<std::size_t>(NearestEntry(plain.back()))]) -
                         plain.back());
    }
    std::vector<double> targets;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double sum = 0;
        int n = 0;
        for (std::size_t j = i < 200 ? 0 : i - 200; j <= i + 200 && j < samples.size(); ++j) {
            sum += errors[j];
            ++n;
        }
        targets.push_back(plain[i] + sum / n);
    }
    return targets;
}

// The kHifiCandidates entries nearest `target`.
std::vector<std::uint8_t> Candidates(double target) {
    std::vector<std::pair<double, int>> byDistance;
    for (int e = 0; e < 256; ++e) {
        byDistance.push_back({std::abs(Sum(kHifiTable[static_cast<std::size_t>(e)]) - target), e});
    }
    std::sort(byDistance.begin(), byDistance.end());
    std::vector<std::uint8_t> nearest;
    for (std::size_t c = 0; c < kHifiCandidates; ++c) {
        nearest.push_back(static_cast<std::uint8_t>(byDistance[c].second));
    }
    return nearest;
}

Bytes Converted(const Bytes& samples, bool keepLevel) {
    Bytes out;
    ConvertHifiSound(samples, out, keepLevel);
    return out;
}

// The output is sized by the converter, whatever it held before.
TEST(ConvertHifiSound, GivesOneByteForEachSample) {
    const Bytes samples(10, 100);
    for (const std::size_t before : {0, 9, 11, 1000}) {
        Bytes out(before, 0x55);
        ConvertHifiSound(samples, out, false);
        EXPECT_EQ(out, Converted(samples, false)) << before;
        EXPECT_EQ(out.size(), samples.size());
    }
    EXPECT_EQ(Converted({}, false), Bytes{});
}

TEST(ConvertHifiSound, FlatSoundIsSilenceUnlessItKeepsItsLevel) {
    EXPECT_EQ(Converted(Bytes(500, 200), false), Bytes(500, 0));
    // Once past the start, a steady level is the nearest one.
    for (const std::uint8_t v : {0, 1, 77, 128, 200, 254, 255}) {
        const Bytes out = Converted(Bytes(500, v), true);
        const std::uint8_t nearest = NearestHifiIndex(v / 255.0);
        EXPECT_EQ(std::count(out.begin() + 16, out.end(), nearest), 500 - 16) << int(v);
    }
}

TEST(ConvertHifiSound, StretchesTheSoundOverTheWholeRange) {
    // 100 to 150 stretch to 0 to 255: 100 + 10k lands on 51k.
    std::mt19937 random(8000);
    Bytes narrow(3000);
    Bytes wide(3000);
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        const auto k = static_cast<std::uint8_t>(i < 2 ? 5 * i : random() % 6);
        narrow[i] = static_cast<std::uint8_t>(100 + 10 * k);
        wide[i] = static_cast<std::uint8_t>(51 * k);
    }
    EXPECT_EQ(Converted(narrow, false), Converted(wide, true));
    EXPECT_EQ(Converted(wide, false), Converted(wide, true));
}

TEST(ConvertHifiSound, PicksAmongTheTwelveLevelsNearestItsTargets) {
    std::mt19937 random(125);
    Bytes samples(4000);
    double phase = 0;
    for (auto& s : samples) {
        phase += 0.05 + 0.3 * (random() % 100) / 100.0;
        s = static_cast<std::uint8_t>(128 + 120 * std::sin(phase) + random() % 7 - 3);
    }
    const Bytes out = Converted(samples, false);
    const auto targets = Targets(samples, false);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto candidates = Candidates(targets[i]);
        ASSERT_NE(std::find(candidates.begin(), candidates.end(), out[i]), candidates.end())
            << "sample " << i;
    }
}

// The error the converter weighs, as hifi.hpp defines it, summed over the
// whole sequence: errors e_k against `targets` (0 to 3), changes d_k of the
// A/C level from silence before the sound.
double ModelError(const Bytes& out, const std::vector<double>& targets) {
    std::vector<double> e;
    std::vector<double> d;
    double previous = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        e.push_back(Sum(kHifiTable[out[k]]) - targets[k]);
        d.push_back(test::kMeasuredAyLevels[kHifiTable[out[k]].ac] - previous);
        previous = test::kMeasuredAyLevels[kHifiTable[out[k]].ac];
    }
    double total = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        total += e[k] * e[k] * kHifiHoldHold[0] + d[k] * d[k] * kHifiPulsePulse[0] +
                 2 * e[k] * d[k] * kHifiHoldPulse[0];
        for (std::size_t m = 1; m <= kHifiErrorLags && k + m < out.size(); ++m) {
            total +=
                2 * (e[k] * e[k + m] * kHifiHoldHold[m] + d[k] * d[k + m] * kHifiPulsePulse[m] +
                     e[k] * d[k + m] * kHifiHoldPulse[m] + d[k] * e[k + m] * kHifiPulseHold[m]);
        }
    }
    return total;
}

TEST(ConvertHifiSound, ChoosesTheLeastErrorOfAllCandidateSequences) {
    // Up to three samples the search is exhaustive: compare every sequence.
    std::mt19937 random(3);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t count = 1 + trial % 3;
        Bytes samples(count);
        for (auto& s : samples) {
            s = static_cast<std::uint8_t>(random());
        }
        const auto targets = Targets(samples, true);
        std::vector<std::vector<std::uint8_t>> candidates;
        for (const double target : targets) {
            candidates.push_back(Candidates(target));
        }
        double best = 1e9;
        Bytes sequence(count);
        std::vector<std::size_t> at(count, 0);
        while (true) {
            for (std::size_t k = 0; k < count; ++k) {
                sequence[k] = candidates[k][at[k]];
            }
            best = std::min(best, ModelError(sequence, targets));
            std::size_t k = 0;
            while (k < count && ++at[k] == kHifiCandidates) {
                at[k++] = 0;
            }
            if (k == count) {
                break;
            }
        }
        EXPECT_NEAR(ModelError(Converted(samples, true), targets), best, 1e-12)
            << "trial " << trial;
    }
}

// The weights of the error model, integrated again over the band and tapered:
// the shapes of a 125 us hold from 28 us, and of the +1, -1 pulses over 0-28
// and 28-56 us.
TEST(ConvertHifiSound, ErrorWeightsAreTheShapesInnerProductsInTheBand) {
    const double t = 125e-6;
    const double w = 28e-6;
    const auto hold = [&](double f) {
        const std::complex<double> j(0, 1);
        return (std::exp(-j * 2.0 * std::numbers::pi * f * w) -
                std::exp(-j * 2.0 * std::numbers::pi * f * (w + t))) /
               (j * 2.0 * std::numbers::pi * f);
    };
    const auto pulse = [&](double f) {
        const std::complex<double> j(0, 1);
        const auto edge = 1.0 - std::exp(-j * 2.0 * std::numbers::pi * f * w);
        return edge * edge / (j * 2.0 * std::numbers::pi * f);
    };
    // <x at sample k, y at sample k + m> over |f| < 3.8 kHz.
    const auto inner = [&](auto x, auto y, int m) {
        const int steps = 20000;
        double sum = 0;
        for (int i = 0; i < steps; ++i) {
            const double f = kHifiErrorBandHertz * (i + 0.5) / steps;
            sum += (x(f) * std::conj(y(f)) *
                    std::exp(std::complex<double>(0, 2 * std::numbers::pi * f * m * t)))
                       .real();
        }
        return 2 * sum * kHifiErrorBandHertz / steps;
    };
    const double unit = inner(hold, hold, 0);
    for (int m = 0; m <= static_cast<int>(kHifiErrorLags); ++m) {
        const auto i = static_cast<std::size_t>(m);
        const double taper = (1.0 - m / (kHifiErrorLags + 1.0)) / unit;
        EXPECT_NEAR(inner(hold, hold, m) * taper, kHifiHoldHold[i], 2e-7) << m;
        EXPECT_NEAR(inner(pulse, pulse, m) * taper, kHifiPulsePulse[i], 2e-7) << m;
        EXPECT_NEAR(inner(hold, pulse, m) * taper, kHifiHoldPulse[i], 2e-7) << m;
        EXPECT_NEAR(inner(pulse, hold, m) * taper, kHifiPulseHold[i], 2e-7) << m;
    }
}

TEST(RenderHifiSound, LastsBytesTimes125MicrosecondsAt44100Hz) {
    // {bytes, samples}: a byte lasts 5.5125 samples; 8,000 bytes are 1 s.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 0}, {1, 6}, {8, 45}, {8000, 44100}, {25468, 140393},
    };
    for (const auto& [bytes, samples] : cases) {
        EXPECT_EQ(RenderedHifiSampleCount(bytes, kHifiModelPace), samples) << bytes;
        EXPECT_EQ(RenderHifiSound(Bytes(bytes, 0x80), kHifiModelPace).size(), samples) << bytes;
    }
}

TEST(RenderHifiSound, EachChannelChangesWhenThePlayerWritesIt) {
    // Silence, then entry 255 (all three at 15) from 1 s: A at once, B 28 us
    // later, C 28 us after that. Sample 44100 starts at 1 s; a sample lasts
    // 22.6757 us, so B covers 2 - 28 x 0.0441 = 0.7652 of sample 44101 and C
    // 3 - 56 x 0.0441 = 0.5304 of sample 44102.
    Bytes bytes(8000, 0);
    bytes.resize(8800, 255);
    const auto signal = test::UndoHighPass(RenderHifiSound(bytes, kHifiModelPace));
    const std::vector<double> expected = {0, 1.0 / 3, (1 + 0.7652) / 3, (2 + 0.5304) / 3, 1, 1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(signal[44099 + i], expected[i], 2e-4) << "sample " << 44099 + i;
    }
}

TEST(RenderHifiSound, HoldsEveryEntrysLevel) {
    // Each entry for 40 bytes (5 ms); the middle of each is its level.
    Bytes bytes;
    std::vector<int> order;
    for (int i = 0; i < 256; ++i) {
        order.push_back((i * 97 + 13) % 256);
    }
    for (const int entry : order) {
        bytes.insert(bytes.end(), 40, static_cast<std::uint8_t>(entry));
    }
    const auto signal = test::UndoHighPass(RenderHifiSound(bytes, kHifiModelPace));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto middle = static_cast<std::size_t>((40 * i + 20) * 125 * 0.0441);
        EXPECT_NEAR(signal[middle], Sum(kHifiTable[static_cast<std::size_t>(order[i])]) / 3, 2e-4)
            << "entry " << order[i];
    }
}

// The quality of both paths on the example sound and a spoken fixture, in the
// band the input holds (support/snr.hpp says how it is measured).
Bytes ReadSound(const std::filesystem::path& path) {
    return test::ReadBytes(path);
}

struct Figures {
    test::Snr hifi;
    test::Snr nearest;
    test::Snr fourBit;
};

Figures Measure(const Bytes& samples) {
    Figures figures;
    const Bytes hifi = Converted(samples, false);
    figures.hifi = test::InBandSnr(samples, kHifiModelPace.SampleMicros,
                                   RenderHifiSound(hifi, kHifiModelPace));

    // Each sample's nearest level alone, as the search would pick without the
    // model of what lies between the player's writes.
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    Bytes nearest;
    for (const std::uint8_t s : samples) {
        nearest.push_back(NearestHifiIndex(static_cast<double>(s - *low) / (*high - *low)));
    }
    figures.nearest = test::InBandSnr(samples, kHifiModelPace.SampleMicros,
                                      RenderHifiSound(nearest, kHifiModelPace));

    Bytes packed = samples;
    packed.resize(ConvertSound(packed));
    figures.fourBit = test::InBandSnr(samples, loader::kPlayerPace.ByteMicros() / 4.0,
                                      RenderSound(packed, loader::kPlayerPace));
    return figures;
}

void Report(const char* what, const Figures& f) {
    std::cout << what << ": hi-fi " << f.hifi.decibels << " dB (reference delayed "
              << f.hifi.delayMicros << " us); each sample's nearest level " << f.nearest.decibels
              << " dB; 4-bit " << f.fourBit.decibels << " dB\n";
}

TEST(HifiQuality, ExampleSound) {
    const std::filesystem::path example = CPCDIGI_EXAMPLE_RAW;
    if (!std::filesystem::exists(example)) {
        GTEST_SKIP() << example << " is not built (target example_sound)";
    }
    const auto figures = Measure(ReadSound(example));
    Report("example sound", figures);
    EXPECT_GE(figures.hifi.decibels, 25.0);
    EXPECT_GT(figures.hifi.decibels, figures.nearest.decibels);
    EXPECT_GT(figures.hifi.decibels, figures.fourBit.decibels);
}

TEST(HifiQuality, Speech) {
    const auto figures =
        Measure(ReadSound(std::filesystem::path(CPCDIGI_FIXTURES) / "speech" / "testing.raw"));
    Report("speech", figures);
    EXPECT_GE(figures.hifi.decibels, 25.0);
    EXPECT_GT(figures.hifi.decibels, figures.nearest.decibels);
    EXPECT_GT(figures.hifi.decibels, figures.fourBit.decibels);
}

}  // namespace
}  // namespace cpcdigi::audio
