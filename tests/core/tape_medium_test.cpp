// The tape as a medium: its loader texts worked out by hand, the words they
// use checked against BASIC 1.0, the golden tapes built in memory and read by
// the tests' own CDT reader, the limit of a C90 cassette, and what -v says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/hints.hpp"
#include "core/make_image.hpp"
#include "core/medium.hpp"
#include "core/refusal.hpp"
#include "core/run_report.hpp"
#include "disk/dsk_reader.hpp"
#include "loader/loader_text.hpp"
#include "support/cdt_check.hpp"
#include "support/expected_loader.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "tape/tape_image.hpp"

namespace cpcdigi::core {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using loader::Mode;

Bytes Fixture(const std::string& name) {
    return test::ReadBytes(stdfs::path(CPCDIGI_FIXTURES) / "golden" / name);
}

std::string TapeLoader(const loader::SoundKind& kind, Mode mode,
                       const std::vector<std::int32_t>& lengths) {
    return loader::BuildLoaderText(kind, mode, loader::LayOutSounds(kind, mode, lengths),
                                   TapeMedium().Loading);
}

// ---- The loader on a tape ----

// LOAD "!NAME" everywhere, and mode 1's two lines on how a tape finds a sound.
TEST(TapeLoaderText, WholeTextsWorkedByHand) {
    const std::vector<std::int32_t> one = {1000};
    EXPECT_EQ(TapeLoader(loader::kFourBitKind, Mode::kOneAtATime, one),
              test::ExpectedLoaderText({"140 print \"Loading...\": load \"!SOUND.SND\": print \"To "
                                        "play the sound, type: GOSUB 600\"",
                                        "600 call &bca7: call &4000,&4066,1000: return"}));
    EXPECT_EQ(TapeLoader(loader::kFourBitKind, Mode::kAllAtOnce, one),
              TapeLoader(loader::kFourBitKind, Mode::kOneAtATime, one));

    const std::vector<std::int32_t> two = {1000, 2000};
    EXPECT_EQ(
        TapeLoader(loader::kFourBitKind, Mode::kOneAtATime, two),
        test::ExpectedLoaderText(
            {"141print \"To load sound 1, type: GOSUB 601\"",
             "601 load \"!SOUND-01.SND\",&4066: return",
             "142print \"To load sound 2, type: GOSUB 602\"",
             "602 load \"!SOUND-02.SND\",&4066: return",
             "143print \"The tape runs forward: each GOSUB finds its sound further along it.\"",
             "144print \"To load an earlier sound again, rewind the tape, then type its GOSUB.\"",
             "145print \"\"", "301print \"To play sound 1, type: GOSUB 701\"",
             "701 call &bca7: call &4000,&4066,1000: return",
             "302print \"To play sound 2, type: GOSUB 702\"",
             "702 call &bca7: call &4000,&4066,2000: return"}));
    EXPECT_EQ(TapeLoader(loader::kFourBitKind, Mode::kAllAtOnce, two),
              test::ExpectedLoaderText({"140 print \"Loading sounds...\"",
                                        "141 load \"!SOUND-01.SND\"", "142 load \"!SOUND-02.SND\"",
                                        "301print \"To play sound 1, type: GOSUB 601\"",
                                        "601 call &bca7: call &4000,16486,1000: return",
                                        "302print \"To play sound 2, type: GOSUB 602\"",
                                        "602 call &bca7: call &4000,17486,2000: return"}));

    // Hi-fi: the player's file is loaded with the same prefix.
    const std::vector<std::int32_t> hifi = {9000, 4};
    EXPECT_EQ(TapeLoader(loader::kHifiKind, Mode::kAllAtOnce, hifi),
              test::ExpectedHifiLoaderText(
                  {"140 print \"Loading sounds...\"", "141 load \"!SOUND-01.HFI\"",
                   "142 load \"!SOUND-02.HFI\"", "301print \"To play sound 1, type: GOSUB 601\"",
                   "601 call &bca7: call &3F00,17152,9000: return",
                   "302print \"To play sound 2, type: GOSUB 602\"",
                   "602 call &bca7: call &3F00,26152,4: return"},
                  "!"));
}

// The words of a loader's statements, lower case: not the line numbers, hex
// numbers, strings, remarks nor DATA items.
std::set<std::string> StatementWords(const std::string& text) {
    std::set<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        line.erase(0, line.find_first_not_of("0123456789 "));
        if (line.starts_with("rem")) {
            continue;
        }
        if (line.starts_with("data")) {
            words.insert("data");
            continue;
        }
        std::string word;
        bool quoted = false;
        bool hex = false;
        for (std::size_t i = 0; i <= line.size(); ++i) {
            const char c = i < line.size() ? line[i] : ' ';
            if (c == '"') {
                quoted = !quoted;
            }
            const bool part = !quoted && (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                          ((c == '$' || c == '%') && !word.empty()));
            if (part && !(word.empty() && std::isdigit(static_cast<unsigned char>(c)) != 0)) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            if (!word.empty() && !hex) {
                words.insert(word);
            }
            word.clear();
            hex = c == '&';
            if (part) {  // a digit that starts a number: the number is skipped
                hex = true;
            }
        }
    }
    return words;
}

// Every loader, of every kind, mode and medium, with one sound or three, uses
// only words of Locomotive BASIC 1.0, the CPC 464's, and its own two variables.
TEST(TapeLoaderText, UsesOnlyBasic10Keywords) {
    // Each of these is a keyword of BASIC 1.0, in the CPC 464 User
    // Instructions' list of keywords (chapter 8); none came with BASIC 1.1.
    const std::set<std::string> basic10 = {
        "call", "data", "else",  "end",  "goto", "if",   "load",   "memory", "mode", "out",
        "peek", "poke", "print", "read", "rem",  "then", "return", "val",    "wend", "while",
    };
    const std::set<std::string> variables = {"ptr%", "a$"};
    std::set<std::string> used;
    for (const loader::SoundKind* kind : loader::SoundKinds()) {
        for (const Mode mode : {Mode::kOneAtATime, Mode::kAllAtOnce}) {
            for (const auto& lengths :
                 {std::vector<std::int32_t>{100}, std::vector<std::int32_t>{100, 200, 300}}) {
                for (const Medium& medium : {DiskMedium(), TapeMedium()}) {
                    const std::string text = loader::BuildLoaderText(
                        *kind, mode, loader::LayOutSounds(*kind, mode, lengths), medium.Loading);
                    for (const std::string& word : StatementWords(text)) {
                        EXPECT_TRUE(basic10.contains(word) || variables.contains(word))
                            << "'" << word << "' in a " << kind->Name << " loader on a "
                            << medium.Name;
                        used.insert(word);
                    }
                }
            }
        }
    }
    // The reader of words found the statements it had to.
    for (const char* word : {"memory", "while", "wend", "poke", "val", "load", "call", "return",
                             "print", "data", "ptr%", "a$"}) {
        EXPECT_TRUE(used.contains(word)) << word;
    }
}

// ---- The medium ----

TEST(TapeMedium, ChosenByTheImageNameOrByName) {
    for (const char* name : {"a.cdt", "A.CDT", "sounds.Cdt", "dir.dsk/x.cDT", "a.tzx", "B.TZX"}) {
        EXPECT_EQ(MediumOfImageName(name).Name, "tape") << name;
    }
    for (const char* name : {"sfx.asm", "SFX.ASM", "a.cdt.Asm"}) {
        EXPECT_EQ(MediumOfImageName(name).Name, "assembler source") << name;
    }
    for (const char* name : {"sfx.h", "SFX.H", "a.asm.h"}) {
        EXPECT_EQ(MediumOfImageName(name).Name, "C header") << name;
    }
    for (const char* name : {"a.dsk", "a.cdt.dsk", "cdt", "a.cd", "a.cdt ", "", "a.tzx.dsk",
                             "tzx", "a.asm.dsk", "a.hh", "asm", "a.h "}) {
        EXPECT_EQ(MediumOfImageName(name).Name, "disk") << name;
    }
    // Only a disk or a tape is read back: a program's text is an assembler's.
    for (const Medium& medium : Media()) {
        EXPECT_EQ(static_cast<bool>(medium.Open), medium.Name == "disk" || medium.Name == "tape")
            << medium.Name;
    }
    // A tape found by its name or its own is written at the speed asked for.
    EXPECT_TRUE(MediumOfImageName("a.cdt", tape::kSpeedWrite0)
                    .Summary({}, {})
                    .ends_with(" at 1000 baud\n"));
    EXPECT_TRUE(MediumNamed("tape").Summary({}, {}).ends_with(" at 2000 baud\n"));
    EXPECT_EQ(MediumNamed("floppy").Name, "disk");
}

// The longest a file can play, worked out from the firmware's record: a
// leader of 4,096 one pulses, two sync pulses of a zero's length, then 16
// pulses a byte, every bit a one; a header record of 263 bytes on tape (one
// segment of 256 with its CRC, the sync byte, the 4-byte trailer) and 20 ms
// after it; a data record and the gap after it: 1,776 ms at 2000 baud (481 ms
// at 1000) before the next block, 3,776 ms (2,481 ms) after a file's last.
TEST(TapeMedium, LongestFileWorkedByHand) {
    // 2000 baud, an empty file: two records of 263 bytes.
    // 4096 x 1169 + 2 x 585 + 263 x 16 x 1169 = 9,708,546 T-states each.
    EXPECT_EQ(tape::MostFileTStates(tape::kSpeedWrite1, 0),
              9'708'546u + 70'000u + 9'708'546u + 13'216'000u);
    // 1000 baud, 2,049 bytes: a block of 2,048 bytes (8 segments: 2,069 bytes
    // on tape), then one of a byte (263 bytes on tape).
    const std::uint64_t header = 4096 * 2331 + 2 * 1166 + 263 * 16 * 2331 + 70'000;
    const std::uint64_t whole = 4096 * 2331 + 2 * 1166 + 2069 * 16 * 2331 + 1'683'500;
    const std::uint64_t last = 4096 * 2331 + 2 * 1166 + 263 * 16 * 2331 + 8'683'500;
    EXPECT_EQ(tape::MostFileTStates(tape::kSpeedWrite0, 2049), header + whole + header + last);
}

// No tape is longer than a C90 cassette: at 1000 baud five of the largest
// files fit (with the lead-in, 82 min 20 s at most), six could play for
// 98 min 48 s; at 2000 baud nine fit, ten could play for 91 min 00 s.
TEST(TapeMedium, FitsWhileItPlaysNoLongerThanACassette) {
    struct Case {
        tape::TapeSpeed speed;
        std::size_t fit;
        std::string refusal;
    };
    for (const Case& c :
         {Case{tape::kSpeedWrite0, 5, "98 min 48 s"}, Case{tape::kSpeedWrite1, 9, "91 min 00 s"}}) {
        SCOPED_TRACE(c.speed.Baud);
        const Medium tape = TapeMedium(c.speed);
        std::vector<FileShape> files(c.fit, FileShape{65535, true});
        EXPECT_FALSE(tape.CheckFit(files));
        const auto gauges = tape.Measure(files);
        ASSERT_EQ(gauges.size(), 1u);
        EXPECT_EQ(gauges[0].Id, "length");
        EXPECT_LE(gauges[0].Used, gauges[0].Capacity);
        EXPECT_EQ(gauges[0].Capacity, 5400u);
        files.push_back(FileShape{65535, true});
        const auto refused = tape.CheckFit(files);
        ASSERT_TRUE(refused);
        EXPECT_EQ(RefusalText(*refused),
                  "The files do not fit on a tape: they could play for up to " + c.refusal +
                      ", longer than a C90 cassette (90 min).\n");
        EXPECT_GT(tape.Measure(files)[0].Used, 5400u);
    }
}

struct Sounds {
    Bytes beep = Fixture("beep.raw");
    Bytes low = Fixture("low.raw");
    Bytes mid = Fixture("mid.raw");
    Bytes high = Fixture("high.raw");
};

struct GoldenTape {
    Mode mode;
    const loader::SoundKind* kind;
    bool three;  // low, mid, high; else beep
    const char* tape;
    const char* disk;  // the same run's disk
};

const GoldenTape kGoldenTapes[] = {
    {Mode::kOneAtATime, &loader::kFourBitKind, false, "single.cdt", "single.dsk"},
    {Mode::kAllAtOnce, &loader::kFourBitKind, false, "single.cdt", "single.dsk"},
    {Mode::kOneAtATime, &loader::kFourBitKind, true, "mode1.cdt", "mode1.dsk"},
    {Mode::kAllAtOnce, &loader::kFourBitKind, true, "mode2.cdt", "mode2.dsk"},
    {Mode::kAllAtOnce, &loader::kHifiKind, true, "hifi.cdt", "hifi.dsk"},
};

base::Result<MadeImage> MakeTape(const GoldenTape& run, const Sounds& sounds,
                                 const Medium& target) {
    RunSettings settings;
    settings.RunMode = run.mode;
    settings.Kind = run.kind;
    settings.Target = target;
    std::vector<SoundInput> inputs;
    if (run.three) {
        inputs.push_back(SoundInMemory("low.raw", sounds.low, false));
        inputs.push_back(SoundInMemory("mid.raw", sounds.mid, false));
        inputs.push_back(SoundInMemory("high.raw", sounds.high, false));
    } else {
        inputs.push_back(SoundInMemory("beep.raw", sounds.beep, false));
    }
    return MakeImage(settings, inputs);
}

// The golden tapes, made in memory; the tests' own reader finds on each the
// loader first (ASCII, the plan's text), the player's file, then the sounds
// with the bytes, names and load addresses of the same run's disk.
TEST(TapeMedium, BuildsTheGoldenTapesInMemory) {
    const Sounds sounds;
    for (const GoldenTape& run : kGoldenTapes) {
        SCOPED_TRACE(run.tape);
        const auto made = MakeTape(run, sounds, TapeMedium());
        ASSERT_TRUE(made) << RefusalText(made.Error());
        EXPECT_TRUE(test::SameBytes(Fixture(run.tape), made->Image));

        std::string error;
        const test::CdtTape tape = test::CheckCdt(made->Image, test::kCdt2000Baud, error);
        ASSERT_EQ(error, "");
        const auto disk = disk::ReadDiskImage(Fixture(run.disk));
        ASSERT_TRUE(disk);
        ASSERT_EQ(tape.Files.size(), disk->Files.size());
        // The disk holds the sounds, the player, then the loader; the tape
        // the loader, the player, then the sounds.
        std::vector<const disk::DiskFile*> order;
        order.push_back(&disk->Files.back());
        for (std::size_t i = disk->Files.size() - 1; i-- > 0;) {
            if (disk->Files[i].Name11 == "HIFI    BIN") {
                order.push_back(&disk->Files[i]);
            }
        }
        for (const disk::DiskFile& file : disk->Files) {
            if (&file != order.front() && file.Name11 != "HIFI    BIN") {
                order.push_back(&file);
            }
        }
        for (std::size_t i = 0; i < tape.Files.size(); ++i) {
            const test::CdtFile& got = tape.Files[i];
            const disk::DiskFile& want = *order[i];
            SCOPED_TRACE(got.Name);
            EXPECT_EQ(got.Name, base::DottedName(want.Name11));
            if (want.Header) {
                EXPECT_TRUE(test::SameBytes(disk::FileData(want), got.Data));
                EXPECT_EQ(got.FileType, 0x02);
                EXPECT_EQ(got.LoadAddress, want.Header->LoadAddress);
            } else {
                EXPECT_EQ(got.FileType, 0x16);
                EXPECT_TRUE(test::SameBytes(
                    std::span(reinterpret_cast<const std::uint8_t*>(made->Plan.LoaderText.data()),
                              made->Plan.LoaderText.size()),
                    got.Data));
            }
        }
        EXPECT_EQ(tape.Files.front().Name, "LOADER.BAS");
    }
}

// -v's last line: the files and the tape's length at its speed, which the
// tests' reader adds up from the blocks; the gauge's length is never less.
TEST(TapeMedium, SummaryGivesTheLengthAtTheSpeed) {
    const Sounds sounds;
    const GoldenTape& mode1 = kGoldenTapes[2];
    for (const auto& [speed, timing] : {std::pair{tape::kSpeedWrite1, test::kCdt2000Baud},
                                        std::pair{tape::kSpeedWrite0, test::kCdt1000Baud}}) {
        SCOPED_TRACE(speed.Baud);
        const Medium target = TapeMedium(speed);
        const auto made = MakeTape(mode1, sounds, target);
        ASSERT_TRUE(made);
        std::string error;
        const test::CdtTape tape = test::CheckCdt(made->Image, timing, error);
        ASSERT_EQ(error, "");
        const std::uint64_t seconds = (tape.TStates + 1'750'000) / 3'500'000;
        const std::string length = std::to_string(seconds / 60) + " min " +
                                   (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60) +
                                   " s";
        const std::string summary = target.Summary(made->Plan.Shapes(), made->Image);
        EXPECT_EQ(summary,
                  "Tape: 4 files, " + length + " at " + std::to_string(speed.Baud) + " baud\n");
        EXPECT_GE(target.Measure(made->Plan.Shapes())[0].Used * 3'500'000, tape.TStates);
        const std::vector<std::string> names = {"low.raw", "mid.raw", "high.raw"};
        const std::string report = DescribeRun(made->Plan, names, target, made->Image);
        EXPECT_EQ(report.substr(report.rfind("Tape:")), summary);
    }
    // 2000 baud: 43 s, 1000 baud: 61 s (the mode-1 golden tape).
    EXPECT_EQ(TapeMedium().Summary(MakeTape(mode1, sounds, TapeMedium())->Plan.Shapes(),
                                   Fixture("mode1.cdt")),
              "Tape: 4 files, 0 min 43 s at 2000 baud\n");
}

// A disk's directory keeps a run below 99 sounds; on a tape the loader's
// names and lines are the limit.
TEST(TapeMedium, HoldsAtMost99Sounds) {
    for (const std::size_t count : {99u, 100u}) {
        SoundBudget budget;
        budget.RunMode = Mode::kAllAtOnce;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_FALSE(AddToBudget(budget, "s.raw", 8));
        }
        const auto tape = PlanRun(budget, TapeMedium());
        const auto disk = PlanRun(budget, DiskMedium());
        ASSERT_FALSE(disk);
        EXPECT_EQ(disk.Error().Kind, base::ProblemKind::kDoesNotFit);
        if (count == 99) {
            ASSERT_TRUE(tape);
            EXPECT_NE(tape->LoaderText.find("\r\n239 load \"!SOUND-99.SND\"\r\n"),
                      std::string::npos);
            EXPECT_NE(tape->LoaderText.find("\r\n699 call &bca7: call &4000,16682,2: return\r\n"),
                      std::string::npos);
        } else {
            ASSERT_FALSE(tape);
            EXPECT_EQ(RefusalText(tape.Error()),
                      "There are 100 sounds: a loader plays at most 99 (SOUND-01 to "
                      "SOUND-99).\n");
        }
    }
}

// Mode 1's total is the disk's on a tape too, so that one command line makes
// either, and its refusal and its hint name the tape.
TEST(TapeMedium, Mode1TotalNamesTheTape) {
    const Bytes sound(104536, 0x80);
    RunSettings settings;
    settings.Target = TapeMedium();
    const std::vector<SoundInput> inputs(7, SoundInMemory("big.raw", sound, false));
    const auto made = MakeImage(settings, inputs);
    ASSERT_FALSE(made);
    EXPECT_EQ(RefusalText(made.Error()),
              "The total space needed by the sound files (721 kB) is too large for the tape (max "
              "704 kB).\n");
    EXPECT_EQ(HintFor(made.Error()),
              "hint: with 'big.raw' the sounds come to 721 kB (91.47 s at 8 kHz); a tape takes "
              "704 kB at most. Use fewer or shorter sounds, or make two tapes.");
}

}  // namespace
}  // namespace cpcdigi::core
