// The hi-fi player, as HifiPlayerImage() gives it, run on a Z80 with the CPC's
// timing, PPI and PSG.

#include "loader/hifi_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "audio/hifi.hpp"
#include "loader/cpc_z80.hpp"

namespace cpcdigi::loader {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Cpc;
using test::Playback;
using test::PsgWrite;

// Every byte value once, in an order where neighbours differ, then swings
// between the ends and a slow ramp.
Bytes FixtureSound() {
    Bytes sound;
    for (int i = 0; i < 256; ++i) {
        sound.push_back(static_cast<std::uint8_t>(i * 167 + 41));
    }
    for (int i = 0; i < 64; ++i) {
        sound.push_back(i % 2 == 0 ? 0 : 255);
    }
    for (int i = 0; i < 256; i += 3) {
        sound.push_back(static_cast<std::uint8_t>(i));
    }
    return sound;
}

// A table whose three columns differ everywhere, so that a volume read from
// the wrong table, or for the wrong byte, shows.
audio::HifiTable FixtureTable() {
    audio::HifiTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(i / 16),
                    static_cast<std::uint8_t>((i * 7 + 3) % 16)};
    }
    return table;
}

// The mixer set once, then registers 8, 9 and 10 for every byte: the volumes
// of channels A, B and C of its table entry.
std::vector<PsgWrite> ExpectedWrites(const Bytes& sound,
                                     const audio::HifiTable& table = FixtureTable()) {
    std::vector<PsgWrite> writes = {{7, 0x3F}};
    for (const std::uint8_t byte : sound) {
        writes.push_back({8, table[byte].a});
        writes.push_back({9, table[byte].b});
        writes.push_back({10, table[byte].c});
    }
    return writes;
}

class HifiPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::size_t i = 0; i < cpc.memory.size(); ++i) {
            cpc.memory[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
        }
        const Bytes image = HifiPlayerImage(FixtureTable());
        ASSERT_EQ(image.size(), 0x400u);
        std::copy(image.begin(), image.end(), cpc.memory.begin() + kHifiPlayerAddress);
    }

    Playback Play(const Bytes& sound, std::uint16_t address = kHifiSoundAddress) {
        std::copy(sound.begin(), sound.end(), cpc.memory.begin() + address);
        return test::Call(cpc, kHifiPlayerAddress, address,
                          static_cast<std::uint16_t>(sound.size()));
    }

    Cpc cpc;
};

TEST_F(HifiPlayer, PlaysEveryByteThroughRegisters8To10) {
    const Bytes sound = FixtureSound();
    const auto playback = Play(sound);
    // Anything else the routine did (another port or register, a port read, a
    // write with interrupts on, memory written outside the stack) is a fault.
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites, ExpectedWrites(sound));
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.after, playback.before);  // IX, IY, the alternate registers
}

TEST_F(HifiPlayer, PlaysAt8000SamplesASecond) {
    // 125 us a sample, 8,000 samples a second; within a sample, channel A,
    // then B 28 us later, then C 28 us after that.
    const Bytes sound = FixtureSound();
    const auto playback = Play(sound);
    ASSERT_EQ(playback.psgWrites.size(), 1 + 3 * sound.size());
    for (const int reg : {8, 9, 10}) {
        EXPECT_EQ(test::WriteIntervals(playback, reg),
                  std::vector<std::uint64_t>(sound.size() - 1, 125))
            << "register " << reg;
    }
    for (std::size_t i = 1; i < playback.psgWrites.size(); i += 3) {
        EXPECT_EQ(playback.psgWriteMicros[i + 1] - playback.psgWriteMicros[i], 28u);
        EXPECT_EQ(playback.psgWriteMicros[i + 2] - playback.psgWriteMicros[i + 1], 28u);
    }
    EXPECT_EQ(kHifiPlayerSampleMicros, 125u);
    EXPECT_EQ(kHifiPlayerRate, 8000u);
    // The preview renders the hi-fi kind at the pace measured here.
    EXPECT_EQ(kHifiPlayerPace.SampleMicros, 125u);
    EXPECT_EQ(kHifiPlayerPace.WriteSpacingMicros, 28u);
}

TEST_F(HifiPlayer, CountOfOnePlaysOneSample) {
    const auto playback = Play({0xC3});
    EXPECT_TRUE(playback.returned);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites, ExpectedWrites({0xC3}));
}

TEST_F(HifiPlayer, PlaysTheLongestSoundUpToHimem) {
    Bytes sound(kHifiMaxSoundLength);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    const auto playback = Play(sound);
    EXPECT_TRUE(playback.returned);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites, ExpectedWrites(sound));
    // Its last byte is HIMEM's, &A67B; the player's file ends where it starts.
    EXPECT_EQ(kHifiSoundAddress + sound.size() - 1, 0xA67Bu);
    EXPECT_EQ(kHifiPlayerAddress + kHifiPlayerImageSize, kHifiSoundAddress);
}

TEST_F(HifiPlayer, CountOfZeroReturnsAtOnce) {
    // Before DI, so with nothing written, pushed or turned off.
    const auto playback = Play({});
    EXPECT_TRUE(playback.returned);
    EXPECT_TRUE(playback.interruptsOnAtReturn);
    EXPECT_EQ(playback.faults, std::vector<std::string>{});
    EXPECT_EQ(playback.psgWrites, std::vector<PsgWrite>{});
    EXPECT_EQ(playback.after, playback.before);
    EXPECT_LT(playback.micros, kHifiPlayerSampleMicros);
}

TEST(HifiPlayerImage, HoldsTheRoutineThenZerosThenTheTablesWhichReadBack) {
    for (const audio::HifiStereo stereo : {audio::HifiStereo::kCentred, audio::HifiStereo::kMono}) {
        const audio::HifiTable& table = audio::HifiTableFor(stereo);
        const Bytes image = HifiPlayerImage(table);
        ASSERT_EQ(image.size(), 0x400u);
        EXPECT_TRUE(
            std::equal(kHifiPlayerRoutine.begin(), kHifiPlayerRoutine.end(), image.begin()));
        EXPECT_TRUE(std::all_of(image.begin() + kHifiPlayerSize, image.begin() + 0x100,
                                [](std::uint8_t b) { return b == 0; }));
        // Entry 0 silence on all three pages (&4000, &4100, &4200), entry 255 all at 15.
        for (const std::size_t page : {0x100u, 0x200u, 0x300u}) {
            EXPECT_EQ(image[page], 0) << page;
            EXPECT_EQ(image[page + 0xFF], 15) << page;
        }
        EXPECT_EQ(HifiTableInImage(image, kHifiPlayerAddress, kHifiVolumesPage), table);
    }
    // A file cut short, or one with a volume that is none, holds no table.
    Bytes image = HifiPlayerImage(FixtureTable());
    EXPECT_EQ(HifiTableInImage(Bytes(image.begin(), image.end() - 1), kHifiPlayerAddress,
                               kHifiVolumesPage),
              std::nullopt);
    image[0x200 + 77] = 16;
    EXPECT_EQ(HifiTableInImage(image, kHifiPlayerAddress, kHifiVolumesPage), std::nullopt);
}

}  // namespace
}  // namespace cpcdigi::loader
