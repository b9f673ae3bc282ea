// cpcdigi-preview on tapes: the golden CDTs listed, their sounds rendered as
// the same runs' disks render them, their loader written out, and damaged
// tapes refused in one line naming the file, the block and the record.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/cdt_check.hpp"
#include "support/field_tools.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "support/tool_messages.hpp"

namespace cpcdigi::app {
namespace {

namespace stdfs = std::filesystem;
using test::ReadBytes;
using test::SameBytes;
using test::TempDir;
using test::ToolResult;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

const stdfs::path kGolden = stdfs::path(CPCDIGI_FIXTURES) / "golden";

ToolResult RunPreview(const std::vector<std::string>& args, const stdfs::path& directory) {
    return test::RunProgram(CPCDIGI_PREVIEW_EXE, args, directory);
}

std::set<std::string> Listing(const stdfs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string NotATape(const std::string& image, const std::string& reason) {
    return "cpcdigi-preview: '" + image + "' is not a valid CPC tape image: " + reason + "\n";
}

// The files in the order they lie on the tape, their bytes, load addresses
// and blocks (2,600 bytes take two blocks of 2,048), and the length the
// tests' reader adds up from the blocks.
TEST(TapePreview, ListsTheGoldenTapes) {
    struct Case {
        const char* tape;
        std::string listing;
    };
    const std::vector<Case> cases = {
        {"mode1.cdt",
         "LOADER.BAS        1737 bytes  ASCII  1 block\n"
         "SOUND-01.SND       250 bytes  load &4066  1 block\n"
         "SOUND-02.SND       384 bytes  load &4066  1 block\n"
         "SOUND-03.SND       650 bytes  load &4066  1 block\n"
         "\n"
         "4 files, 4 blocks, 0 min 43 s of tape\n"},
        {"hifi.cdt",
         "LOADER.BAS         821 bytes  ASCII  1 block\n"
         "HIFI.BIN          1024 bytes  load &3F00  1 block\n"
         "SOUND-01.HFI      1000 bytes  load &4300  1 block\n"
         "SOUND-02.HFI      1537 bytes  load &46E8  1 block\n"
         "SOUND-03.HFI      2600 bytes  load &4CE9  2 blocks\n"
         "\n"
         "5 files, 6 blocks, 1 min 13 s of tape\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tape);
        const ToolResult result = RunPreview({c.tape}, kGolden);
        EXPECT_EQ(result.exitStatus, test::kExitSuccess);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.listing);
        std::string error;
        const test::CdtTape tape =
            test::CheckCdt(ReadBytes(kGolden / c.tape), test::kCdt2000Baud, error);
        ASSERT_EQ(error, "");
        const std::uint64_t seconds = (tape.TStates + 1'750'000) / 3'500'000;
        EXPECT_NE(c.listing.find(std::to_string(seconds / 60) + " min " +
                                 std::to_string(seconds % 60 / 10) + std::to_string(seconds % 10) +
                                 " s of tape"),
                  std::string::npos);
    }
}

// Each sound of a tape comes out as the same run's disk gives it, WAV for
// WAV (the player's file is no sound); --loader writes the tape's loader.
TEST(TapePreview, RendersTheSoundsAsTheDiskDoes) {
    for (const char* run : {"single", "mode1", "mode2", "hifi"}) {
        SCOPED_TRACE(run);
        TempDir dir;
        stdfs::create_directory(dir.path / "tape");
        stdfs::create_directory(dir.path / "disk");
        const std::string tape = (kGolden / (std::string(run) + ".cdt")).string();
        const std::string disk = (kGolden / (std::string(run) + ".dsk")).string();
        const ToolResult fromTape = RunPreview({"--loader", tape, "tape"}, dir.path);
        ASSERT_EQ(fromTape.exitStatus, test::kExitSuccess) << fromTape.err;
        ASSERT_EQ(RunPreview({disk, "disk"}, dir.path).exitStatus, test::kExitSuccess);
        std::set<std::string> sounds = Listing(dir.path / "tape");
        ASSERT_EQ(sounds.erase("LOADER.BAS"), 1u);
        EXPECT_EQ(sounds, Listing(dir.path / "disk"));
        EXPECT_FALSE(sounds.empty());
        for (const std::string& name : sounds) {
            EXPECT_TRUE(
                SameBytes(ReadBytes(dir.path / "disk" / name), ReadBytes(dir.path / "tape" / name)))
                << name;
        }
        std::string error;
        const test::CdtTape read = test::CheckCdt(ReadBytes(tape), test::kCdt2000Baud, error);
        ASSERT_EQ(error, "");
        Bytes loader = read.Files.at(0).Data;
        ASSERT_EQ(loader.back(), 0x1A);
        loader.pop_back();
        EXPECT_TRUE(SameBytes(loader, ReadBytes(dir.path / "tape" / "LOADER.BAS")));
    }
}

// Another tool's tape (tests/fixtures/others/README.md): every firmware file
// listed and rendered, the records of a custom loader named with their TZX
// blocks, and the tape's length as tzxlist adds it up from its blocks.
TEST(TapePreview, ListsOtherToolsTapesAndNamesACustomLoadersRecords) {
    const stdfs::path others = stdfs::path(CPCDIGI_FIXTURES) / "others";
    TempDir dir;
    const ToolResult result =
        RunPreview({(others / "custom_loader.cdt").string(), "out"}, dir.path);
    EXPECT_EQ(result.exitStatus, test::kExitSuccess) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, result.out.find("\nWrote")),
              "GAME.BIN          4278 bytes  load &4000  1 block\n"
              "TZX blocks 5 to 7: 3 records of a custom loader (sync bytes &94, &60), skipped\n"
              "BIG.BIN          14336 bytes  load &0100  1 block\n"
              "SMALL.BIN         2100 bytes  load &8000  2 blocks\n"
              "TZX block 14: a record of a custom loader (sync byte &07), skipped\n"
              "\n"
              "3 files, 4 blocks, 3 min 41 s of tape");
    EXPECT_EQ(Listing(dir.path / "out"),
              (std::set<std::string>{"GAME.BIN.wav", "BIG.BIN.wav", "SMALL.BIN.wav"}));
    if (const std::string missing = test::MissingTools({"tzxlist"}); !missing.empty()) {
        GTEST_SKIP() << missing << " (Debian package fuse-emulator-utils)";
    }
    const ToolResult listed = test::RunFieldTool("tzxlist", {"custom_loader.cdt"}, others);
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("Total tape duration: 3 min, 41.12 sec"), std::string::npos)
        << listed.out;
}

// A golden tape damaged as a tape is: a byte flipped in a record, a block
// lost, the file cut short. Records: LOADER.BAS 0-1, HIFI.BIN 2-3, then each
// sound's; SOUND-03.HFI's blocks are records 8-9 and 10-11.
TEST(TapePreview, ADamagedTapeIsRefusedInOneLine) {
    struct Damage {
        const char* what;
        const char* golden;
        std::function<void(Bytes&, const test::CdtTape&)> apply;
        std::string reason;
    };
    const auto onTape = [](const test::CdtRecord& record) { return record.BlockOffset + 1 + 18; };
    const std::vector<Damage> damages = {
        {"a flipped byte in a data record", "mode1.cdt",
         [&](Bytes& cdt, const test::CdtTape& tape) {
             cdt.at(onTape(tape.Records[5]) + 1 + 10) ^= 0x01;
         },
         "SOUND-02.SND block 1: the data record's segment 1 fails its CRC"},
        {"a flipped byte in a header record", "hifi.cdt",
         [&](Bytes& cdt, const test::CdtTape& tape) {
             cdt.at(onTape(tape.Records[10]) + 1 + 40) ^= 0x80;  // past the fields
         },
         "SOUND-03.HFI block 2: the header record fails its CRC"},
        {"a block missing", "hifi.cdt",
         [](Bytes& cdt, const test::CdtTape& tape) {
             const auto from = static_cast<std::ptrdiff_t>(tape.Records[8].BlockOffset);
             const auto to = static_cast<std::ptrdiff_t>(tape.Records[10].BlockOffset);
             cdt.erase(cdt.begin() + from, cdt.begin() + to);
         },
         "SOUND-03.HFI: block 1 is missing (the file starts at block 2)"},
        {"the file cut inside a data record", "mode1.cdt",
         [&](Bytes& cdt, const test::CdtTape& tape) { cdt.resize(onTape(tape.Records[5]) + 100); },
         "SOUND-02.SND block 1: the data record is cut short in its segment 1 of 2"},
        {"the file cut between blocks", "hifi.cdt",
         [](Bytes& cdt, const test::CdtTape& tape) { cdt.resize(tape.Records[10].BlockOffset); },
         "SOUND-03.HFI is cut: its block 1 is not its last, and the tape ends"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        Bytes cdt = ReadBytes(kGolden / damage.golden);
        std::string error;
        const test::CdtTape tape = test::CheckCdt(cdt, test::kCdt2000Baud, error);
        ASSERT_EQ(error, "");
        damage.apply(cdt, tape);
        TempDir dir;
        WriteBytes(dir.path / "bad.cdt", cdt);
        stdfs::create_directory(dir.path / "out");
        const ToolResult result = RunPreview({"bad.cdt", "out"}, dir.path);
        EXPECT_EQ(result.exitStatus, test::kExitFailure);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, NotATape("bad.cdt", damage.reason));
        EXPECT_TRUE(Listing(dir.path / "out").empty());
    }
}

// A file that starts as a tape but is larger than any tape read here is
// refused by its size, without being read (a sparse file).
TEST(TapePreview, AHugeTapeIsRefusedByItsSize) {
    TempDir dir;
    WriteBytes(dir.path / "huge.cdt", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
    stdfs::resize_file(dir.path / "huge.cdt", std::uintmax_t{40} << 20);
    const ToolResult result = RunPreview({"huge.cdt"}, dir.path);
    EXPECT_EQ(result.exitStatus, test::kExitFailure);
    EXPECT_EQ(
        result.err,
        NotATape("huge.cdt", "the file is larger than any CDT image read here (41943040 bytes)"));
}

}  // namespace
}  // namespace cpcdigi::app
