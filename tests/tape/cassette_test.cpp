#include "tape/cassette.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "support/cdt_check.hpp"
#include "support/hex_dump.hpp"
#include "tape/tape_image.hpp"

namespace cpcdigi::tape {
namespace {

using test::SameBytes;

// The catalogue's check value of CRC-16/GENIBUS (poly &1021, init &FFFF, not
// reflected, output inverted), the variant the firmware guide describes.
TEST(CassetteCrc, CheckValue) {
    const std::string_view check = "123456789";
    const std::vector<std::uint8_t> bytes(check.begin(), check.end());
    EXPECT_EQ(SegmentCrc(bytes), 0xD64E);
    EXPECT_EQ(test::CassetteCrc(bytes.data(), bytes.size()), 0xD64E);
}

// Block 2 of a 3000-byte binary file loading at &4066, entered at &4000,
// field by field from the header record's layout.
TEST(HeaderRecord, WorkedByHand) {
    HeaderFields fields;
    fields.Name = TapeName("SOUND-01SND");
    fields.BlockNumber = 2;
    fields.LastBlock = true;
    fields.FileType = kFileTypeBinary;
    fields.DataLength = 3000 - 2048;
    fields.DataLocation = 0x4066 + 2048;
    fields.FirstBlock = false;
    fields.LogicalLength = 3000;
    fields.EntryAddress = 0x4000;
    std::vector<std::uint8_t> expected(64, 0x00);
    const std::string_view name = "SOUND-01.SND";  // then four NULs
    std::copy(name.begin(), name.end(), expected.begin());
    expected[16] = 0x02;                       // block number
    expected[17] = 0xFF;                       // last block
    expected[18] = 0x02;                       // binary
    expected[19] = 0xB8, expected[20] = 0x03;  // 952 bytes in this block
    expected[21] = 0x66, expected[22] = 0x48;  // from &4866
    expected[23] = 0x00;                       // not the first block
    expected[24] = 0xB8, expected[25] = 0x0B;  // 3000 bytes in the file
    expected[26] = 0x00, expected[27] = 0x40;  // entry &4000
    const auto record = MakeHeaderRecord(fields);
    EXPECT_TRUE(SameBytes(expected, record));

    const HeaderFields back = ReadHeaderRecord(record);
    EXPECT_EQ(back.Name, fields.Name);
    EXPECT_EQ(back.BlockNumber, 2);
    EXPECT_TRUE(back.LastBlock);
    EXPECT_FALSE(back.FirstBlock);
    EXPECT_EQ(back.FileType, 0x02);
    EXPECT_EQ(back.DataLength, 952);
    EXPECT_EQ(back.DataLocation, 0x4866);
    EXPECT_EQ(back.LogicalLength, 3000);
    EXPECT_EQ(back.EntryAddress, 0x4000);
    EXPECT_EQ(DisplayTapeName(back.Name), "SOUND-01.SND");
}

TEST(HeaderRecord, NamesPaddedWithNuls) {
    struct Case {
        std::string_view Name11;
        std::string_view OnTape;
    };
    const Case cases[] = {
        {"SOUND-01SND", std::string_view("SOUND-01.SND\0\0\0\0", 16)},
        {"LOADER  BAS", std::string_view("LOADER.BAS\0\0\0\0\0\0", 16)},
        {"HIFI    BIN", std::string_view("HIFI.BIN\0\0\0\0\0\0\0\0", 16)},
        {"NOEXT      ", std::string_view("NOEXT\0\0\0\0\0\0\0\0\0\0\0", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name11);
        const auto name = TapeName(c.Name11);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()),
                  c.OnTape);
    }
}

// Lengths on tape as the firmware writes them; 263 and 2069 are the lengths
// of the header and full data records of commercial tapes' CDT images.
TEST(Record, Lengths) {
    struct Case {
        std::size_t Length;
        std::size_t Bytes;
        std::size_t Blocks;
    };
    const Case cases[] = {
        {0, 263, 1},     {1, 263, 1},     {64, 263, 1},      {256, 263, 1},
        {257, 521, 1},   {2047, 2069, 1}, {2048, 2069, 1},   {2049, 2069, 2},
        {4096, 2069, 2}, {4097, 2069, 3}, {26213, 2069, 13}, {65535, 2069, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        EXPECT_EQ(RecordBytes(std::min<std::size_t>(c.Length, kBlockSize)), c.Bytes);
        EXPECT_EQ(TapeBlocks(c.Length), c.Blocks);
    }
}

// A record of three bytes: the sync byte, one segment padded with zeros and
// its CRC high byte first, four trailer bytes of ones.
TEST(Record, Layout) {
    const std::vector<std::uint8_t> data = {'A', 'B', 'C'};
    std::vector<std::uint8_t> out = {0x55};  // appended after what is there
    AppendRecord(out, kDataSync, data);
    std::vector<std::uint8_t> segment(256, 0x00);
    std::copy(data.begin(), data.end(), segment.begin());
    const std::uint16_t crc = test::CassetteCrc(segment.data(), segment.size());
    std::vector<std::uint8_t> expected = {0x55, 0x16};
    expected.insert(expected.end(), segment.begin(), segment.end());
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));
    expected.push_back(static_cast<std::uint8_t>(crc));
    expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(SameBytes(expected, out));
}

// The turbo block timings in T-states: a zero pulse of 333 or 167 us is
// 1165.5 or 584.5 T-states, rounded up; a one pulse of 666 or 334 us is
// exactly 2331 or 1169, and the leader is made of one pulses.
TEST(Record, TimingInTStates) {
    const auto slow = RecordTiming(kSpeedWrite0);
    EXPECT_EQ(slow.Zero, 1166);
    EXPECT_EQ(slow.One, 2331);
    EXPECT_EQ(slow.PilotPulse, 2331);
    EXPECT_EQ(slow.Sync1, 1166);
    EXPECT_EQ(slow.Sync2, 1166);
    EXPECT_EQ(slow.PilotPulses, 4096);
    const auto fast = RecordTiming(kSpeedWrite1);
    EXPECT_EQ(fast.Zero, 585);
    EXPECT_EQ(fast.One, 1169);
    EXPECT_EQ(fast.PilotPulse, 1169);
    EXPECT_EQ(fast.Sync1, 585);
    EXPECT_EQ(fast.PilotPulses, 4096);
    EXPECT_EQ(kDefaultSpeed.Baud, 2000);
}

}  // namespace
}  // namespace cpcdigi::tape
