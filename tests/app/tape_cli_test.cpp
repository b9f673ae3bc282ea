// cpcdigi writing tapes, run as the user runs it: an image name ending in
// .cdt, --baud, --tape-wav and what each refuses; the tapes read by the tests'
// own CDT reader and by tzxlist, the tape's sound decoded back from its edges.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cdt_check.hpp"
#include "support/field_tools.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/tape_wav.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::ReadBytes;
using test::RunCpcdigi;
using test::SameBytes;
using test::TempDir;
using test::ToolResult;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

const stdfs::path kGolden = stdfs::path(CPCDIGI_FIXTURES) / "golden";

// A directory holding the golden run's three sounds.
struct Workspace {
    Workspace() {
        for (const char* sound : {"low.raw", "mid.raw", "high.raw"}) {
            stdfs::copy_file(kGolden / sound, dir.path / sound);
        }
    }
    // `head`, then the three sounds.
    ToolResult Run(std::vector<std::string> head) const {
        for (const char* sound : {"low.raw", "mid.raw", "high.raw"}) {
            head.push_back(sound);
        }
        return RunCpcdigi(head, dir.path);
    }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(dir.path)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    TempDir dir;
};

const std::set<std::string> kSounds = {"high.raw", "low.raw", "mid.raw"};

std::set<std::string> SoundsAnd(std::initializer_list<std::string> more) {
    std::set<std::string> names = kSounds;
    names.insert(more);
    return names;
}

// What cpcdigi prints for a usage error: the line saying what is wrong, then
// the usage it prints when called with nothing.
// What a mistake in the options prints on standard error: what is wrong,
// then the usage (as too few arguments print it).
std::string UsageError(const std::string& line) {
    TempDir dir;
    return "cpcdigi: " + line + "\n" + RunCpcdigi({"1"}, dir.path).out;
}

// A CDT is a TZX file: .tzx names a tape too.
TEST(TapeCommandLine, AnImageNameEndingInCdtOrTzxInAnyCaseMakesATape) {
    const Bytes tape = ReadBytes(kGolden / "mode1.cdt");
    for (const char* name : {"t.cdt", "T.CDT", "t.Cdt", "t.dsk.cdt", "t.tzx", "T.TZX", "t.Tzx"}) {
        SCOPED_TRACE(name);
        const Workspace work;
        const ToolResult result = work.Run({"1", name});
        ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.out << result.err;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_TRUE(SameBytes(tape, ReadBytes(work.dir.path / name)));
    }
    const Workspace work;
    ASSERT_EQ(work.Run({"1", "t.cdt.dsk"}).exitStatus, test::kExitSuccess);
    EXPECT_TRUE(
        SameBytes(ReadBytes(kGolden / "mode1.dsk"), ReadBytes(work.dir.path / "t.cdt.dsk")));
}

// --baud (or --baud=) anywhere before "--": 1000 baud is the firmware's
// SPEED WRITE 0 timing, 2000 the default.
TEST(TapeCommandLine, BaudChoosesTheSpeed) {
    const Bytes golden = ReadBytes(kGolden / "mode2.cdt");
    for (const auto& head : {std::vector<std::string>{"--baud", "2000", "2", "t.cdt"},
                             std::vector<std::string>{"2", "--baud=2000", "t.cdt"},
                             std::vector<std::string>{"2", "t.cdt", "--baud", "02000"}}) {
        const Workspace work;
        ASSERT_EQ(work.Run(head).exitStatus, test::kExitSuccess);
        EXPECT_TRUE(SameBytes(golden, ReadBytes(work.dir.path / "t.cdt")));
    }
    const Workspace work;
    const ToolResult result = work.Run({"-v", "--baud", "1000", "2", "t.cdt"});
    ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.out;
    EXPECT_EQ(result.out.substr(result.out.rfind("Tape:")),
              "Tape: 4 files, 1 min 01 s at 1000 baud\n");
    std::string error;
    const test::CdtTape slow =
        test::CheckCdt(ReadBytes(work.dir.path / "t.cdt"), test::kCdt1000Baud, error);
    ASSERT_EQ(error, "");
    const test::CdtTape fast = test::CheckCdt(golden, test::kCdt2000Baud, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(slow.Files.size(), fast.Files.size());
    for (std::size_t i = 0; i < slow.Files.size(); ++i) {
        EXPECT_EQ(slow.Files[i].Name, fast.Files[i].Name);
        EXPECT_TRUE(SameBytes(fast.Files[i].Data, slow.Files[i].Data));
    }
}

// Mistakes in the tape's options are usage errors, found before any sound is
// read: nothing is written.
TEST(TapeCommandLine, OptionMistakesAreUsageErrors) {
    const std::string badBaud = UsageError("--baud takes 1000 or 2000.");
    const std::string notTape = "is for a tape image: a DiskName ending in .cdt.";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"--baud", "3000", "1", "t.cdt", "low.raw"}, badBaud},
        {{"--baud", "1000x", "1", "t.cdt", "low.raw"}, badBaud},
        {{"--baud=fast", "1", "t.cdt", "low.raw"}, badBaud},
        {{"--baud=", "1", "t.cdt", "low.raw"}, badBaud},
        {{"--baud", "-2000", "1", "t.cdt", "low.raw"}, badBaud},
        {{"1", "t.cdt", "low.raw", "--baud"}, badBaud},
        {{"--baud", "1000", "1", "t.dsk", "low.raw"}, UsageError("--baud " + notTape)},
        {{"--tape-wav", "t.wav", "1", "t.dsk", "low.raw"}, UsageError("--tape-wav " + notTape)},
        {{"--tape-wav", "t.wav", "1", "t.cdt.dsk", "low.raw"}, UsageError("--tape-wav " + notTape)},
        {{"1", "t.cdt", "low.raw", "--tape-wav"},
         UsageError("--tape-wav needs the name of the WAV file.")},
        {{"--tape-wav=", "1", "t.cdt", "low.raw"},
         UsageError("--tape-wav needs the name of the WAV file.")},
        {{"--tape-wav", "./t.cdt", "1", "t.cdt", "low.raw"},
         UsageError("--tape-wav names the tape image itself.")},
        // Given twice, neither the first nor the last wins.
        {{"--baud", "1000", "1", "t.cdt", "low.raw", "--baud=2000"},
         UsageError("--baud is given twice.")},
        {{"--baud=1000", "--baud", "1000", "1", "t.cdt", "low.raw"},
         UsageError("--baud is given twice.")},
        {{"--tape-wav", "a.wav", "--tape-wav=b.wav", "1", "t.cdt", "low.raw"},
         UsageError("--tape-wav is given twice.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Workspace work;
        const ToolResult result = RunCpcdigi(c.args, work.dir.path);
        EXPECT_EQ(result.exitStatus, test::kExitRefused);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.out);
        EXPECT_EQ(work.Files(), kSounds);
    }
}

// --tape-wav naming the image by any other spelling, which the WAV written
// first would then be replaced by: refused before anything is read, whether
// the image exists (the same file) or not (the same name in the same
// directory, links followed).
TEST(TapeCommandLine, TapeWavNamingTheImageHoweverSpeltIsRefused) {
    for (const bool imageExists : {false, true}) {
        SCOPED_TRACE(imageExists ? "the image exists" : "no image yet");
        const Workspace work;
        stdfs::create_directory(work.dir.path / "sub");
        stdfs::create_directory_symlink(".", work.dir.path / "here");
        if (imageExists) {
            stdfs::copy_file(kGolden / "mode1.cdt", work.dir.path / "t.cdt");
        }
        const std::set<std::string> before = work.Files();
        for (const std::string& wav :
             {std::string("t.cdt"), std::string("./t.cdt"), (work.dir.path / "t.cdt").string(),
              std::string("sub/../t.cdt"), std::string("here/t.cdt"),
              (work.dir.path / "here" / "sub" / ".." / "t.cdt").string()}) {
            SCOPED_TRACE(wav);
            const ToolResult result = work.Run({"--tape-wav", wav, "1", "t.cdt"});
            EXPECT_EQ(result.exitStatus, test::kExitRefused);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, UsageError("--tape-wav names the tape image itself."));
            EXPECT_EQ(work.Files(), before);
        }
    }
    // An image name that is a link to where the WAV would go.
    const Workspace work;
    stdfs::create_symlink("k.wav", work.dir.path / "t.cdt");
    const ToolResult result = work.Run({"--tape-wav", "k.wav", "1", "t.cdt"});
    EXPECT_EQ(result.exitStatus, test::kExitRefused);
    EXPECT_EQ(result.err, UsageError("--tape-wav names the tape image itself."));
    EXPECT_FALSE(stdfs::exists(work.dir.path / "k.wav"));
}

// The tape's sound: a 16-bit mono WAV at 44.1 kHz whose edges, decoded as a
// CPC's cassette input reads them, give every record of the CDT, byte for byte.
TEST(TapeWav, IsWrittenAndDecodesBackToTheRecords) {
    for (const char* baud : {"2000", "1000"}) {
        SCOPED_TRACE(baud);
        const Workspace work;
        const ToolResult result = work.Run({"--tape-wav", "t.wav", "--baud", baud, "1", "t.cdt"});
        ASSERT_EQ(result.exitStatus, test::kExitSuccess) << result.out << result.err;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(work.Files(), SoundsAnd({"t.cdt", "t.wav"}));
        const Bytes wav = ReadBytes(work.dir.path / "t.wav");
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(wav[22] | wav[23] << 8, 1);                                      // mono
        EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16 | wav[27] << 24, 44100);  // rate
        EXPECT_EQ(wav[34], 16);                                                    // bits
        std::string error;
        const test::CdtTape tape = test::CheckCdt(
            ReadBytes(work.dir.path / "t.cdt"),
            baud == std::string("2000") ? test::kCdt2000Baud : test::kCdt1000Baud, error);
        ASSERT_EQ(error, "");
        const auto records = test::DecodeTapePulses(test::PulseLengths(test::ReadWavSamples(wav)));
        ASSERT_EQ(records.size(), tape.Records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(SameBytes(tape.Records[i].OnTape, records[i]));
        }
        // It lasts as long as the tape, to the sample.
        EXPECT_EQ((wav.size() - 44) / 2, (tape.TStates * 44100 + 3'499'999) / 3'500'000);
    }
}

// The WAV never replaces a file, not even a link whose target is missing; the
// run is refused before anything is written.
TEST(TapeWav, NeverReplacesAFile) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a dangling link" : "a file");
        const Workspace work;
        if (link) {
            stdfs::create_symlink("nowhere.wav", work.dir.path / "t.wav");
        } else {
            WriteBytes(work.dir.path / "t.wav", {'o', 'l', 'd'});
        }
        WriteBytes(work.dir.path / "t.cdt", {});
        const ToolResult result = work.Run({"--tape-wav", "t.wav", "1", "t.cdt"});
        EXPECT_EQ(result.exitStatus, test::kExitRefused);
        EXPECT_EQ(result.out, "The file 't.wav' exists: it is left as it is.\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadBytes(work.dir.path / "t.cdt").size(), 0u);
        EXPECT_EQ(work.Files(), SoundsAnd({"t.cdt", "t.wav"}));
        if (!link) {
            EXPECT_EQ(ReadBytes(work.dir.path / "t.wav"), (Bytes{'o', 'l', 'd'}));
        }
    }
    // A sound given as the WAV's name exists too.
    const Workspace work;
    const ToolResult result = work.Run({"--tape-wav", "low.raw", "1", "t.cdt"});
    EXPECT_EQ(result.exitStatus, test::kExitRefused);
    EXPECT_EQ(result.out, "The file 'low.raw' exists: it is left as it is.\n");
    EXPECT_EQ(work.Files(), kSounds);
}

// The sound is written first; when the image then cannot be written, the
// sound is removed: a run leaves both files or neither.
TEST(TapeWav, AnImageThatCannotBeWrittenLeavesNoSound) {
    const Workspace work;
    const ToolResult result = work.Run({"--tape-wav", "t.wav", "1", "missing/t.cdt"});
    EXPECT_EQ(result.exitStatus, test::kExitFailure);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("cpcdigi: cannot write 'missing/t.cdt': ", 0), 0u) << result.err;
    EXPECT_EQ(work.Files(), kSounds);
}

// The checks on an existing image, worded for a tape: a tape this tool made
// (it opens with the text block "Made by cpcdigi") or an empty file is
// replaced; another tool's tape only with --force, and a disk image, a sound
// or any other file never.
TEST(TapeCommandLine, ReplacesOnlyItsOwnTapeOrAnEmptyFile) {
    const Bytes golden = ReadBytes(kGolden / "mode1.cdt");
    const Bytes header = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    const auto withBlocks = [&](const Bytes& blocks) {
        Bytes tape = header;
        tape.insert(tape.end(), blocks.begin(), blocks.end());
        return tape;
    };
    const std::string notATape =
        "The file 't.cdt' exists and is not a tape image: it is left as it is.\n";
    const std::string others =
        "cpcdigi: 't.cdt' is an image made by another tool: it is left as it is; --force "
        "replaces it\n";
    struct Case {
        const char* what;
        Bytes old;
        std::string out;  // a refusal on standard output
        std::string err;  // another tool's tape, on standard error
        bool force = false;
    };
    const std::vector<Case> cases = {
        {"our own tape", ReadBytes(kGolden / "single.cdt"), "", ""},
        {"an empty file", {}, "", ""},
        {"another tool's tape", withBlocks({0x20, 0xE8, 0x03}), "", others},
        {"another tool's tape, named in its text block",
         withBlocks({0x30, 8, 'T', 'a', 'p', 'e', 'M', 'a', 'k', 'e', 0x20, 0xE8, 0x03}), "",
         "cpcdigi: 't.cdt' is an image made by another tool (creator 'TapeMake'): it is left "
         "as it is; --force replaces it\n"},
        {"a text block that only starts as ours",
         withBlocks({0x30, 7, 'M', 'a', 'd', 'e', ' ', 'b', 'y'}), "",
         "cpcdigi: 't.cdt' is an image made by another tool (creator 'Made by'): it is left "
         "as it is; --force replaces it\n"},
        {"another tool's tape, with --force", withBlocks({0x20, 0xE8, 0x03}), "", "", true},
        {"a disk image", ReadBytes(kGolden / "single.dsk"), notATape, ""},
        {"a disk image, with --force", ReadBytes(kGolden / "single.dsk"), notATape, "", true},
        {"text", {'h', 'i'}, notATape, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Workspace work;
        WriteBytes(work.dir.path / "t.cdt", c.old);
        const ToolResult result =
            work.Run(c.force ? std::vector<std::string>{"--force", "1", "t.cdt"}
                             : std::vector<std::string>{"1", "t.cdt"});
        const bool replaced = c.out.empty() && c.err.empty();
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exitStatus, replaced ? test::kExitSuccess : test::kExitRefused);
        EXPECT_TRUE(SameBytes(replaced ? golden : c.old, ReadBytes(work.dir.path / "t.cdt")));
    }
    const Workspace work;
    stdfs::copy_file(kGolden / "low.raw", work.dir.path / "low.cdt");
    const ToolResult result = RunCpcdigi({"1", "low.cdt", "low.cdt"}, work.dir.path);
    EXPECT_EQ(result.exitStatus, test::kExitRefused);
    EXPECT_EQ(result.out, "The tape image 'low.cdt' would replace the sound file 'low.cdt'!\n");
    EXPECT_TRUE(SameBytes(ReadBytes(kGolden / "low.raw"), ReadBytes(work.dir.path / "low.cdt")));
}

// fuse-emulator-utils' tzxlist lists each golden tape: the text that names
// the tool, the lead-in pause, then a turbo block with the firmware's 2000-baud timing for each
// record, the records of each file's blocks in order.
TEST(TapeCommandLine, TzxlistListsTheGoldenTapes) {
    if (const std::string missing = test::MissingTools({"tzxlist"}); !missing.empty()) {
        GTEST_SKIP() << missing << " (Debian package fuse-emulator-utils)";
    }
    for (const char* name : {"single.cdt", "mode1.cdt", "mode2.cdt", "hifi.cdt"}) {
        SCOPED_TRACE(name);
        std::string error;
        const test::CdtTape tape =
            test::CheckCdt(ReadBytes(kGolden / name), test::kCdt2000Baud, error);
        ASSERT_EQ(error, "");
        const ToolResult result = test::RunFieldTool("tzxlist", {name}, kGolden);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        std::vector<std::string> types;
        std::vector<std::string> lengths;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Block type") != std::string::npos) {
                types.push_back(line.substr(line.find("Block type")));
            } else if (line.find("Data length:") != std::string::npos) {
                lengths.push_back(line.substr(line.find("Data length:")));
            } else if (line.find("pilot pulses") != std::string::npos) {
                EXPECT_NE(line.find("4096 pilot pulses of 1169 tstates"), std::string::npos);
            }
        }
        ASSERT_EQ(types.size(), 2 + tape.Records.size());
        EXPECT_EQ(types[0], "Block type 0x30 (Comment)");
        EXPECT_NE(result.out.find("  Comment: Made by cpcdigi\n"), std::string::npos);
        EXPECT_EQ(types[1], "Block type 0x20 (Pause)");
        for (std::size_t i = 0; i < tape.Records.size(); ++i) {
            EXPECT_EQ(types[2 + i], "Block type 0x11 (Turbo Speed Data)");
            EXPECT_EQ(lengths.at(i),
                      "Data length: " + std::to_string(tape.Records[i].OnTape.size()) +
                          " bytes (8 bits in last byte used)");
        }
    }
}

}  // namespace
}  // namespace cpcdigi::app
