// The long hi-fi kind's record: its memory (the four extra banks, then main
// memory up to the player), the files a sound is stored as in both modes, its
// names and texts, and its sound through the whole path, as good as the hi-fi
// kind's.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/disk_preview.hpp"
#include "core/make_image.hpp"
#include "disk/dsk_reader.hpp"
#include "loader/long_hifi_player.hpp"
#include "loader/sound_kind.hpp"
#include "loader/sound_layout.hpp"
#include "support/run_tool.hpp"
#include "support/snr.hpp"
#include "support/wav_levels.hpp"

namespace cpcdigi::loader {

// A part as the tests write it: {name, configuration, load address, offset, length}.
struct Part {
    std::string name11;
    int ram;
    int load;
    std::size_t offset;
    std::size_t length;
    bool operator==(const Part&) const = default;
};

void PrintTo(const Part& p, std::ostream* out) {
    *out << "{" << p.name11 << " &" << std::hex << p.ram << " &" << p.load << std::dec << " "
         << p.offset << " " << p.length << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LongHifiKind, TheFourBanksThenMainMemoryUpToThePlayer) {
    const SoundKind& kind = kLongHifiKind;
    struct Region {
        int ram;
        int start;
        std::uint32_t length;
        std::string extension;
        bool operator==(const Region&) const = default;
    };
    std::vector<Region> regions;
    for (const MemoryRegion& r : kind.Memory) {
        regions.push_back({r.RamConfig, r.Start, r.Length, std::string(r.PartExtension)});
    }
    // Main memory from &4000 to &A387, the byte before the player's stack: 25,480.
    EXPECT_EQ(regions, (std::vector<Region>{{0xC4, 0x4000, 16384, "HF4"},
                                            {0xC5, 0x4000, 16384, "HF5"},
                                            {0xC6, 0x4000, 16384, "HF6"},
                                            {0xC7, 0x4000, 16384, "HF7"},
                                            {0xC0, 0x4000, 25480, "HFM"}}));
    EXPECT_EQ(kind.MaxSamples, 91016u);
    EXPECT_EQ(kind.SamplesPerByte.Samples, 1u);
    EXPECT_EQ(kind.SamplesPerByte.Bytes, 1u);
    EXPECT_EQ(kind.ByteMicros, 125u);
    ASSERT_NE(kind.Player, nullptr);
    EXPECT_EQ(kind.Player->Name11, "HIFI128 BIN");
    EXPECT_EQ(kind.Player->LoadAddress, 0x3B00);
    EXPECT_EQ(kind.Player->Size, 1280u);
    EXPECT_EQ(kind.Player->Image(audio::HifiStereo::kCentred),
              LongHifiPlayerImage(audio::kHifiCentredTriples));
    EXPECT_EQ(kind.Player->Image(audio::HifiStereo::kMono),
              LongHifiPlayerImage(audio::kHifiMonoTriples));
    EXPECT_EQ(0x3B00 + kind.Player->Size, 0x4000u);  // up to the sound's window

    for (const std::string_view extension : {"HF4", "HF5", "HF6", "HF7", "HFM", "HFL"}) {
        EXPECT_EQ(&KindOfExtension(extension), &kLongHifiKind) << extension;
    }
    EXPECT_EQ(&KindOfExtension("HFI"), &kHifiKind);
    EXPECT_EQ(&KindNamed("long hi-fi"), &kLongHifiKind);
    EXPECT_EQ(SoundKinds().back(), &kLongHifiKind);
}

TEST(LongHifiKind, LimitsInSeconds) {
    EXPECT_EQ(kLongHifiKind.TooLongText("voice.wav", 91017, true),
              "Long hi-fi sounds cannot last longer than 11.38 s (91016 samples at 8 kHz). File "
              "voice.wav lasts longer.\n");
    EXPECT_EQ(kLongHifiKind.TooLongText("voice.raw", 91017, false),
              kLongHifiKind.TooLongText("voice.raw", 1, true));
    EXPECT_EQ(kLongHifiKind.MemoryTotalText(false),
              "In mode 2, long hi-fi sounds together cannot last longer than 11.38 s (91016 "
              "samples at 8 kHz) in order to fit in the Amstrad's memory.\n");
}

struct LayoutCase {
    const char* what;
    Mode mode;
    std::vector<std::int32_t> lengths;
    std::vector<std::vector<Part>> parts;  // each sound's
    std::vector<std::uint64_t> offsets;    // where each starts in the memory
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.what;
}

class LongHifiLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LongHifiLayouts, OneFileForEachRegionASoundSpans) {
    const auto& c = GetParam();
    const auto layouts = LayOutSounds(kLongHifiKind, c.mode, c.lengths);
    ASSERT_EQ(layouts.size(), c.parts.size());
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        std::vector<Part> parts;
        for (const SoundPart& p : layouts[i].Parts) {
            parts.push_back({p.Name11, p.RamConfig, p.LoadAddress, p.Offset, p.Length});
        }
        EXPECT_EQ(parts, c.parts[i]) << "sound " << i + 1;
        EXPECT_EQ(layouts[i].MemoryOffset, c.offsets[i]) << "sound " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LongHifiLayouts,
    ::testing::Values(
        LayoutCase{"Mode1TheLongestAndOneOfABank",
                   Mode::kOneAtATime,
                   {91016, 16384},
                   {{{"SOUND-01HF4", 0xC4, 0x4000, 0, 16384},
                     {"SOUND-01HF5", 0xC5, 0x4000, 16384, 16384},
                     {"SOUND-01HF6", 0xC6, 0x4000, 32768, 16384},
                     {"SOUND-01HF7", 0xC7, 0x4000, 49152, 16384},
                     {"SOUND-01HFM", 0xC0, 0x4000, 65536, 25480}},
                    {{"SOUND-02HF4", 0xC4, 0x4000, 0, 16384}}},
                   {0, 0}},
        LayoutCase{"Mode1OneSoundOfFourSamples",
                   Mode::kOneAtATime,
                   {4},
                   {{{"SOUND   HF4", 0xC4, 0x4000, 0, 4}}},
                   {0}},
        // 20,000 = 16,384 + 3,616: the second starts at &4000 + 3,616 = &4E20
        // of bank 5; after its 15,000, the third at 35,000 = 32,768 + 2,232,
        // &48B8 of bank 6.
        LayoutCase{
            "Mode2FromInsideBanks",
            Mode::kAllAtOnce,
            {20000, 15000, 1000},
            {{{"SOUND-01HF4", 0xC4, 0x4000, 0, 16384}, {"SOUND-01HF5", 0xC5, 0x4000, 16384, 3616}},
             {{"SOUND-02HF5", 0xC5, 0x4E20, 0, 12768}, {"SOUND-02HF6", 0xC6, 0x4000, 12768, 2232}},
             {{"SOUND-03HF6", 0xC6, 0x48B8, 0, 1000}}},
            {0, 20000, 35000}},
        // The second from a bank's start, the third from 65,000 in bank 7
        // (&7DE8) into main memory, up to its last byte.
        LayoutCase{
            "Mode2ToTheEndOfTheMemory",
            Mode::kAllAtOnce,
            {16384, 48616, 26016},
            {{{"SOUND-01HF4", 0xC4, 0x4000, 0, 16384}},
             {{"SOUND-02HF5", 0xC5, 0x4000, 0, 16384},
              {"SOUND-02HF6", 0xC6, 0x4000, 16384, 16384},
              {"SOUND-02HF7", 0xC7, 0x4000, 32768, 15848}},
             {{"SOUND-03HF7", 0xC7, 0x7DE8, 0, 536}, {"SOUND-03HFM", 0xC0, 0x4000, 536, 25480}}},
            {0, 16384, 65000}},
        // From main memory's start, and one in it from &4000 + 1,000.
        LayoutCase{"Mode2InMainMemory",
                   Mode::kAllAtOnce,
                   {65536, 1000, 2000},
                   {{{"SOUND-01HF4", 0xC4, 0x4000, 0, 16384},
                     {"SOUND-01HF5", 0xC5, 0x4000, 16384, 16384},
                     {"SOUND-01HF6", 0xC6, 0x4000, 32768, 16384},
                     {"SOUND-01HF7", 0xC7, 0x4000, 49152, 16384}},
                    {{"SOUND-02HFM", 0xC0, 0x4000, 0, 1000}},
                    {{"SOUND-03HFM", 0xC0, 0x43E8, 0, 2000}}},
                   {0, 65536, 66536}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LongHifiKind, PlayStatementsGiveStartAndLengthInBlocks) {
    EXPECT_EQ(kLongHifiKind.PlayStatement(0, 91016, AddressStyle::kHex), "call &3B00,0,0,5,9096");
    EXPECT_EQ(kLongHifiKind.PlayStatement(20000, 15000, AddressStyle::kDecimal),
              "call &3B00,1,3616,0,15000");
    EXPECT_EQ(kLongHifiKind.PlayStatement(90000, 1016, AddressStyle::kDecimal),
              "call &3B00,5,8080,0,1016");
}

// The quality of a long sound as the CPC plays it, through the whole path: a
// disk made in memory, read back, its parts joined by the preview and
// rendered; against the hi-fi kind's rendering of the same sound. Both
// sounds are longer than a bank, so they are stored in two parts.
double SnrThroughTheDisk(const Bytes& sound, const SoundKind& kind) {
    core::RunSettings settings;
    settings.Kind = &kind;
    const std::vector<core::SoundInput> inputs = {core::SoundInMemory("sound.raw", sound, false)};
    const auto made = core::MakeImage(settings, inputs);
    EXPECT_TRUE(made) << (made ? "" : made.Error().Reason);
    if (!made) {
        return 0.0;
    }
    const auto read = disk::ReadDiskImage(made->Image);
    EXPECT_TRUE(read);
    if (!read) {
        return 0.0;
    }
    const auto outputs = core::RenderSoundFiles(*read);
    EXPECT_EQ(outputs.size(), 1u);
    if (outputs.empty()) {
        return 0.0;
    }
    const auto rendered = test::WavSamples(outputs[0].Bytes);
    return test::InBandSnr(sound, static_cast<double>(kind.ByteMicros), rendered).decibels;
}

void ExpectAsGoodAsHifi(const char* what, const Bytes& sound) {
    ASSERT_GT(sound.size(), 16384u);
    const double hifi = SnrThroughTheDisk(sound, kHifiKind);
    const double longHifi = SnrThroughTheDisk(sound, kLongHifiKind);
    std::cout << what << ": long hi-fi " << longHifi << " dB, hi-fi " << hifi << " dB\n";
    EXPECT_NEAR(longHifi, hifi, 1.0);
    EXPECT_GE(longHifi, 25.0);
}

TEST(LongHifiQuality, Speech) {
    ExpectAsGoodAsHifi("speech", test::ReadBytes(std::filesystem::path(CPCDIGI_FIXTURES) /
                                                 "speech" / "testing.raw"));
}

TEST(LongHifiQuality, ExampleSound) {
    const std::filesystem::path example = CPCDIGI_EXAMPLE_RAW;
    if (!std::filesystem::exists(example)) {
        GTEST_SKIP() << example << " is not built (target example_sound)";
    }
    ExpectAsGoodAsHifi("example sound", test::ReadBytes(example));
}

}  // namespace
}  // namespace cpcdigi::loader
