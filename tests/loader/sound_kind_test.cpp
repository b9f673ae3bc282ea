// The sound kinds' records: what the CPC's memory allows each, their names on
// the disk, and how a run's sounds are laid out in their memory.

#include "loader/sound_kind.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "loader/sound_layout.hpp"

namespace cpcdigi::loader {
namespace {

constexpr std::uint32_t kHimem = 0xA67B;  // HIMEM after boot

// No kind's sounds may pass HIMEM in the normal map (above it lie AMSDOS and
// the user-defined characters), nor overlap the kind's player, and the limit
// in samples is what its memory holds.
TEST(SoundKind, EverySoundFitsBelowHimemAndBesideItsPlayer) {
    for (const SoundKind* kind : SoundKinds()) {
        SCOPED_TRACE(kind->Name);
        std::uint64_t bytes = 0;
        for (const MemoryRegion& region : kind->Memory) {
            const std::uint32_t end = region.Start + region.Length - 1;
            EXPECT_GE(region.Start, 0x4000u);
            if (region.RamConfig == kRamNormal) {
                EXPECT_LE(end, kHimem);
            } else {
                EXPECT_LE(end, 0x7FFFu);  // a bank is seen at &4000-&7FFF
            }
            if (kind->Player != nullptr && region.RamConfig == kRamNormal) {
                const std::uint32_t playerEnd = kind->Player->LoadAddress + kind->Player->Size;
                EXPECT_TRUE(end < kind->Player->LoadAddress || region.Start >= playerEnd);
            }
            bytes += region.Length;
        }
        EXPECT_EQ(kind->MaxSamples,
                  bytes * kind->SamplesPerByte.Samples / kind->SamplesPerByte.Bytes);
        EXPECT_EQ(&KindNamed(kind->Name), kind);
        EXPECT_EQ(&KindOfExtension(kind->Extension), kind);
    }
    // The 4-bit routine's sounds: &4066 to HIMEM, four samples a byte.
    EXPECT_EQ(kFourBitKind.MaxSamples, (kHimem - 0x4066 + 1) * 4u);
    EXPECT_EQ(kHifiKind.MaxSamples, kHimem - 0x4300 + 1u);
    // A file no kind claims is taken as 4-bit, as any unknown name.
    EXPECT_EQ(&KindOfExtension("BIN"), &kFourBitKind);
    EXPECT_EQ(&KindNamed("no such kind"), &kFourBitKind);
}

// A kind stores its samples in a ratio, so that a kind of fewer samples a
// second than bytes can be expressed: 6 kHz, a byte a sample, is 4 in 3.
TEST(SoundKind, StoredLengthFollowsTheKindsRatio) {
    SoundKind sixKilohertz;
    sixKilohertz.SamplesPerByte = {.Samples = 4, .Bytes = 3};
    EXPECT_EQ(StoredLength(sixKilohertz, 8000), 6000u);
    EXPECT_EQ(StoredLength(sixKilohertz, 5), 3u);  // 3.75 bytes: the part is dropped
    EXPECT_EQ(StoredLength(kFourBitKind, 7), 1u);
    EXPECT_EQ(StoredLength(kHifiKind, 7), 7u);
}

TEST(SoundKind, SecondsAreRoundedHalfUp) {
    EXPECT_EQ(Seconds(25468, 2), "3.18 s");   // 3.1835
    EXPECT_EQ(Seconds(104536, 1), "13.1 s");  // 13.067
    EXPECT_EQ(Seconds(4, 2), "0.00 s");
    EXPECT_EQ(Seconds(40, 2), "0.01 s");  // 0.005
    EXPECT_EQ(Seconds(8000, 1), "1.0 s");
    EXPECT_EQ(SecondsAndSamples(25468, 2), "3.18 s (25468 samples at 8 kHz)");
}

// A kind of three regions, to show how a sound is split across them: its
// parts are named with their regions' extensions and load at their places.
constexpr std::array<MemoryRegion, 3> kThreeRegions = {
    MemoryRegion{0xC4, 0x4000, 100, "PA"},
    MemoryRegion{0xC5, 0x4000, 100, "PB"},
    MemoryRegion{kRamNormal, 0x5000, 50, "PM"},
};

SoundKind ThreeRegionKind() {
    SoundKind kind = kHifiKind;
    kind.Memory = kThreeRegions;
    return kind;
}

TEST(LayOutSounds, Mode1StartsEverySoundAtTheMemorysStart) {
    const std::vector<std::int32_t> lengths = {1000, 2000};
    const auto layouts = LayOutSounds(kFourBitKind, Mode::kOneAtATime, lengths);
    ASSERT_EQ(layouts.size(), 2u);
    for (const SoundLayout& sound : layouts) {
        EXPECT_EQ(sound.MemoryOffset, 0u);
        ASSERT_EQ(sound.Parts.size(), 1u);
        EXPECT_EQ(sound.Parts[0].LoadAddress, 0x4066);
        EXPECT_EQ(sound.Parts[0].RamConfig, kRamNormal);
    }
    EXPECT_EQ(layouts[1].Parts[0].Name11, "SOUND-02SND");
    EXPECT_EQ(layouts[1].Parts[0].Length, 2000u);
}

TEST(LayOutSounds, Mode2SoundsFollowOneAnotherAcrossRegions) {
    const SoundKind kind = ThreeRegionKind();
    // 150 bytes fill the first region and half the second; the next 100 bytes
    // take the rest of the second and 50 of main memory.
    const std::vector<std::int32_t> lengths = {150, 100};
    const auto layouts = LayOutSounds(kind, Mode::kAllAtOnce, lengths);
    ASSERT_EQ(layouts.size(), 2u);
    struct Part {
        std::string name;
        std::uint8_t ram;
        std::uint16_t address;
        std::size_t offset, length;
    };
    const std::vector<std::vector<Part>> expected = {
        {{"SOUND-01PA ", 0xC4, 0x4000, 0, 100}, {"SOUND-01PB ", 0xC5, 0x4000, 100, 50}},
        {{"SOUND-02PB ", 0xC5, 0x4032, 0, 50}, {"SOUND-02PM ", kRamNormal, 0x5000, 50, 50}},
    };
    EXPECT_EQ(layouts[1].MemoryOffset, 150u);
    for (std::size_t s = 0; s < expected.size(); ++s) {
        ASSERT_EQ(layouts[s].Parts.size(), expected[s].size()) << s;
        for (std::size_t p = 0; p < expected[s].size(); ++p) {
            const SoundPart& part = layouts[s].Parts[p];
            EXPECT_EQ(part.Name11, expected[s][p].name);
            EXPECT_EQ(part.RamConfig, expected[s][p].ram);
            EXPECT_EQ(part.LoadAddress, expected[s][p].address);
            EXPECT_EQ(part.Offset, expected[s][p].offset);
            EXPECT_EQ(part.Length, expected[s][p].length);
        }
    }
}

}  // namespace
}  // namespace cpcdigi::loader
