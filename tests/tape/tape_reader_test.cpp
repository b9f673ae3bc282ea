#include "tape/tape_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cdt_check.hpp"
#include "support/hex_dump.hpp"
#include "support/run_tool.hpp"
#include "tape/tape_fixture.hpp"
#include "tape/tape_image.hpp"

namespace cpcdigi::tape {
namespace {

using test::SameBytes;

TapeImage FixtureTape(TapeSpeed speed) {
    TapeImage tape = StartTape(speed);
    for (const FixtureFile& file : FixtureFiles()) {
        AddFileToTape(tape, file.File());
    }
    return tape;
}

void ExpectFixtureFiles(const TapeContents& contents) {
    const auto files = FixtureFiles();
    ASSERT_EQ(contents.Files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].Dotted);
        const TapeFile& got = contents.Files[i];
        EXPECT_EQ(got.Name, files[i].Dotted);
        EXPECT_TRUE(SameBytes(files[i].Data, got.Data));
        EXPECT_EQ(got.Blocks, (files[i].Data.size() + 2047) / 2048);
        EXPECT_EQ(IsBinaryType(got.FileType), files[i].Binary.has_value());
        if (files[i].Binary) {
            EXPECT_EQ(got.LoadAddress, files[i].Binary->LoadAddress);
            EXPECT_EQ(got.EntryAddress, files[i].Binary->EntryAddress);
            EXPECT_EQ(got.LogicalLength, files[i].Data.size());
        }
    }
}

TEST(ReadTape, ReadsOurTapesBack) {
    for (const TapeSpeed speed : {kSpeedWrite0, kSpeedWrite1}) {
        SCOPED_TRACE(speed.Baud);
        const TapeImage tape = FixtureTape(speed);
        const auto contents = ReadTape(tape.Bytes);
        ASSERT_TRUE(contents.Ok()) << contents.Error().Reason;
        ExpectFixtureFiles(*contents);
        EXPECT_EQ(contents->Microseconds, tzx::Microseconds(tape.TStates));
    }
}

// ---- Tapes as other tools write them ----
void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put24(std::vector<std::uint8_t>& out, std::size_t value) {
    Put16(out, static_cast<unsigned>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
}

// Our records rewritten as other tools write them: the header records as
// standard speed blocks (&10, the Spectrum's timings, which the CPC reads by
// its leader as well), each data record as a pure tone (&12) for the leader,
// a pulse sequence (&13) for the sync bit and pure data (&14), then a pause
// (&20); each file in a group (&21, &22), after a text (&30) and archive
// information (&32).
std::vector<std::uint8_t> AsOtherToolsWrite(const std::vector<std::uint8_t>& ours,
                                            const test::CdtTape& read, test::CdtTiming timing) {
    std::vector<std::uint8_t> out(ours.begin(), ours.begin() + 10);
    const std::string text = "written by hand";
    out.push_back(0x30);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0x32);
    Put16(out, 1 + 2 + 5);
    out.insert(out.end(), {1, 0x00, 5, 'T', 'i', 't', 'l', 'e'});
    for (std::size_t i = 0; i < read.Records.size(); ++i) {
        const test::CdtRecord& record = read.Records[i];
        if (record.Sync == 0x2C) {
            const std::string group = "file";
            out.push_back(0x21);
            out.push_back(static_cast<std::uint8_t>(group.size()));
            out.insert(out.end(), group.begin(), group.end());
            out.push_back(0x10);
            Put16(out, record.PauseMilliseconds);
            Put16(out, static_cast<unsigned>(record.OnTape.size()));
            out.insert(out.end(), record.OnTape.begin(), record.OnTape.end());
        } else {
            out.push_back(0x12);
            Put16(out, timing.One);
            Put16(out, 4096);
            out.push_back(0x13);
            out.push_back(2);
            Put16(out, timing.Zero);
            Put16(out, timing.Zero);
            out.push_back(0x14);
            Put16(out, timing.Zero);
            Put16(out, timing.One);
            out.push_back(8);
            Put16(out, 0);
            Put24(out, record.OnTape.size());
            out.insert(out.end(), record.OnTape.begin(), record.OnTape.end());
            out.push_back(0x20);
            Put16(out, record.PauseMilliseconds);
            out.push_back(0x22);
        }
    }
    return out;
}

TEST(ReadTape, ReadsTheBlocksOtherToolsWrite) {
    const TapeImage tape = FixtureTape(kSpeedWrite0);
    std::string error;
    const test::CdtTape read = test::CheckCdt(tape.Bytes, test::kCdt1000Baud, error);
    ASSERT_EQ(error, "");
    const auto contents = ReadTape(AsOtherToolsWrite(tape.Bytes, read, test::kCdt1000Baud));
    ASSERT_TRUE(contents.Ok()) << contents.Error().Reason;
    ExpectFixtureFiles(*contents);
}

// A tape of other tools (tests/fixtures/others/README.md): every firmware
// file read whole, data records longer than 2 KB included, and the records
// of a custom loader noted with their TZX blocks and skipped to the end of
// their blocks, never read as records of the firmware.
TEST(ReadTape, ListsEveryFirmwareFileAndSkipsACustomLoadersRecords) {
    const auto cdt =
        test::ReadBytes(std::filesystem::path(CPCDIGI_FIXTURES) / "others" / "custom_loader.cdt");
    const auto contents = ReadTape(cdt);
    ASSERT_TRUE(contents.Ok()) << contents.Error().Reason;
    const auto pattern = [](std::size_t length, unsigned step, unsigned start) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * step + start);
        }
        return bytes;
    };
    struct Expected {
        std::string Name;
        std::uint16_t Load;
        std::size_t Blocks;
        std::vector<std::uint8_t> Data;
    };
    const std::vector<Expected> files = {
        {"GAME.BIN", 0x4000, 1, pattern(4278, 7, 1)},
        {"BIG.BIN", 0x0100, 1, pattern(14336, 13, 5)},
        {"SMALL.BIN", 0x8000, 2, pattern(2100, 3, 9)},
    };
    ASSERT_EQ(contents->Files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].Name);
        EXPECT_EQ(contents->Files[i].Name, files[i].Name);
        EXPECT_EQ(contents->Files[i].LoadAddress, files[i].Load);
        EXPECT_EQ(contents->Files[i].Blocks, files[i].Blocks);
        EXPECT_TRUE(SameBytes(files[i].Data, contents->Files[i].Data));
    }
    struct Skipped {
        std::size_t Block;  // from 0
        std::uint8_t Sync;
        std::size_t FilesBefore;
    };
    const std::vector<Skipped> skipped = {{4, 0x94, 1}, {5, 0x60, 1}, {6, 0x94, 1}, {13, 0x07, 3}};
    ASSERT_EQ(contents->Skipped.size(), skipped.size());
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(contents->Skipped[i].Block, skipped[i].Block);
        EXPECT_EQ(contents->Skipped[i].Sync, skipped[i].Sync);
        EXPECT_EQ(contents->Skipped[i].FilesBefore, skipped[i].FilesBefore);
    }
    EXPECT_EQ(FormatTapeListing(*contents),
              "GAME.BIN          4278 bytes  load &4000  1 block\n"
              "TZX blocks 5 to 7: 3 records of a custom loader (sync bytes &94, &60), skipped\n"
              "BIG.BIN          14336 bytes  load &0100  1 block\n"
              "SMALL.BIN         2100 bytes  load &8000  2 blocks\n"
              "TZX block 14: a record of a custom loader (sync byte &07), skipped\n"
              "\n"
              "3 files, 4 blocks, 3 min 41 s of tape\n");
}

// ---- Damaged tapes: one line naming the file, the block and the record ----
struct Damage {
    const char* What;
    std::function<void(std::vector<std::uint8_t>&, const test::CdtTape&)> Apply;
    std::string Reason;
};

// Where a record's bytes on tape start in the file: after the ID and the
// turbo block's 18 bytes of fields.
std::size_t OnTapeAt(const test::CdtRecord& record) {
    return record.BlockOffset + 1 + 18;
}

void Remove(std::vector<std::uint8_t>& cdt, const test::CdtRecord& first,
            const test::CdtRecord& last) {
    cdt.erase(cdt.begin() + static_cast<std::ptrdiff_t>(first.BlockOffset),
              cdt.begin() + static_cast<std::ptrdiff_t>(last.BlockOffset + last.BlockSize));
}

// The fixture's records: LOADER.BAS blocks 1-2 are records 0-3, SOUND-01.SND
// blocks 1-3 records 4-9, SOUND-02.SND block 1 records 10-11; the text is
// TZX block 1, the lead-in pause block 2, record r TZX block r + 3.
TEST(ReadTape, NamesWhatIsDamaged) {
    const Damage damages[] = {
        {"a flipped byte in a data record",
         [](auto& cdt, const auto& read) {
             cdt[OnTapeAt(read.Records[7]) + 1 + 2 * 258 + 10] ^= 0x10;
         },
         "SOUND-01.SND block 2: the data record's segment 3 fails its CRC"},
        {"a flipped byte in a segment's CRC",
         [](auto& cdt, const auto& read) {
             cdt[OnTapeAt(read.Records[11]) + 1 + 7 * 258 + 257] ^= 1;
         },
         "SOUND-02.SND block 1: the data record's segment 8 fails its CRC"},
        {"a flipped byte in a header record",
         [](auto& cdt, const auto& read) { cdt[OnTapeAt(read.Records[10]) + 1 + 19] ^= 0x01; },
         "SOUND-02.SND block 1: the header record fails its CRC"},
        {"a wrong sync byte",
         [](auto& cdt, const auto& read) { cdt[OnTapeAt(read.Records[7])] = 0x17; },
         "SOUND-01.SND block 2: the data record's sync byte is &17, not &16"},
        {"a block removed",
         [](auto& cdt, const auto& read) { Remove(cdt, read.Records[6], read.Records[7]); },
         "SOUND-01.SND: block 2 is missing (block 3 follows block 1)"},
        {"a file's last block removed",
         [](auto& cdt, const auto& read) { Remove(cdt, read.Records[8], read.Records[9]); },
         "SOUND-01.SND is cut: its block 2 is not its last, and SOUND-02.SND block 1 follows"},
        {"a header record removed",
         [](auto& cdt, const auto& read) { Remove(cdt, read.Records[6], read.Records[6]); },
         "TZX block 9: a data record with no header record before it"},
        {"a data record removed",
         [](auto& cdt, const auto& read) { Remove(cdt, read.Records[7], read.Records[7]); },
         "SOUND-01.SND block 2: the data record is missing (a header record follows)"},
        {"the file cut inside a data record",
         [](auto& cdt, const auto& read) {
             cdt.resize(OnTapeAt(read.Records[11]) + 1 + 3 * 258 + 100);
         },
         "SOUND-02.SND block 1: the data record is cut short in its segment 4 of 8"},
        {"the file cut between blocks",
         [](auto& cdt, const auto& read) {
             cdt.resize(read.Records[7].BlockOffset + read.Records[7].BlockSize);
         },
         "SOUND-01.SND is cut: its block 2 is not its last, and the tape ends"},
        {"the file cut before a record's sync byte",
         [](auto& cdt, const auto& read) { cdt.resize(OnTapeAt(read.Records[10])); },
         "TZX block 13: a record is cut short before its sync byte"},
        {"the file cut after a header record",
         [](auto& cdt, const auto& read) {
             cdt.resize(read.Records[10].BlockOffset + read.Records[10].BlockSize);
         },
         "SOUND-02.SND block 1: the tape ends before the data record"},
        {"a block of a kind not read",
         [](auto& cdt, const auto&) {
             cdt.insert(cdt.end(), {0x15, 0x00, 0x00});
         },
         "TZX block 15 (ID &15) is of a kind this reader does not read"},
        {"longer than a C90 cassette",
         [](auto& cdt, const auto&) {
             for (int i = 0; i < 83; ++i) {  // 83 pauses of 65.535 s: 90 min 39 s
                 cdt.insert(cdt.end(), {0x20, 0xFF, 0xFF});
             }
         },
         "the tape plays for more than 90 minutes, longer than a C90 cassette"},
        {"not a tape", [](auto& cdt, const auto&) { cdt[0] = 'z'; },
         "not a TZX tape image: it does not start with \"ZXTape!\""},
    };
    const TapeImage tape = FixtureTape(kSpeedWrite1);
    std::string error;
    const test::CdtTape read = test::CheckCdt(tape.Bytes, test::kCdt2000Baud, error);
    ASSERT_EQ(error, "");
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.What);
        std::vector<std::uint8_t> cdt = tape.Bytes;
        damage.Apply(cdt, read);
        const auto contents = ReadTape(cdt);
        ASSERT_FALSE(contents.Ok());
        EXPECT_EQ(contents.Error().Kind, base::ProblemKind::kMalformed);
        EXPECT_EQ(contents.Error().Reason, damage.Reason);
    }
}

TEST(TapeListing, OneLineAFile) {
    const TapeImage tape = FixtureTape(kSpeedWrite1);
    const auto contents = ReadTape(tape.Bytes);
    ASSERT_TRUE(contents.Ok());
    const std::string loaderSize = std::to_string(FixtureFiles()[0].Data.size());
    const std::string expected = "LOADER.BAS      " + std::string(6 - loaderSize.size(), ' ') +
                                 loaderSize +
                                 " bytes  ASCII  2 blocks\n"
                                 "SOUND-01.SND      5000 bytes  load &4066  3 blocks\n"
                                 "SOUND-02.SND      2048 bytes  load &1000  1 block\n"
                                 "\n"
                                 "3 files, 6 blocks, " +
                                 TapeLengthText(tzx::Microseconds(tape.TStates)) + " of tape\n";
    EXPECT_EQ(FormatTapeListing(*contents), expected);
}

TEST(TapeListing, LengthInMinutesAndSeconds) {
    struct Case {
        std::uint64_t Microseconds;
        const char* Text;
    };
    const Case cases[] = {
        {0, "0 min 00 s"},          {499'999, "0 min 00 s"},      {500'000, "0 min 01 s"},
        {61'000'000, "1 min 01 s"}, {599'500'000, "10 min 00 s"}, {425'400'000, "7 min 05 s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TapeLengthText(c.Microseconds), c.Text);
    }
}

}  // namespace
}  // namespace cpcdigi::tape
