#include "audio/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "audio/wav.hpp"
#include "loader/player_routine.hpp"
#include "support/hex_dump.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::audio {
namespace {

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

TEST(RenderSound, NibbleEdgesFallOnTheirExactSampleWithoutDrift) {
    // 0xF0: level 15 for 252 us, then silence for 253 us, every byte. The
    // rendering jumps by most of full scale at each edge and barely moves
    // between edges.
    const std::size_t bytes = 10002;
    const auto samples = RenderSound(std::vector<std::uint8_t>(bytes, 0xF0), loader::kPlayerPace);
    std::vector<std::size_t> edges;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        if (std::abs(samples[k] - samples[k - 1]) > 16000) {
            edges.push_back(k);
        }
    }
    // Edge at T us: the first sample k with k / 44,100 s >= T.
    std::vector<std::size_t> expected;
    for (std::uint64_t b = 0; b < bytes; ++b) {
        for (const std::uint64_t t : {505 * b + 252, 505 * (b + 1)}) {
            const std::uint64_t k = (t * 44100 + 999999) / 1000000;
            if (k < samples.size()) {
                expected.push_back(k);
            }
        }
    }
    EXPECT_EQ(edges, expected);
    ASSERT_GE(edges.size(), 4u);
    EXPECT_EQ(edges[0], 12u);  // 252 us = 11.11 samples
    EXPECT_EQ(edges[1], 23u);  // 505 us = 22.27
    EXPECT_EQ(edges[2], 34u);
    EXPECT_EQ(edges[3], 45u);
    // Byte 10,000 starts at exactly 5.05 s, sample 222,705, a rising edge.
    EXPECT_GT(samples[222705] - samples[222704], 16000);
    EXPECT_LT(std::abs(samples[222704] - samples[222703]), 200);
}

TEST(RenderSound, LevelsInPlayingOrderOnTheAyCurve) {
    // Every level, in an order where no neighbour is a neighbouring level.
    std::vector<std::uint8_t> packed;
    std::vector<int> levels;
    for (int i = 0; i < 64; ++i) {
        levels.push_back((i * 7 + 3) % 16);
    }
    for (std::size_t i = 0; i < levels.size(); i += 2) {
        packed.push_back(static_cast<std::uint8_t>(levels[i] << 4 | levels[i + 1]));
    }
    const auto samples = RenderSound(packed, loader::kPlayerPace);
    EXPECT_EQ(test::RecoverLevels(samples, levels.size()), levels);

    // The amplitude of each level: 3 dB a step below full scale.
    const auto signal = test::UndoHighPass(samples);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double middle = 505.0 * static_cast<double>(i / 2) + (i % 2 == 0 ? 126.0 : 378.5);
        const auto k = static_cast<std::size_t>(middle * 0.0441);
        EXPECT_NEAR(signal[k], test::ExpectedAmplitude(levels[i]), 1e-3) << "nibble " << i;
    }
    EXPECT_DOUBLE_EQ(LevelAmplitude(0), 0.0);
    EXPECT_DOUBLE_EQ(LevelAmplitude(15), 1.0);
    EXPECT_NEAR(LevelAmplitude(13), 0.5012, 1e-4);  // -6 dB
}

TEST(RenderSound, HasNoDcOffset) {
    // Levels 15 and 14 only: before the high-pass the mean is 0.85 of full scale.
    const auto samples = RenderSound(std::vector<std::uint8_t>(2000, 0xFE), loader::kPlayerPace);
    const std::vector<std::int16_t> lateHalf(samples.begin() + samples.size() / 2, samples.end());
    const double mean = std::accumulate(lateHalf.begin(), lateHalf.end(), 0.0) /
                        static_cast<double>(lateHalf.size());
    EXPECT_LT(std::abs(mean), 33.0);  // 0.1% of full scale
    EXPECT_GT(samples[0], 27000);     // the sound's start is still heard
}

}  // namespace
}  // namespace cpcdigi::audio
