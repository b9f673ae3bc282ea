#include "tape/tape_image.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/cdt_check.hpp"
#include "support/field_tools.hpp"
#include "support/hex_dump.hpp"
#include "support/library_shortcuts.hpp"
#include "support/run_tool.hpp"
#include "support/tape_wav.hpp"
#include "tape/tape_fixture.hpp"

namespace cpcdigi::tape {
namespace {

using test::SameBytes;

struct SpeedCase {
    TapeSpeed Speed;
    test::CdtTiming Timing;
};
const SpeedCase kSpeeds[] = {{kSpeedWrite0, test::kCdt1000Baud},
                             {kSpeedWrite1, test::kCdt2000Baud}};

TapeImage FixtureTape(TapeSpeed speed) {
    TapeImage tape = StartTape(speed);
    for (const FixtureFile& file : FixtureFiles()) {
        AddFileToTape(tape, file.File());
    }
    return tape;
}

// Every record, header field, flag and byte, read by the tests' own reader.
TEST(TapeImage, ReadByAnIndependentReader) {
    for (const SpeedCase& speed : kSpeeds) {
        SCOPED_TRACE(speed.Speed.Baud);
        const TapeImage tape = FixtureTape(speed.Speed);
        std::string error;
        const test::CdtTape read = test::CheckCdt(tape.Bytes, speed.Timing, error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(read.LeadInMilliseconds, speed.Timing.LeadInMilliseconds);
        const auto files = FixtureFiles();
        ASSERT_EQ(read.Files.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].Dotted);
            const test::CdtFile& got = read.Files[i];
            EXPECT_EQ(got.Name, files[i].Dotted);
            EXPECT_TRUE(SameBytes(files[i].Data, got.Data));
            EXPECT_EQ(got.Blocks, (files[i].Data.size() + 2047) / 2048);
            if (files[i].Binary) {
                EXPECT_EQ(got.FileType, 0x02);
                EXPECT_EQ(got.LoadAddress, files[i].Binary->LoadAddress);
                EXPECT_EQ(got.EntryAddress, files[i].Binary->EntryAddress);
                EXPECT_EQ(got.LogicalLength, files[i].Data.size());
            } else {
                EXPECT_EQ(got.FileType, 0x16);  // ASCII, version 1
                EXPECT_EQ(got.LoadAddress, 0);
                EXPECT_EQ(got.EntryAddress, 0);
                EXPECT_EQ(got.LogicalLength, 0);
            }
        }
        EXPECT_EQ(tape.Files, 3u);
        EXPECT_EQ(tape.Blocks, 6u);
        EXPECT_EQ(read.Records.size(), 12u);
        // The playing time, added up from the blocks by the reader.
        EXPECT_EQ(tape.TStates, read.TStates);
        EXPECT_EQ(tzx::Microseconds(tape.TStates), (read.TStates * 2 + 3) / 7);
    }
}

// A hostile file of long pauses is refused before any sample is made.
TEST(TapeSound, RefusesATapeLongerThanACassette) {
    TapeImage tape = StartTape();
    for (int i = 0; i < 83; ++i) {  // 83 pauses of 65.535 s: 90 min 39 s
        tape.Bytes.insert(tape.Bytes.end(), {0x20, 0xFF, 0xFF});
    }
    const auto samples = test::TapeSamples(tape.Bytes);
    ASSERT_FALSE(samples.Ok());
    EXPECT_EQ(samples.Error().Reason,
              "the tape plays for more than 90 minutes, longer than a C90 cassette");
}

TEST(TapeImage, Signature) {
    const TapeImage tape = StartTape();
    EXPECT_TRUE(StartsLikeTape(tape.Bytes));
    const std::string dsk = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    EXPECT_FALSE(StartsLikeTape(std::vector<std::uint8_t>(dsk.begin(), dsk.end())));
    EXPECT_FALSE(
        StartsLikeTape(std::vector<std::uint8_t>(tape.Bytes.begin(), tape.Bytes.begin() + 7)));
    EXPECT_FALSE(StartsLikeTape({}));
}

// fuse-emulator-utils' tzxlist sees the text that names the tool, a pause,
// then for each record a turbo block with the firmware's timings and the
// record's length.
TEST(TapeImage, TzxlistListsTheBlocks) {
    if (const std::string missing = test::MissingTools({"tzxlist"}); !missing.empty()) {
        GTEST_SKIP() << missing << " (Debian package fuse-emulator-utils)";
    }
    const TapeImage tape = FixtureTape(kSpeedWrite1);
    std::string error;
    const test::CdtTape read = test::CheckCdt(tape.Bytes, test::kCdt2000Baud, error);
    ASSERT_EQ(error, "");
    test::TempDir dir;
    test::WriteBytes(dir.path / "tape.cdt", tape.Bytes);
    const test::ToolResult result = test::RunFieldTool("tzxlist", {"tape.cdt"}, dir.path);
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    std::vector<std::string> types;
    std::vector<std::string> lengths;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Block type") != std::string::npos) {
            types.push_back(line.substr(line.find("Block type")));
        } else if (line.find("Data length:") != std::string::npos) {
            lengths.push_back(line.substr(line.find("Data length:")));
        }
    }
    ASSERT_EQ(types.size(), 2 + read.Records.size());
    EXPECT_EQ(types[0], "Block type 0x30 (Comment)");
    EXPECT_EQ(read.Text, "Made by cpcdigi");
    EXPECT_EQ(types[1], "Block type 0x20 (Pause)");
    for (std::size_t i = 0; i < read.Records.size(); ++i) {
        EXPECT_EQ(types[2 + i], "Block type 0x11 (Turbo Speed Data)");
        EXPECT_EQ(lengths.at(i), "Data length: " + std::to_string(read.Records[i].OnTape.size()) +
                                     " bytes (8 bits in last byte used)");
    }
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = result.out.find(text); at != std::string::npos;
             at = result.out.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("4096 pilot pulses of 1169 tstates"), read.Records.size());
    EXPECT_EQ(count("Sync pulses of 585 and 585 tstates"), read.Records.size());
    EXPECT_EQ(count("Data bits are 585 (reset) and 1169 (set) tstates"), read.Records.size());
    EXPECT_EQ(count("Pause length: 20 ms"), 6u);
    EXPECT_EQ(count("Pause length: 1776 ms"), 3u);
    EXPECT_EQ(count("Pause length: 3776 ms"), 3u);
    EXPECT_EQ(count("  Length: 1798 ms"), 1u);  // the lead-in
}

// The tape's sound, measured: its length is the tape's to the sample, and the
// records decoded from its edges are the CDT's, byte for byte.
TEST(TapeSound, DecodesToTheRecords) {
    for (const SpeedCase& speed : kSpeeds) {
        SCOPED_TRACE(speed.Speed.Baud);
        const TapeImage tape = FixtureTape(speed.Speed);
        std::string error;
        const test::CdtTape read = test::CheckCdt(tape.Bytes, speed.Timing, error);
        ASSERT_EQ(error, "");
        const auto samples = test::TapeSamples(tape.Bytes);
        ASSERT_TRUE(samples.Ok()) << samples.Error().Reason;
        // Edges fall at exact sample positions, so no error builds up.
        EXPECT_EQ(samples->size(), (read.TStates * 44100 + 3'499'999) / 3'500'000);
        std::vector<int> values(samples->begin(), samples->end());
        const auto records = test::DecodeTapePulses(test::PulseLengths(values));
        ASSERT_EQ(records.size(), read.Records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(SameBytes(read.Records[i].OnTape, records[i]));
        }
    }
}

// Pulses in stretches between long ones (the gaps), each long one's length.
struct Stretches {
    std::vector<std::vector<std::size_t>> Pulses;
};

Stretches Split(const std::vector<std::size_t>& pulses, std::size_t longest) {
    Stretches stretches;
    stretches.Pulses.emplace_back();
    for (const std::size_t pulse : pulses) {
        if (pulse <= longest) {
            stretches.Pulses.back().push_back(pulse);
        } else {
            if (!stretches.Pulses.back().empty()) {
                stretches.Pulses.emplace_back();
            }
        }
    }
    if (stretches.Pulses.back().empty()) {
        stretches.Pulses.pop_back();
    }
    return stretches;
}

// fuse-emulator-utils' tape2wav renders our CDT with its own code; each of
// its pulses is ours within the quantisation of 44.1 kHz. (tape2wav rounds
// each pulse on its own and so drifts, where ours does not: lengths are
// compared, not positions. Its pauses keep the level of their first edge,
// where ours go low after 1 ms as TZX 1.20 says: the gaps between records
// are left out, their lengths being the CDT's, which tzxlist reads.)
TEST(TapeSound, PulsesMatchTape2wav) {
    if (const std::string missing = test::MissingTools({"tape2wav"}); !missing.empty()) {
        GTEST_SKIP() << missing << " (Debian package fuse-emulator-utils)";
    }
    const TapeImage tape = FixtureTape(kSpeedWrite1);
    test::TempDir dir;
    test::WriteBytes(dir.path / "tape.cdt", tape.Bytes);
    const test::ToolResult result =
        test::RunFieldTool("tape2wav", {"-r", "44100", "tape.cdt", "fuse.wav"}, dir.path);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto theirSamples = test::ReadWavSamples(test::ReadBytes(dir.path / "fuse.wav"));
    ASSERT_FALSE(theirSamples.empty());
    const auto ours = test::TapeSamples(tape.Bytes);
    ASSERT_TRUE(ours.Ok());

    // A one pulse is 14.7 samples at 2000 baud; the shortest gap is 20 ms.
    constexpr std::size_t kLongest = 40;
    const Stretches theirs = Split(test::PulseLengths(theirSamples), kLongest);
    const Stretches mine =
        Split(test::PulseLengths(std::vector<int>(ours->begin(), ours->end())), kLongest);
    ASSERT_EQ(mine.Pulses.size(), 12u);  // one a record
    ASSERT_EQ(theirs.Pulses.size(), mine.Pulses.size());
    for (std::size_t r = 0; r < mine.Pulses.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(theirs.Pulses[r].size(), mine.Pulses[r].size());
        for (std::size_t k = 0; k < mine.Pulses[r].size(); ++k) {
            const auto a = static_cast<long>(mine.Pulses[r][k]);
            const auto b = static_cast<long>(theirs.Pulses[r][k]);
            ASSERT_LE(std::labs(a - b), 1) << "pulse " << k;
        }
    }
}

}  // namespace
}  // namespace cpcdigi::tape
