// How near the hi-fi players come to the sounds they play, under each of the
// two measured AY level tables: each input converted once for each table of
// triples (centred, mono), played by both players on the Z80 with the CPC's
// timing, the PSG writes rendered at their exact microseconds, and measured
// in the band below 4 kHz against the input (support/snr.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/cpc_z80.hpp"
#include "loader/hifi_player.hpp"
#include "loader/long_hifi_player.hpp"
#include "support/run_tool.hpp"
#include "support/snr.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::loader {
namespace {

using Bytes = std::vector<std::uint8_t>;

// MAME's measured levels written out again, beside ayumi's (wav_levels.hpp).
constexpr std::array<double, 16> kMameLevels = {
    0.0,    0.0136, 0.0176, 0.0230, 0.0314, 0.0436, 0.0585, 0.0951,
    0.1174, 0.1923, 0.2663, 0.3536, 0.4725, 0.5986, 0.7924, 1.0,
};

const std::array<double, 16>& LevelsOf(audio::AyTable table) {
    return table == audio::AyTable::kMame ? kMameLevels : test::kMeasuredAyLevels;
}

enum class Player { kHifi, kLongHifi };

// The writes of registers 8 to 10 a player made, with their times.
struct Played {
    std::vector<test::PsgWrite> writes;
    std::vector<std::uint64_t> micros;
};

Played Play(Player player, const Bytes& sound, const audio::HifiTable& table) {
    test::Cpc cpc;
    test::Playback playback;
    if (player == Player::kHifi) {
        const Bytes image = HifiPlayerImage(table);
        std::copy(image.begin(), image.end(), cpc.memory.begin() + kHifiPlayerAddress);
        std::copy(sound.begin(), sound.end(), cpc.memory.begin() + kHifiSoundAddress);
        playback = test::Call(cpc, kHifiPlayerAddress, kHifiSoundAddress,
                              static_cast<std::uint16_t>(sound.size()));
    } else {
        const Bytes image = LongHifiPlayerImage(table);
        std::copy(image.begin(), image.end(), cpc.memory.begin() + kLongHifiPlayerAddress);
        // From the start of bank 4, as mode 1 lays out every sound.
        for (std::size_t i = 0; i < sound.size(); ++i) {
            test::Bank(cpc, static_cast<int>(4 + i / kBankSize))[i % kBankSize] = sound[i];
        }
        cpc.writable = {{kLongHifiStackAddress, static_cast<std::uint16_t>(kLongHifiStackTop - 1)},
                        {kLongHifiDisplacementAddress, kLongHifiDisplacementAddress},
                        {kLongHifiSavedStackAddress,
                         static_cast<std::uint16_t>(kLongHifiSavedStackAddress + 1)}};
        const LongHifiCall call = LongHifiCallFor(0, sound.size());
        const std::array<std::uint16_t, 4> parameters = {call.StartBlocks, call.StartRest,
                                                         call.Blocks, call.Rest};
        playback = test::Call(cpc, kLongHifiPlayerAddress, parameters);
    }
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites.size(), 1 + 3 * sound.size());
    Played played;
    for (std::size_t i = 0; i < playback.psgWrites.size(); ++i) {
        if (playback.psgWrites[i].reg >= 8 && playback.psgWrites[i].reg <= 10) {
            played.writes.push_back(playback.psgWrites[i]);
            played.micros.push_back(playback.psgWriteMicros[i]);
        }
    }
    return played;
}

// The writes as the chip plays them at `levels`: from the first write, for
// `count` samples of 125 us, each 44.1 kHz sample the mean of the sum of the
// three channels over its 1/44,100 s, through the output's 20 Hz coupling.
std::vector<std::int16_t> RenderWrites(const Played& played, std::size_t count,
                                       const std::array<double, 16>& levels) {
    const double start = static_cast<double>(played.micros.front());
    const double end = start + 125.0 * static_cast<double>(count);
    const double step = 1e6 / 44100.0;
    const auto samples = static_cast<std::size_t>(std::ceil((end - start) / step));
    std::array<double, 3> channel{};  // silence before
    std::size_t next = 0;
    const double rc = 1.0 / (2.0 * std::numbers::pi * 20.0);
    const double pole = rc / (rc + 1.0 / 44100.0);
    double previous = 0.0;
    double output = 0.0;
    std::vector<std::int16_t> rendered;
    for (std::size_t k = 0; k < samples; ++k) {
        const double from = start + step * static_cast<double>(k);
        const double to = std::min(from + step, end);
        double area = 0.0;
        double at = from;
        const auto level = [&] {
            return (levels[channel[0]] + levels[channel[1]] + levels[channel[2]]) / 3.0;
        };
        while (next < played.writes.size() && static_cast<double>(played.micros[next]) < to) {
            const double when = std::max(at, static_cast<double>(played.micros[next]));
            area += level() * (when - at);
            at = when;
            channel[static_cast<std::size_t>(played.writes[next].reg - 8)] =
                played.writes[next].value;
            ++next;
        }
        area += level() * (to - at);
        const double input = area / step;
        output = pole * (output + input - previous);
        previous = input;
        rendered.push_back(
            static_cast<std::int16_t>(std::lround(std::clamp(output, -1.0, 1.0) * 32767.0)));
    }
    return rendered;
}

struct Input {
    std::string name;
    std::filesystem::path path;
    // The least in-band SNR under each table, centred and mono.
    double centred;
    double mono;
};

// The inputs: the spoken sentence, and the example sound when it is built.
std::vector<Input> Inputs() {
    std::vector<Input> inputs = {
        {"speech", std::filesystem::path(CPCDIGI_FIXTURES) / "speech" / "testing.raw", 27.0, 27.0},
    };
    const std::filesystem::path example = CPCDIGI_EXAMPLE_RAW;
    if (std::filesystem::exists(example)) {
        inputs.push_back({"example", example, 35.0, 35.0});
    }
    return inputs;
}

// Each input converted once for each table of triples, played by each player
// once, whichever level table the measures then take.
struct Conversions {
    std::map<std::tuple<std::string, audio::HifiStereo>, Bytes> stored;
    std::map<std::tuple<std::string, audio::HifiStereo, Player>, Played> played;
};

Conversions& Cache() {
    static Conversions cache;
    return cache;
}

const Bytes& Stored(const Input& input, const Bytes& samples, audio::HifiStereo stereo) {
    auto& stored = Cache().stored[{input.name, stereo}];
    if (stored.empty()) {
        audio::ConvertHifiSound(samples, stored, false, audio::HifiTableFor(stereo),
                                kHifiPlayerPace);
    }
    return stored;
}

const Played& PlayedOnce(const Input& input, const Bytes& stored, audio::HifiStereo stereo,
                         Player player) {
    const auto key = std::make_tuple(input.name, stereo, player);
    auto found = Cache().played.find(key);
    if (found == Cache().played.end()) {
        found =
            Cache().played.emplace(key, Play(player, stored, audio::HifiTableFor(stereo))).first;
    }
    return found->second;
}

class HifiQuality : public ::testing::TestWithParam<audio::AyTable> {};

TEST_P(HifiQuality, BothPlayersComeNearTheInputs) {
    const audio::AyTable levels = GetParam();
    for (const Input& input : Inputs()) {
        const Bytes samples = test::ReadBytes(input.path);
        for (const audio::HifiStereo stereo :
             {audio::HifiStereo::kCentred, audio::HifiStereo::kMono}) {
            const Bytes& stored = Stored(input, samples, stereo);
            ASSERT_EQ(stored.size(), samples.size());
            const double least = stereo == audio::HifiStereo::kMono ? input.mono : input.centred;
            const char* const tableName = stereo == audio::HifiStereo::kMono ? "mono" : "centred";
            for (const Player player : {Player::kHifi, Player::kLongHifi}) {
                SCOPED_TRACE(input.name + " " + tableName +
                             (player == Player::kHifi ? " hi-fi" : " long hi-fi"));
                const Played& played = PlayedOnce(input, stored, stereo, player);
                const test::Snr snr = test::InBandSnr(
                    samples, 125.0, RenderWrites(played, samples.size(), LevelsOf(levels)));
                std::cout << input.name << ", " << tableName << ", "
                          << (player == Player::kHifi ? "hi-fi" : "long hi-fi") << ", "
                          << audio::AyTableName(levels) << " levels: " << snr.decibels
                          << " dB (input delayed " << snr.delayMicros << " us)\n";
                EXPECT_GE(snr.decibels, least);
            }
            // The planning is worth it: against each sample at the entry
            // nearest it under ayumi's levels alone, by 3 dB at least.
            const audio::HifiTable& table = audio::HifiTableFor(stereo);
            const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
            Bytes nearest;
            for (const std::uint8_t s : samples) {
                const double target = static_cast<double>(s - *low) / (*high - *low);
                int best = 0;
                for (int e = 1; e < 256; ++e) {
                    const auto distance = [&](int entry) {
                        const auto& t = table[static_cast<std::size_t>(entry)];
                        return std::abs((test::kMeasuredAyLevels[t.a] +
                                         test::kMeasuredAyLevels[t.b] +
                                         test::kMeasuredAyLevels[t.c]) /
                                            3 -
                                        target);
                    };
                    best = distance(e) < distance(best) ? e : best;
                }
                nearest.push_back(static_cast<std::uint8_t>(best));
            }
            const test::Snr planned = test::InBandSnr(
                samples, 125.0, audio::RenderHifiSound(stored, table, kHifiPlayerPace, levels));
            const test::Snr plain = test::InBandSnr(
                samples, 125.0, audio::RenderHifiSound(nearest, table, kHifiPlayerPace, levels));
            EXPECT_GE(planned.decibels, plain.decibels + 3.0) << input.name << " " << tableName;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, HifiQuality, ::testing::ValuesIn(audio::kAyTables),
                         [](const auto& info) { return std::string(AyTableName(info.param)); });

}  // namespace
}  // namespace cpcdigi::loader
