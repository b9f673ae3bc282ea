// The one API every front end reaches disks through: the budget's refusals in
// order and their texts, the images MakeDisk builds in memory, and the report
// of what went where.

#include "core/make_disk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/disk_report.hpp"
#include "core/refusal.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::core {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(RefusalText, EveryRefusalInTheToolsOwnWords) {
    struct Case {
        Refusal refusal;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{RefusalKind::kInvalidMode, {}, {}, -1, {}},
         "Mode -1 is invalid!\n"
         "Use 1 for creating a disk where only long sound is loaded in memory at once.\n"
         "Use 2 for creating a disk where several short sounds are loaded in memory at once.\n"},
        {{RefusalKind::kMissingFile, "a b.raw", {}, 0, {}}, "File 'a b.raw' does not exist!\n"},
        {{RefusalKind::kTooShort, "s.raw", {}, 3, {}},
         "File 's.raw' is too short (3 bytes): a sound needs at least 4 bytes.\n"},
        {{RefusalKind::kTooShort, "s.wav", {}, 2, {}, true},
         "File 's.wav' is too short (2 samples at 8 kHz): a sound needs at least 4 samples "
         "(0.5 ms).\n"},
        {{RefusalKind::kTooLarge, "big.raw", {}, 104855, {}},
         "Individual sound files cannot exceed 104854 bytes (~102 kB). File big.raw is 104855 "
         "bytes.\n"},
        {{RefusalKind::kTooLarge, "big.wav", {}, 104855, {}, true},
         "Individual sounds cannot last longer than 13.1 s (104854 samples at 8 kHz). File "
         "big.wav lasts longer.\n"},
        {{RefusalKind::kMode1Total, {}, {}, 721, {}},
         "The total space needed by the sound files (721 kB) is too large for the disk (max 704 "
         "kB).\n"},
        {{RefusalKind::kMode2Total, {}, {}, 0, {}},
         "In mode 2, the sum of all files' sizes cannot exceed 104854 bytes in order to fit in "
         "the Amstrad's memory.\n"},
        {{RefusalKind::kDoesNotFit, {}, {}, 0, {16, 182}},
         "The files do not fit on the disk: they need 16 directory entries (max 64) and 182 kB "
         "of data blocks (max 178 kB).\n"},
        {{RefusalKind::kImageOverSound, "d.dsk", "b.raw", 0, {}},
         "The disk image 'd.dsk' would replace the sound file 'b.raw'!\n"},
        {{RefusalKind::kNotDiskImage, "jump.raw", {}, 0, {}},
         "The file 'jump.raw' exists and is not a disk image: it is left as it is.\n"},
        // 25,468 samples of 125 us are 3.1835 s, given cut to 3.18.
        {{RefusalKind::kHifiTooLong, "long.raw", {}, 25469, {}},
         "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File long.raw "
         "lasts longer.\n"},
        {{RefusalKind::kHifiTooLong, "long.wav", {}, 25469, {}, true},
         "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File long.wav "
         "lasts longer.\n"},
        {{RefusalKind::kHifiMode2Total, {}, {}, 0, {}},
         "In mode 2, hi-fi sounds together cannot last longer than 3.18 s (25468 samples at "
         "8 kHz) in order to fit in the Amstrad's memory.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalText(c.refusal), c.text);
    }
}

// The first refusal of a run of sizes, in order, as the command line meets them.
struct BudgetCase {
    const char* what;
    Mode mode;
    std::vector<std::uint64_t> sizes;
    std::string refusal;  // empty: all admitted
};

std::string FirstRefusal(Mode mode, const std::vector<std::uint64_t>& sizes,
                         SoundKind kind = SoundKind::kFourBit) {
    SoundBudget budget{mode, 0, {}, kind};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (const auto refused = AddToBudget(budget, "s" + std::to_string(i + 1), sizes[i])) {
            return RefusalText(*refused);
        }
    }
    return {};
}

TEST(SoundBudget, RefusesTheFirstSoundOverALimitInOrder) {
    const std::string tooShort =
        "File 's2' is too short (3 bytes): a sound needs at least 4 bytes.\n";
    const std::vector<BudgetCase> cases = {
        {"4 bytes pack to one", Mode::kOneAtATime, {4}, ""},
        {"3 bytes pack to none", Mode::kOneAtATime, {5, 3}, tooShort},
        {"an empty sound",
         Mode::kAllAtOnce,
         {0},
         "File 's1' is too short (0 bytes): a sound needs at least 4 bytes.\n"},
        {"too short before too large", Mode::kOneAtATime, {104854, 3, 104855}, tooShort},
        {"the largest", Mode::kOneAtATime, {104854}, ""},
        {"one byte more",
         Mode::kOneAtATime,
         {104854, 104855},
         "Individual sound files cannot exceed 104854 bytes (~102 kB). File s2 is 104855 "
         "bytes.\n"},
        {"the seventh largest", Mode::kOneAtATime, std::vector<std::uint64_t>(7, 104854),
         "The total space needed by the sound files (721 kB) is too large for the disk (max 704 "
         "kB).\n"},
        {"mode 2 total exactly", Mode::kAllAtOnce, {100000, 4854}, ""},
        {"mode 2 total one over",
         Mode::kAllAtOnce,
         {100000, 4855},
         "In mode 2, the sum of all files' sizes cannot exceed 104854 bytes in order to fit in "
         "the Amstrad's memory.\n"},
        {"mode 2 has no limit of its own",
         Mode::kAllAtOnce,
         {104855},
         "In mode 2, the sum of all files' sizes cannot exceed 104854 bytes in order to fit in "
         "the Amstrad's memory.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstRefusal(c.mode, c.sizes), c.refusal) << c.what;
    }
}

TEST(SoundBudget, HifiLimitsInSecondsInOrder) {
    const std::string tooLong =
        "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File s2 lasts "
        "longer.\n";
    const std::string mode2 =
        "In mode 2, hi-fi sounds together cannot last longer than 3.18 s (25468 samples at "
        "8 kHz) in order to fit in the Amstrad's memory.\n";
    const std::vector<BudgetCase> cases = {
        {"the longest", Mode::kOneAtATime, {25468, 25468}, ""},
        {"one sample more", Mode::kOneAtATime, {25468, 25469, 104855}, tooLong},
        {"still at least 4 samples",
         Mode::kOneAtATime,
         {25468, 3, 25469},
         "File 's2' is too short (3 bytes): a sound needs at least 4 bytes.\n"},
        // 28 of the longest take 25 kB each, 700 kB; a 29th makes 725 kB.
        {"the mode 1 total keeps its text", Mode::kOneAtATime,
         std::vector<std::uint64_t>(29, 25468),
         "The total space needed by the sound files (725 kB) is too large for the disk (max 704 "
         "kB).\n"},
        {"mode 2 together exactly", Mode::kAllAtOnce, {20000, 5468}, ""},
        {"mode 2 one sample over", Mode::kAllAtOnce, {20000, 5469}, mode2},
        {"mode 2 one long sound", Mode::kAllAtOnce, {25469}, mode2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstRefusal(c.mode, c.sizes, SoundKind::kHifi), c.refusal) << c.what;
    }
}

TEST(SoundBudget, HifiSamplesAllowedFollowTheHifiLimits) {
    SoundBudget mode1{Mode::kOneAtATime, 0, {}, SoundKind::kHifi};
    EXPECT_EQ(SamplesAllowed(mode1), 25468u);
    SoundBudget mode2{Mode::kAllAtOnce, 0, {}, SoundKind::kHifi};
    ASSERT_FALSE(AddToBudget(mode2, "a", 20000));
    EXPECT_EQ(SamplesAllowed(mode2), 5468u);
    EXPECT_TRUE(AddToBudget(mode2, "b", SamplesAllowed(mode2) + 1, true));
    EXPECT_TRUE(AddToBudget(mode1, "c", SamplesAllowed(mode1) + 1, true));
}

TEST(SoundBudget, SamplesAllowedStopADecoderOnePastTheLimit) {
    SoundBudget mode1{Mode::kOneAtATime, 0, {}};
    EXPECT_EQ(SamplesAllowed(mode1), 104854u);
    SoundBudget mode2{Mode::kAllAtOnce, 0, {}};
    ASSERT_FALSE(AddToBudget(mode2, "a", 100000));
    EXPECT_EQ(SamplesAllowed(mode2), 4854u);
    // One past what is allowed is refused, in both modes.
    EXPECT_TRUE(AddToBudget(mode2, "b", SamplesAllowed(mode2) + 1, true));
    EXPECT_TRUE(AddToBudget(mode1, "c", SamplesAllowed(mode1) + 1, true));
}

Bytes Fixture(const std::string& name) {
    return test::ReadBytes(stdfs::path(CPCDIGI_FIXTURES) / "golden" / name);
}

// The golden images, made in memory through the API with no file in between.
TEST(MakeDisk, BuildsTheGoldenImagesInMemory) {
    const Bytes beep = Fixture("beep.raw");
    const Bytes low = Fixture("low.raw");
    const Bytes mid = Fixture("mid.raw");
    const Bytes high = Fixture("high.raw");
    const std::vector<Sound> one = {{"beep.raw", beep}};
    const std::vector<Sound> three = {{"low.raw", low}, {"mid.raw", mid}, {"high.raw", high}};
    struct Case {
        Mode mode;
        const std::vector<Sound>* sounds;
        const char* golden;
    };
    for (const Case& c :
         {Case{Mode::kOneAtATime, &one, "single.dsk"}, Case{Mode::kAllAtOnce, &one, "single.dsk"},
          Case{Mode::kOneAtATime, &three, "mode1.dsk"},
          Case{Mode::kAllAtOnce, &three, "mode2.dsk"}}) {
        const MadeDisk disk = MakeDisk({c.mode, false}, *c.sounds);
        ASSERT_FALSE(disk.Refused) << RefusalText(*disk.Refused);
        EXPECT_TRUE(test::SameBytes(Fixture(c.golden), disk.Image)) << c.golden;
    }
    const MadeDisk hifi = MakeDisk({Mode::kAllAtOnce, false, true}, three);
    ASSERT_FALSE(hifi.Refused) << RefusalText(*hifi.Refused);
    EXPECT_TRUE(test::SameBytes(Fixture("hifi.dsk"), hifi.Image));
}

// Where the header of the sound whose data start in `block` keeps its load address.
std::uint16_t HeaderLoadAddress(const Bytes& image, std::size_t block) {
    // Block b holds logical sectors 2b and 2b + 1, nine to a track, each track
    // a 256-byte Track-Info block then 512-byte sectors, after the 256-byte
    // Disk-Info block; the load address is at bytes 21 and 22 of the header.
    const std::size_t sector = 2 * block;
    const std::size_t at = 256 + (sector / 9) * (256 + 9 * 512) + 256 + (sector % 9) * 512 + 21;
    return static_cast<std::uint16_t>(image.at(at) | (image.at(at + 1) << 8));
}

TEST(MakeDisk, Mode1HeadersNameWhereTheLoaderLoadsEverySound) {
    // Three of the largest sounds: in mode 2 the third would start at &03B6,
    // past the end of memory; mode 1 loads each to &4066.
    const Bytes sound(100000, 0x80);
    const std::vector<Sound> sounds = {{"a", sound}, {"b", sound}, {"c", sound}};
    const MadeDisk disk = MakeDisk({Mode::kOneAtATime, false}, sounds);
    ASSERT_FALSE(disk.Refused);
    // 25,000 packed bytes and a header take 25 blocks: the sounds start in blocks 2, 27, 52.
    for (const std::size_t block : {2u, 27u, 52u}) {
        EXPECT_EQ(HeaderLoadAddress(disk.Image, block), 0x4066) << block;
    }
    const Bytes small(4000, 0x80);
    const std::vector<Sound> effects = {{"a", small}, {"b", small}};
    const MadeDisk mode2 = MakeDisk({Mode::kAllAtOnce, false}, effects);
    ASSERT_FALSE(mode2.Refused);
    EXPECT_EQ(HeaderLoadAddress(mode2.Image, 2), 0x4066);
    EXPECT_EQ(HeaderLoadAddress(mode2.Image, 4), 0x4066 + 1000);
}

TEST(MakeDisk, HifiHeadersLoadSoundsFromTheTablesEndAndThePlayerAt4000) {
    // 4,000 samples and a header take 5 blocks: the sounds start in blocks 2
    // and 7, the player in 12.
    const Bytes sound(4000, 0x80);
    const std::vector<Sound> sounds = {{"a", sound}, {"b", sound}};
    for (const Mode mode : {Mode::kOneAtATime, Mode::kAllAtOnce}) {
        const MadeDisk disk = MakeDisk({mode, false, true}, sounds);
        ASSERT_FALSE(disk.Refused);
        EXPECT_EQ(HeaderLoadAddress(disk.Image, 2), 0x4300);
        EXPECT_EQ(HeaderLoadAddress(disk.Image, 7),
                  mode == Mode::kOneAtATime ? 0x4300 : 0x4300 + 4000);
        EXPECT_EQ(HeaderLoadAddress(disk.Image, 12), 0x4000);
    }
}

TEST(MakeDisk, RefusesAsTheCommandLineDoes) {
    const Bytes tiny(3, 0x80);
    const Bytes sound(8000, 0x80);
    const std::vector<Sound> tooShort = {{"ok.raw", sound}, {"tiny.raw", tiny}};
    const MadeDisk refused = MakeDisk({Mode::kAllAtOnce, false}, tooShort);
    ASSERT_TRUE(refused.Refused);
    EXPECT_TRUE(refused.Image.empty());
    EXPECT_EQ(RefusalText(*refused.Refused),
              "File 'tiny.raw' is too short (3 bytes): a sound needs at least 4 bytes.\n");

    // 64 sounds take every directory entry, and the loader needs one more.
    const std::vector<Sound> many(64, Sound{"s.raw", sound});
    const MadeDisk full = MakeDisk({Mode::kOneAtATime, false}, many);
    ASSERT_TRUE(full.Refused);
    EXPECT_EQ(full.Refused->Kind, RefusalKind::kDoesNotFit);
    EXPECT_EQ(full.Refused->Need.Entries, 65u);
}

// The command line reads each sound when its turn comes: a sound that cannot
// be had, or that is not the length the plan was made from, stops the build.
TEST(BuildDisk, AsksForEachSoundInTurnAndStopsAtOneAmiss) {
    SoundBudget budget{Mode::kAllAtOnce, 0, {}};
    ASSERT_FALSE(AddToBudget(budget, "a", 4000));
    ASSERT_FALSE(AddToBudget(budget, "b", 8000));
    const DiskPlan plan = std::get<DiskPlan>(PlanDisk(budget));
    const Bytes a(4000, 0x80);
    const Bytes b(8000, 0x40);
    const Bytes shorter(7996, 0x40);
    std::vector<std::size_t> asked;
    const auto source = [&](const Bytes* second) {
        return [&asked, &a,
                second](std::size_t index) -> std::optional<std::span<const std::uint8_t>> {
            asked.push_back(index);
            if (index == 0) {
                return a;
            }
            if (second == nullptr) {
                return std::nullopt;
            }
            return *second;
        };
    };
    const std::vector<Sound> sounds = {{"a", a}, {"b", b}};
    EXPECT_TRUE(test::SameBytes(MakeDisk({Mode::kAllAtOnce, false}, sounds).Image,
                                BuildDisk(plan, false, source(&b))));
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(BuildDisk(plan, false, source(nullptr)).empty());
    EXPECT_TRUE(BuildDisk(plan, false, source(&shorter)).empty());
}

TEST(DescribeDisk, OneLineASoundThenTheSpace) {
    SoundBudget budget{Mode::kOneAtATime, 0, {}};
    ASSERT_FALSE(AddToBudget(budget, "jump.wav", 11200));
    ASSERT_FALSE(AddToBudget(budget, "shot.raw", 24000));
    const auto plan = PlanDisk(budget);
    ASSERT_TRUE(std::holds_alternative<DiskPlan>(plan));
    const std::vector<std::string> names = {"jump.wav", "shot.raw"};
    // 2,800 bytes play 2,800 x 505 us = 1.414 s; with their headers the two
    // sounds take 3 and 6 blocks, the loader 2.
    EXPECT_EQ(DescribeDisk(std::get<DiskPlan>(plan), names),
              "jump.wav -> SOUND-01.SND: 2800 bytes, 1.41 s, load GOSUB 601, play GOSUB 701\n"
              "shot.raw -> SOUND-02.SND: 6000 bytes, 3.03 s, load GOSUB 602, play GOSUB 702\n"
              "Disk: 3 of 64 directory entries, 11 kB used, 167 kB free of 178 kB\n");

    SoundBudget single{Mode::kAllAtOnce, 0, {}};
    ASSERT_FALSE(AddToBudget(single, "beep.raw", 2002));
    const std::vector<std::string> beep = {"beep.raw"};
    const std::string text = DescribeDisk(std::get<DiskPlan>(PlanDisk(single)), beep);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "beep.raw -> SOUND.SND: 500 bytes, 0.25 s, play GOSUB 600\n");
}

TEST(DescribeDisk, HifiSoundsLastTheirSamplesAt8Kilohertz) {
    SoundBudget budget{Mode::kOneAtATime, 0, {}, SoundKind::kHifi};
    ASSERT_FALSE(AddToBudget(budget, "jump.wav", 11200));
    ASSERT_FALSE(AddToBudget(budget, "shot.raw", 24000));
    const auto plan = PlanDisk(budget);
    ASSERT_TRUE(std::holds_alternative<DiskPlan>(plan));
    const std::vector<std::string> names = {"jump.wav", "shot.raw"};
    // 11,200 samples of 125 us are 1.4 s. With their headers the sounds take
    // 12 and 24 blocks (the second two directory entries, being over 16 kB),
    // the player's file 1 and the loader, without DATA lines, 1.
    EXPECT_EQ(DescribeDisk(std::get<DiskPlan>(plan), names),
              "jump.wav -> SOUND-01.HFI: 11200 bytes, 1.40 s, load GOSUB 601, play GOSUB 701\n"
              "shot.raw -> SOUND-02.HFI: 24000 bytes, 3.00 s, load GOSUB 602, play GOSUB 702\n"
              "Disk: 5 of 64 directory entries, 38 kB used, 140 kB free of 178 kB\n");
}

}  // namespace
}  // namespace cpcdigi::core
