// The one pipeline every front end reaches images through: the budget's
// refusals in order and their texts, the images MakeImage builds in memory,
// and the report of what went where.

#include "core/make_image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/medium.hpp"
#include "core/refusal.hpp"
#include "core/run_report.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::core {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using base::Problem;
using base::ProblemKind;

Problem Refused(ProblemKind kind, std::string file = {}, std::uint64_t size = 0,
                bool decoded = false, std::string_view soundKind = "4-bit") {
    Problem problem;
    problem.Kind = kind;
    problem.File = std::move(file);
    problem.Size = size;
    problem.Decoded = decoded;
    problem.SoundKind = soundKind;
    return problem;
}

TEST(RefusalText, EveryRefusalInTheToolsOwnWords) {
    struct Case {
        Problem refusal;
        std::string text;
    };
    Problem invalidMode = Refused(ProblemKind::kInvalidMode);
    invalidMode.Mode = -1;
    Problem mode1Total = Refused(ProblemKind::kMode1Total);
    mode1Total.TotalKilobytes = 721;
    // The disk words its own: a file of 182 kB spans 12 entries of 16 kB.
    const std::array<FileShape, 1> tooMuch = {FileShape{182 * 1024, false}};
    const Problem doesNotFit = DiskMedium().CheckFit(tooMuch).value_or(Problem{});
    Problem imageOverSound = Refused(ProblemKind::kImageOverSound, "d.dsk");
    imageOverSound.OtherFile = "b.raw";
    // The texts that name the image's medium, for a tape.
    Problem tapeTotal = mode1Total;
    tapeTotal.Medium = "tape";
    Problem tapeOverSound = imageOverSound;
    tapeOverSound.File = "t.cdt";
    tapeOverSound.Medium = "tape";
    Problem notTape = Refused(ProblemKind::kNotDiskImage, "t.cdt");
    notTape.Medium = "tape";
    Problem tooMany = Refused(ProblemKind::kTooManySounds);
    tooMany.Count = 100;
    const std::vector<Case> cases = {
        {invalidMode,
         "Mode -1 is invalid!\n"
         "Use 1 for creating a disk where only long sound is loaded in memory at once.\n"
         "Use 2 for creating a disk where several short sounds are loaded in memory at once.\n"},
        {Refused(ProblemKind::kMissingFile, "a b.raw"), "File 'a b.raw' does not exist!\n"},
        {Refused(ProblemKind::kTooShort, "s.raw", 3),
         "File 's.raw' is too short (3 bytes): a sound needs at least 4 bytes.\n"},
        {Refused(ProblemKind::kTooShort, "s.wav", 2, true),
         "File 's.wav' is too short (2 samples at 8 kHz): a sound needs at least 4 samples "
         "(0.5 ms).\n"},
        {Refused(ProblemKind::kTooLong, "big.raw", 104537),
         "Individual sound files cannot exceed 104536 bytes (~102 kB). File big.raw is 104537 "
         "bytes.\n"},
        {Refused(ProblemKind::kTooLong, "big.wav", 104537, true),
         "Individual sounds cannot last longer than 13.1 s (104536 samples at 8 kHz). File "
         "big.wav lasts longer.\n"},
        {mode1Total,
         "The total space needed by the sound files (721 kB) is too large for the disk (max 704 "
         "kB).\n"},
        {Refused(ProblemKind::kMode2Total),
         "In mode 2, the sum of all files' sizes cannot exceed 104536 bytes in order to fit in "
         "the Amstrad's memory.\n"},
        {doesNotFit,
         "The files do not fit on the disk: they need 12 directory entries (max 64) and 182 kB "
         "of data blocks (max 178 kB).\n"},
        {imageOverSound, "The disk image 'd.dsk' would replace the sound file 'b.raw'!\n"},
        {Refused(ProblemKind::kNotDiskImage, "jump.raw"),
         "The file 'jump.raw' exists and is not a disk image: it is left as it is.\n"},
        {tapeTotal,
         "The total space needed by the sound files (721 kB) is too large for the tape (max 704 "
         "kB).\n"},
        {tapeOverSound, "The tape image 't.cdt' would replace the sound file 'b.raw'!\n"},
        {notTape, "The file 't.cdt' exists and is not a tape image: it is left as it is.\n"},
        {tooMany, "There are 100 sounds: a loader plays at most 99 (SOUND-01 to SOUND-99).\n"},
        {Refused(ProblemKind::kFileExists, "t.wav"),
         "The file 't.wav' exists: it is left as it is.\n"},
        // 25,468 samples of 125 us are 3.1835 s, given as 3.18.
        {Refused(ProblemKind::kTooLong, "long.raw", 25469, false, "hi-fi"),
         "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File long.raw "
         "lasts longer.\n"},
        {Refused(ProblemKind::kTooLong, "long.wav", 25469, true, "hi-fi"),
         "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File long.wav "
         "lasts longer.\n"},
        {Refused(ProblemKind::kMode2Total, {}, 0, false, "hi-fi"),
         "In mode 2, hi-fi sounds together cannot last longer than 3.18 s (25468 samples at "
         "8 kHz) in order to fit in the Amstrad's memory.\n"},
        // 91,016 samples of 125 us are 11.377 s, given as 11.38.
        {Refused(ProblemKind::kTooLong, "long.raw", 91017, false, "long hi-fi"),
         "Long hi-fi sounds cannot last longer than 11.38 s (91016 samples at 8 kHz). File "
         "long.raw lasts longer.\n"},
        {Refused(ProblemKind::kMode2Total, {}, 0, false, "long hi-fi"),
         "In mode 2, long hi-fi sounds together cannot last longer than 11.38 s (91016 samples "
         "at 8 kHz) in order to fit in the Amstrad's memory.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalText(c.refusal), c.text);
        EXPECT_TRUE(IsRefusal(c.refusal));
    }
    EXPECT_EQ(RefusalText(base::CannotRead("a.wav", "cut")), "");
    EXPECT_FALSE(IsRefusal(base::CannotRead("a.wav", "cut")));
}

// The first refusal of a run of sizes, in order, as the command line meets them.
struct BudgetCase {
    const char* what;
    Mode mode;
    std::vector<std::uint64_t> sizes;
    std::string refusal;  // empty: all admitted
};

SoundBudget Budget(Mode mode, const loader::SoundKind& kind = loader::kFourBitKind) {
    SoundBudget budget;
    budget.RunMode = mode;
    budget.Kind = &kind;
    return budget;
}

std::string FirstRefusal(Mode mode, const std::vector<std::uint64_t>& sizes,
                         const loader::SoundKind& kind = loader::kFourBitKind) {
    SoundBudget budget = Budget(mode, kind);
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
        {"too short before too large", Mode::kOneAtATime, {104536, 3, 104537}, tooShort},
        {"the largest", Mode::kOneAtATime, {104536}, ""},
        {"one byte more",
         Mode::kOneAtATime,
         {104536, 104537},
         "Individual sound files cannot exceed 104536 bytes (~102 kB). File s2 is 104537 "
         "bytes.\n"},
        {"the seventh largest", Mode::kOneAtATime, std::vector<std::uint64_t>(7, 104536),
         "The total space needed by the sound files (721 kB) is too large for the disk (max 704 "
         "kB).\n"},
        {"mode 2 total exactly", Mode::kAllAtOnce, {100000, 4536}, ""},
        {"mode 2 total one over",
         Mode::kAllAtOnce,
         {100000, 4537},
         "In mode 2, the sum of all files' sizes cannot exceed 104536 bytes in order to fit in "
         "the Amstrad's memory.\n"},
        {"mode 2 has no limit of its own",
         Mode::kAllAtOnce,
         {104537},
         "In mode 2, the sum of all files' sizes cannot exceed 104536 bytes in order to fit in "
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
        {"one sample more", Mode::kOneAtATime, {25468, 25469, 104537}, tooLong},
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
        EXPECT_EQ(FirstRefusal(c.mode, c.sizes, loader::kHifiKind), c.refusal) << c.what;
    }
}

TEST(SoundBudget, LongHifiLimitsInSecondsInOrder) {
    const std::string tooLong =
        "Long hi-fi sounds cannot last longer than 11.38 s (91016 samples at 8 kHz). File s2 "
        "lasts longer.\n";
    const std::string mode2 =
        "In mode 2, long hi-fi sounds together cannot last longer than 11.38 s (91016 samples "
        "at 8 kHz) in order to fit in the Amstrad's memory.\n";
    const std::vector<BudgetCase> cases = {
        {"the longest", Mode::kOneAtATime, {91016, 91016}, ""},
        {"one sample more", Mode::kOneAtATime, {91016, 91017, 3}, tooLong},
        {"still at least 4 samples",
         Mode::kOneAtATime,
         {4, 3},
         "File 's2' is too short (3 bytes): a sound needs at least 4 bytes.\n"},
        {"mode 2 together exactly", Mode::kAllAtOnce, {65000, 26016}, ""},
        {"mode 2 one sample over", Mode::kAllAtOnce, {65000, 26017}, mode2},
        {"mode 2 one long sound", Mode::kAllAtOnce, {91017}, mode2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstRefusal(c.mode, c.sizes, loader::kLongHifiKind), c.refusal) << c.what;
    }
}

TEST(SoundBudget, HifiSamplesAllowedFollowTheHifiLimits) {
    SoundBudget mode1 = Budget(Mode::kOneAtATime, loader::kHifiKind);
    EXPECT_EQ(SamplesAllowed(mode1), 25468u);
    SoundBudget mode2 = Budget(Mode::kAllAtOnce, loader::kHifiKind);
    ASSERT_FALSE(AddToBudget(mode2, "a", 20000));
    EXPECT_EQ(SamplesAllowed(mode2), 5468u);
    EXPECT_TRUE(AddToBudget(mode2, "b", SamplesAllowed(mode2) + 1, true));
    EXPECT_TRUE(AddToBudget(mode1, "c", SamplesAllowed(mode1) + 1, true));
}

TEST(SoundBudget, SamplesAllowedStopADecoderOnePastTheLimit) {
    SoundBudget mode1 = Budget(Mode::kOneAtATime);
    EXPECT_EQ(SamplesAllowed(mode1), 104536u);
    SoundBudget mode2 = Budget(Mode::kAllAtOnce);
    ASSERT_FALSE(AddToBudget(mode2, "a", 100000));
    EXPECT_EQ(SamplesAllowed(mode2), 4536u);
    // One past what is allowed is refused, in both modes.
    EXPECT_TRUE(AddToBudget(mode2, "b", SamplesAllowed(mode2) + 1, true));
    EXPECT_TRUE(AddToBudget(mode1, "c", SamplesAllowed(mode1) + 1, true));
}

TEST(SoundBudget, SamplesBeforeRefusalAreAdmittedAndOneMoreIsNot) {
    struct Case {
        Mode mode;
        const loader::SoundKind* kind;
        std::vector<std::uint64_t> admitted;
        std::uint64_t expected;
    };
    const std::vector<std::uint64_t> sixLongest(6, 104536);  // 6 x 103 kB of the 704
    const std::vector<Case> cases = {
        {Mode::kOneAtATime, &loader::kFourBitKind, {}, 104536},
        {Mode::kOneAtATime, &loader::kFourBitKind, sixLongest, (704 - 6 * 103) * 1024},
        {Mode::kOneAtATime, &loader::kFourBitKind, {1025}, 104536},  // 2 kB counted
        {Mode::kOneAtATime, &loader::kHifiKind, {}, 25468},
        {Mode::kAllAtOnce, &loader::kFourBitKind, {100000}, 4536},
        {Mode::kAllAtOnce, &loader::kLongHifiKind, {65000}, 26016},
    };
    for (const Case& c : cases) {
        SoundBudget budget = Budget(c.mode, *c.kind);
        for (const std::uint64_t length : c.admitted) {
            ASSERT_FALSE(AddToBudget(budget, "s", length));
        }
        const std::uint64_t most = SamplesBeforeRefusal(budget);
        EXPECT_EQ(most, c.expected) << c.kind->Name << ", " << c.admitted.size() << " admitted";
        SoundBudget atLimit = budget;
        EXPECT_FALSE(AddToBudget(atLimit, "t", most)) << c.kind->Name;
        SoundBudget pastLimit = budget;
        EXPECT_TRUE(AddToBudget(pastLimit, "t", most + 1)) << c.kind->Name;
    }
}

Bytes Fixture(const std::string& name) {
    return test::ReadBytes(stdfs::path(CPCDIGI_FIXTURES) / "golden" / name);
}

struct Named {
    std::string name;
    const Bytes* samples;
};

// Sounds whose samples are in memory, through the whole pipeline.
base::Result<MadeImage> Make(Mode mode, const std::vector<Named>& sounds,
                             const loader::SoundKind& kind = loader::kFourBitKind,
                             const disk::DiskFormat& format = disk::kCpcData) {
    RunSettings settings;
    settings.RunMode = mode;
    settings.Kind = &kind;
    settings.Target = DiskMedium(format);
    std::vector<SoundInput> inputs;
    for (const Named& sound : sounds) {
        inputs.push_back(SoundInMemory(sound.name, *sound.samples, false));
    }
    return MakeImage(settings, inputs);
}

std::string RefusalOf(const base::Result<MadeImage>& made) {
    return made ? std::string() : RefusalText(made.Error());
}

// The golden images, made in memory through the API with no file in between.
TEST(MakeImage, BuildsTheGoldenImagesInMemory) {
    const Bytes beep = Fixture("beep.raw");
    const Bytes low = Fixture("low.raw");
    const Bytes mid = Fixture("mid.raw");
    const Bytes high = Fixture("high.raw");
    const std::vector<Named> one = {{"beep.raw", &beep}};
    const std::vector<Named> three = {{"low.raw", &low}, {"mid.raw", &mid}, {"high.raw", &high}};
    const Bytes bank = Fixture("bank.raw");
    const Bytes span = Fixture("span.raw");
    const std::vector<Named> banks = {{"bank.raw", &bank}, {"span.raw", &span}, {"low.raw", &low}};
    struct Case {
        Mode mode;
        const std::vector<Named>* sounds;
        const loader::SoundKind* kind;
        const char* golden;
    };
    for (const Case& c : {Case{Mode::kOneAtATime, &one, &loader::kFourBitKind, "single.dsk"},
                          Case{Mode::kAllAtOnce, &one, &loader::kFourBitKind, "single.dsk"},
                          Case{Mode::kOneAtATime, &three, &loader::kFourBitKind, "mode1.dsk"},
                          Case{Mode::kAllAtOnce, &three, &loader::kFourBitKind, "mode2.dsk"},
                          Case{Mode::kAllAtOnce, &three, &loader::kHifiKind, "hifi.dsk"},
                          Case{Mode::kAllAtOnce, &banks, &loader::kLongHifiKind, "hifi128k.dsk"}}) {
        const auto made = Make(c.mode, *c.sounds, *c.kind);
        ASSERT_TRUE(made) << RefusalOf(made);
        EXPECT_TRUE(test::SameBytes(Fixture(c.golden), made->Image)) << c.golden;
    }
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

TEST(MakeImage, Mode1HeadersNameWhereTheLoaderLoadsEverySound) {
    // Three of the largest sounds: in mode 2 the third would start at &03B6,
    // past the end of memory; mode 1 loads each to &4066.
    const Bytes sound(100000, 0x80);
    const auto made = Make(Mode::kOneAtATime, {{"a", &sound}, {"b", &sound}, {"c", &sound}});
    ASSERT_TRUE(made);
    // 25,000 packed bytes and a header take 25 blocks: the sounds start in blocks 2, 27, 52.
    for (const std::size_t block : {2u, 27u, 52u}) {
        EXPECT_EQ(HeaderLoadAddress(made->Image, block), 0x4066) << block;
    }
    const Bytes small(4000, 0x80);
    const auto mode2 = Make(Mode::kAllAtOnce, {{"a", &small}, {"b", &small}});
    ASSERT_TRUE(mode2);
    EXPECT_EQ(HeaderLoadAddress(mode2->Image, 2), 0x4066);
    EXPECT_EQ(HeaderLoadAddress(mode2->Image, 4), 0x4066 + 1000);
}

TEST(MakeImage, HifiHeadersLoadSoundsFromTheTablesEndAndThePlayerAt3F00) {
    // 4,000 samples and a header take 5 blocks: the sounds start in blocks 2
    // and 7, the player in 12.
    const Bytes sound(4000, 0x80);
    for (const Mode mode : {Mode::kOneAtATime, Mode::kAllAtOnce}) {
        const auto made = Make(mode, {{"a", &sound}, {"b", &sound}}, loader::kHifiKind);
        ASSERT_TRUE(made);
        EXPECT_EQ(HeaderLoadAddress(made->Image, 2), 0x4300);
        EXPECT_EQ(HeaderLoadAddress(made->Image, 7),
                  mode == Mode::kOneAtATime ? 0x4300 : 0x4300 + 4000);
        EXPECT_EQ(HeaderLoadAddress(made->Image, 12), 0x3F00);
    }
}

TEST(MakeImage, RefusesAsTheCommandLineDoes) {
    const Bytes tiny(3, 0x80);
    const Bytes sound(8000, 0x80);
    EXPECT_EQ(RefusalOf(Make(Mode::kAllAtOnce, {{"ok.raw", &sound}, {"tiny.raw", &tiny}})),
              "File 'tiny.raw' is too short (3 bytes): a sound needs at least 4 bytes.\n");

    // 64 sounds take every directory entry, and the loader needs one more.
    const std::vector<Named> many(64, Named{"s.raw", &sound});
    const auto full = Make(Mode::kOneAtATime, many);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.Error().Kind, ProblemKind::kDoesNotFit);
    EXPECT_TRUE(RefusalText(full.Error())
                    .starts_with("The files do not fit on the disk: they need 65 directory "
                                 "entries (max 64) and "));
}

// The pipeline asks for each sound in order, checks the image's target after
// the sounds and before the plan, and stops at the first problem.
TEST(MakeImage, AdmitsInOrderThenChecksTheTargetThenBuilds) {
    const Bytes a(4000, 0x80);
    const Bytes b(8000, 0x40);
    std::vector<std::string> events;
    const auto input = [&](std::string name, const Bytes& samples) {
        SoundInput sound = SoundInMemory(name, samples, false);
        auto measure = sound.Measure;
        sound.Measure = [&events, name, measure](const audio::DecodeOptions& options) {
            events.push_back("measure " + name);
            return measure(options);
        };
        auto read = sound.Read;
        sound.Read = [&events, name, read]() {
            events.push_back("read " + name);
            return read();
        };
        return sound;
    };
    RunSettings settings;
    settings.RunMode = Mode::kAllAtOnce;
    const std::vector<SoundInput> inputs = {input("a", a), input("b", b)};
    const auto made = MakeImage(settings, inputs, [&]() -> std::optional<Problem> {
        events.push_back("target");
        return std::nullopt;
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(events,
              (std::vector<std::string>{"measure a", "measure b", "target", "read a", "read b"}));
    EXPECT_TRUE(
        test::SameBytes(Make(Mode::kAllAtOnce, {{"a", &a}, {"b", &b}})->Image, made->Image));

    // A target refused: nothing is read.
    events.clear();
    const auto refused = MakeImage(settings, inputs, [&]() -> std::optional<Problem> {
        events.push_back("target");
        return Refused(ProblemKind::kNotDiskImage, "d.dsk");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().Kind, ProblemKind::kNotDiskImage);
    EXPECT_EQ(events, (std::vector<std::string>{"measure a", "measure b", "target"}));

    // A sound that cannot be read at its turn stops the build with its problem;
    // one whose length changed since it was measured too.
    std::vector<SoundInput> unreadable = {input("a", a), input("b", b)};
    unreadable[1].Read = []() -> base::Result<std::span<const std::uint8_t>> {
        return base::CannotRead("b", "gone");
    };
    const auto gone = MakeImage(settings, unreadable);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.Error().Kind, ProblemKind::kCannotRead);
    EXPECT_EQ(gone.Error().Reason, "gone");
    const Bytes shorter(7996, 0x40);
    std::vector<SoundInput> changed = {input("a", a), input("b", b)};
    changed[1].Read = [&]() -> base::Result<std::span<const std::uint8_t>> {
        return std::span<const std::uint8_t>(shorter);
    };
    const auto different = MakeImage(settings, changed);
    ASSERT_FALSE(different);
    EXPECT_EQ(different.Error().Kind, ProblemKind::kCannotRead);
    EXPECT_EQ(different.Error().File, "b");
}

// A decoder stopped past the limit is refused with the limit it passed, even
// when the memory left in mode 2 is under the shortest sound.
TEST(MakeImage, ASoundFilePastTheLimitGetsTheLimitsRefusal) {
    const Bytes full(104850, 0x80);  // leaves 4 samples in mode 2
    const auto tooLong = [](const audio::DecodeOptions& options) -> base::Result<Measured> {
        Measured measured;
        measured.Decoded = true;
        measured.TooLong = true;
        measured.Length = options.MaxSamples + 1;
        return measured;
    };
    for (const std::uint64_t left : {0u, 1u, 3u, 4u}) {
        const Bytes first(104536 - left, 0x80);
        RunSettings settings;
        settings.RunMode = Mode::kAllAtOnce;
        std::vector<SoundInput> inputs = {SoundInMemory("full.raw", first, false)};
        SoundInput wav;
        wav.Name = "long8k.wav";
        wav.Measure = tooLong;
        inputs.push_back(wav);
        const auto made = MakeImage(settings, inputs);
        ASSERT_FALSE(made) << left;
        EXPECT_EQ(made.Error().Kind, ProblemKind::kMode2Total) << left;
    }
    RunSettings mode1;
    SoundInput wav;
    wav.Name = "long.wav";
    wav.Measure = tooLong;
    const std::vector<SoundInput> one = {wav};
    EXPECT_EQ(RefusalOf(MakeImage(mode1, one)),
              "Individual sounds cannot last longer than 13.1 s (104536 samples at 8 kHz). File "
              "long.wav lasts longer.\n");
}

RunPlan Plan(Mode mode, const std::vector<std::uint64_t>& lengths,
             const loader::SoundKind& kind = loader::kFourBitKind) {
    SoundBudget budget = Budget(mode, kind);
    for (const std::uint64_t length : lengths) {
        EXPECT_FALSE(AddToBudget(budget, "s", length));
    }
    auto plan = PlanRun(budget, DiskMedium());
    EXPECT_TRUE(plan);
    return std::move(plan).Value();
}

TEST(DescribeRun, OneLineASoundThenTheSpace) {
    const std::vector<std::string> names = {"jump.wav", "shot.raw"};
    // 2,800 bytes play 2,800 x 505 us = 1.414 s; with their headers the two
    // sounds take 3 and 6 blocks, the loader 2.
    EXPECT_EQ(
        DescribeRun(Plan(Mode::kOneAtATime, {11200, 24000}), names, DiskMedium(), {}),
        "jump.wav -> SOUND-01.SND: 2800 bytes, 1.41 s on the CPC, load GOSUB 601, play GOSUB 701\n"
        "shot.raw -> SOUND-02.SND: 6000 bytes, 3.03 s on the CPC, load GOSUB 602, play GOSUB 702\n"
        "Disk: 3 of 64 directory entries, 11 kB used, 167 kB free of 178 kB\n");

    const std::vector<std::string> beep = {"beep.raw"};
    const std::string text = DescribeRun(Plan(Mode::kAllAtOnce, {2002}), beep, DiskMedium(), {});
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "beep.raw -> SOUND.SND: 500 bytes, 0.25 s on the CPC, play GOSUB 600\n");
}

TEST(DescribeRun, HifiSoundsLastTheirSamplesAt8Kilohertz) {
    const std::vector<std::string> names = {"jump.wav", "shot.raw"};
    // 11,200 samples of 125 us are 1.4 s. With their headers the sounds take
    // 12 and 24 blocks (the second two directory entries, being over 16 kB),
    // the player's file 2 (1,024 bytes and its header) and the loader,
    // without DATA lines, 1.
    EXPECT_EQ(
        DescribeRun(Plan(Mode::kOneAtATime, {11200, 24000}, loader::kHifiKind), names, DiskMedium(),
                    {}),
        "jump.wav -> SOUND-01.HFI: 11200 bytes, 1.40 s on the CPC, load GOSUB 601, play GOSUB 701\n"
        "shot.raw -> SOUND-02.HFI: 24000 bytes, 3.00 s on the CPC, load GOSUB 602, play GOSUB 702\n"
        "Disk: 5 of 64 directory entries, 39 kB used, 139 kB free of 178 kB\n");
}

TEST(DescribeRun, LongHifiSoundsListEveryFile) {
    const std::vector<std::string> names = {"bank.raw", "span.wav"};
    // 20,000 samples fill bank 4 and 3,616 of bank 5, then 15,000 (1.875 s)
    // the 12,768 left in bank 5 and 2,232 of bank 6. With their headers the
    // files take 17 blocks (two entries, being over 16 kB), 4, 13 and 3, the
    // player's file 2 (1,280 bytes and its header) and the loader 1.
    EXPECT_EQ(
        DescribeRun(Plan(Mode::kAllAtOnce, {20000, 15000}, loader::kLongHifiKind), names,
                    DiskMedium(), {}),
        "bank.raw -> SOUND-01.HF4 + SOUND-01.HF5: 20000 bytes, 2.50 s on the CPC, play GOSUB 601\n"
        "span.wav -> SOUND-02.HF5 + SOUND-02.HF6: 15000 bytes, 1.88 s on the CPC, play GOSUB 602\n"
        "Disk: 7 of 64 directory entries, 40 kB used, 138 kB free of 178 kB\n");
}

// A hi-fi sound whose quality the run measured gives it under each table,
// to a tenth of a dB; a sound without one gives none.
TEST(DescribeRun, HifiSoundsGiveTheirExpectedQuality) {
    const std::vector<std::string> names = {"jump.wav", "shot.raw"};
    std::vector<SoundNote> notes(2);
    notes[0].Snr = std::array<double, 2>{27.349, 28.06};
    const std::string text = DescribeRun(Plan(Mode::kOneAtATime, {11200, 24000}, loader::kHifiKind),
                                         names, DiskMedium(), {}, notes);
    EXPECT_EQ(
        text.substr(0, text.find("Disk")),
        "jump.wav -> SOUND-01.HFI: 11200 bytes, 1.40 s on the CPC, load GOSUB 601, play GOSUB "
        "701, expected SNR 27.3 dB (ayumi), 28.1 dB (mame)\n"
        "shot.raw -> SOUND-02.HFI: 24000 bytes, 3.00 s on the CPC, load GOSUB 602, play GOSUB "
        "702\n");
}

}  // namespace
}  // namespace cpcdigi::core
