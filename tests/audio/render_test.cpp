#include "audio/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <numeric>
#include <vector>

#include "audio/wav.hpp"
#include "loader/player_routine.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/snr.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::audio {
namespace {

inline constexpr double kFourBitBandHertz = 2000.0;  // the player's 4 kHz of levels hold this

using test::SameBytes;

TEST(MakeWavFile, HeaderWorkedOutByHand) {
    const std::vector<std::int16_t> samples = {1, -2, 0x1234};
    // clang-format off
    const std::vector<std::uint8_t> expected = {
        'R', 'I', 'F', 'F', 42, 0, 0, 0,        // 36 + 6 data bytes
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,                            // format chunk size
        1, 0, 1, 0,                             // PCM, mono
        0x44, 0xAC, 0, 0,                       // 44,100 Hz
        0x88, 0x58, 0x01, 0,                    // 88,200 bytes a second
        2, 0, 16, 0,                            // 2 bytes a frame, 16 bits
        'd', 'a', 't', 'a', 6, 0, 0, 0,
        0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12,
    };
    // clang-format on
    EXPECT_TRUE(SameBytes(expected, wav::MakeWavFile(samples, 44100)));
}

TEST(RenderSound, LastsPackedBytesTimes505MicrosecondsAt44100Hz) {
    // {packed bytes, samples}: 1 byte lasts 22.27 samples, so 23 samples
    // start within it; 6,000 and 10,000 bytes end exactly on a sample time.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 0}, {1, 23}, {2, 45}, {6000, 133623}, {10000, 222705}, {26213, 583777},
    };
    for (const auto& [packed, samples] : cases) {
        EXPECT_EQ(RenderedSampleCount(packed, loader::kPlayerPace), samples) << packed;
        EXPECT_LT(std::abs(static_cast<double>(samples) - packed * 505e-6 * 44100.0), 1.0);
        EXPECT_EQ(RenderSound(std::vector<std::uint8_t>(packed, 0x88), loader::kPlayerPace).size(),
                  samples);
    }
}

// The share of rendered sample k, [k, k + 1) / 44,100 s, that falls within
// the high nibbles of a sound of `bytes` bytes, each held from 505b us to
// 505b + 252 us, worked out in units of 1/44,100 us.
double HighShare(std::uint64_t k, std::uint64_t bytes) {
    const std::uint64_t start = k * 1'000'000;
    const std::uint64_t end = start + 1'000'000;
    std::uint64_t inside = 0;
    for (std::uint64_t b = start / (505 * 44100); b <= end / (505 * 44100) && b < bytes; ++b) {
        const std::uint64_t from = std::max(start, 505 * 44100 * b);
        const std::uint64_t to = std::min(end, (505 * b + 252) * 44100);
        inside += to > from ? to - from : 0;
    }
    return static_cast<double>(inside) / 1e6;
}

TEST(RenderSound, EachSampleIsTheMeanOverItsIntervalWithoutDrift) {
    // 0xF0: level 15 (full scale) for 252 us, then silence for 253 us, every
    // byte, the last level held past the end. Before the high-pass, each
    // sample is the share of its 1/44,100 s in a high nibble.
    const std::size_t bytes = 10002;
    const auto samples = RenderSound(std::vector<std::uint8_t>(bytes, 0xF0), loader::kPlayerPace);
    const auto signal = test::UndoHighPass(samples);
    ASSERT_EQ(signal.size(), 222750u);
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t k = 0; k < signal.size(); ++k) {
        const double error = std::abs(signal[k] - HighShare(k, bytes));
        if (error > worst) {
            worst = error;
            worstAt = k;
        }
    }
    EXPECT_LT(worst, 1e-4) << "at sample " << worstAt;
    // Worked by hand: the first edge, at 252 us, is 11.113 samples in, so
    // sample 11 is 0.113 high; 505 us is 22.27 samples, so sample 22 is 0.27
    // low then 0.73 high. Byte 10,000 starts at exactly 5.05 s, sample 222,705.
    EXPECT_NEAR(signal[10], 1.0, 1e-4);
    EXPECT_NEAR(signal[11], 0.1132, 1e-4);
    EXPECT_NEAR(signal[12], 0.0, 1e-4);
    EXPECT_NEAR(signal[22], 0.7295, 1e-4);
    EXPECT_NEAR(signal[222704], 0.0, 1e-4);
    EXPECT_NEAR(signal[222705], 1.0, 1e-4);
}

TEST(RenderSound, EveryVolumeHasTheChipsMeasuredLevel) {
    // Each volume held for 40 bytes (20 ms), in an order where no neighbour is
    // a neighbouring volume; in the middle of each run, the signal before the
    // high-pass is that volume's measured level. An even 3 dB a step is off
    // by 0.002 (volume 1) to 0.1 (volume 14).
    std::vector<int> order;
    for (int i = 0; i < 16; ++i) {
        order.push_back((i * 7 + 3) % 16);
    }
    std::vector<std::uint8_t> packed;
    for (const int level : order) {
        packed.insert(packed.end(), 40, static_cast<std::uint8_t>(level << 4 | level));
    }
    const auto signal = test::UndoHighPass(RenderSound(packed, loader::kPlayerPace));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto middle = static_cast<std::size_t>((40 * i + 20) * 505 * 0.0441);
        EXPECT_NEAR(signal[middle], test::kMeasuredAyLevels[static_cast<std::size_t>(order[i])],
                    1e-4)
            << "volume " << order[i];
    }
}

TEST(RenderSound, LevelsInPlayingOrder) {
    // Every level, in an order where no neighbour is a neighbouring level.
    std::vector<std::uint8_t> packed;
    std::vector<int> levels;
    for (int i = 0; i < 64; ++i) {
        levels.push_back((i * 7 + 3) % 16);
    }
    for (std::size_t i = 0; i < levels.size(); i += 2) {
        packed.push_back(static_cast<std::uint8_t>(levels[i] << 4 | levels[i + 1]));
    }
    EXPECT_EQ(test::RecoverLevels(RenderSound(packed, loader::kPlayerPace), levels.size()), levels);
}

// The chip's output for `packed`: each nibble's measured level held for its
// 252 or 253 us.
std::vector<test::Hold> ChipHolds(const std::vector<std::uint8_t>& packed) {
    std::vector<test::Hold> holds;
    const std::vector<int> levels = test::PackedLevels(packed);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        holds.push_back({test::ExpectedAmplitude(levels[i]), i % 2 == 0 ? 252u : 253u});
    }
    return holds;
}

TEST(RenderSound, MatchesTheChipsOutputBelow2kHz) {
    // The speech fixture, and a sweep from 50 Hz to 2 kHz, converted as the
    // tool converts them, rendered, and compared with the chip's exact output
    // (support/snr.hpp) in the band the 4-bit player holds.
    std::vector<std::uint8_t> sweep(16000);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double phase = 2.0 * std::numbers::pi * (50.0 * t + (1950.0 / 4.0) * t * t);
        sweep[i] = static_cast<std::uint8_t>(std::lround(127.5 + 120.0 * std::sin(phase)));
    }
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> sounds = {
        {"speech",
         test::ReadBytes(std::filesystem::path(CPCDIGI_FIXTURES) / "speech" / "testing.raw")},
        {"sweep", sweep},
    };
    for (const auto& [name, sound] : sounds) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> packed = sound;
        packed.resize(ConvertSound(packed));
        const test::Snr snr = test::ChipSnr(
            ChipHolds(packed), RenderSound(packed, loader::kPlayerPace), kFourBitBandHertz);
        std::printf(
            "%s: the rendering is %.1f dB from the chip's output below 2 kHz "
            "(reference delayed %d us)\n",
            name, snr.decibels, snr.delayMicros);
        EXPECT_GE(snr.decibels, 45.0);
    }
}

TEST(RenderSound, HasNoDcOffset) {
    // Levels 15 and 14 only: before the high-pass the mean is 0.9 of full scale.
    const auto samples = RenderSound(std::vector<std::uint8_t>(2000, 0xFE), loader::kPlayerPace);
    const std::vector<std::int16_t> lateHalf(samples.begin() + samples.size() / 2, samples.end());
    const double mean = std::accumulate(lateHalf.begin(), lateHalf.end(), 0.0) /
                        static_cast<double>(lateHalf.size());
    EXPECT_LT(std::abs(mean), 33.0);  // 0.1% of full scale
    EXPECT_GT(samples[0], 27000);     // the sound's start is still heard
}

}  // namespace
}  // namespace cpcdigi::audio
