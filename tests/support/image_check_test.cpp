// The image checker must see every kind of damage it claims to check: one
// image written by the tool, then one fault put in at a time.

#include "support/image_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "support/expected_records.hpp"
#include "support/run_tool.hpp"

namespace cpcdigi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sounds of 80,000 and 1,000 bytes: SOUND-01 has 20,000 packed bytes, 158
// records and its header, so two entries (0 and 1) and blocks 2 to 21;
// SOUND-02 has 250 bytes, 3 records, entry 2 and block 22; the loader follows
// in entry 3 and blocks 23 and 24.
const Bytes& WrittenImage() {
    static const Bytes image = [] {
        TempDir dir;
        WriteBytes(dir.path / "a.raw", Bytes(80000, 0x30));
        Bytes second(1000);
        std::iota(second.begin(), second.end(), std::uint8_t{0});
        WriteBytes(dir.path / "b.raw", second);
        const auto result = RunCpcdigi({"1", "out.dsk", "a.raw", "b.raw"}, dir.path);
        EXPECT_EQ(result.exitStatus, 0);
        return ReadBytes(dir.path / "out.dsk");
    }();
    return image;
}

std::size_t EntryAt(std::size_t entry) {
    return 512 + 32 * entry;
}

// Image offset of block `block`: its first sector, 2 x block, counted over
// tracks of nine 512-byte sectors behind a 256-byte track header.
std::size_t BlockAt(std::size_t block) {
    const std::size_t sector = 2 * block;
    return 256 + sector / 9 * 4864 + 256 + sector % 9 * 512;
}

constexpr std::size_t kSecondHeader = 22;  // SOUND-02's block

void FixChecksum(Bytes& image, std::size_t header) {
    PutHeaderChecksum(std::span(image).subspan(header, kHeaderLength));
}

TEST(CheckImage, ReadsWhatTheToolWrote) {
    const auto check = CheckImage(WrittenImage());
    ASSERT_EQ(check.fault, "");
    ASSERT_EQ(check.files.size(), 3u);
    EXPECT_EQ(check.files[0].name, "SOUND-01SND");
    EXPECT_EQ(check.files[0].entries, 2u);
    EXPECT_EQ(check.files[0].records, 158u);
    EXPECT_EQ(check.files[0].blocks.front(), 2);
    EXPECT_EQ(check.files[0].blocks.back(), 21);
    EXPECT_TRUE(check.files[0].hasHeader);
    EXPECT_EQ(check.files[0].data, Bytes(20000, 0));  // a flat sound packs to zeros
    EXPECT_EQ(check.files[1].name, "SOUND-02SND");
    EXPECT_EQ(check.files[1].blocks, std::vector<int>{22});
    EXPECT_EQ(check.files[1].loadAddress, 0x4066);  // mode 1 loads every sound there
    EXPECT_EQ(check.files[1].data.size(), 250u);
    EXPECT_EQ(check.files[2].name, "LOADER  BAS");
    EXPECT_FALSE(check.files[2].hasHeader);
    EXPECT_EQ(check.files[2].blocks, (std::vector<int>{23, 24}));
    EXPECT_EQ(check.files[2].data.back(), 0x1A);
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    std::string fault;  // what the checker says, in part
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, IsReported) {
    Bytes image = WrittenImage();
    GetParam().apply(image);
    EXPECT_NE(CheckImage(image).fault.find(GetParam().fault), std::string::npos)
        << "fault reported: '" << CheckImage(image).fault << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Damaged,
    ::testing::Values(
        Damage{"OneByteShort", [](Bytes& i) { i.pop_back(); }, "194815 bytes, not 194816"},
        Damage{"WrongTrackNumber", [](Bytes& i) { i[256 + 5 * 4864 + 16] = 9; },
               "track information block of track 5"},
        Damage{"SectorIdTwice", [](Bytes& i) { i[256 + 24 + 8 + 2] = 0xC1; },
               "sector entry 1 of track 0"},
        Damage{"EntryOfAnotherUser", [](Bytes& i) { i[EntryAt(2)] = 1; }, "is not a user-0 extent"},
        Damage{"BlockUsedTwice", [](Bytes& i) { i[EntryAt(2) + 16] = 2; }, "block 2 is used twice"},
        Damage{"DirectoryBlockListed", [](Bytes& i) { i[EntryAt(2) + 16] = 1; },
               "block 1, outside 2 to 179"},
        Damage{"BlockPastTheDisk", [](Bytes& i) { i[EntryAt(2) + 16] = 180; },
               "block 180, outside 2 to 179"},
        Damage{"BlockPastTheRecords", [](Bytes& i) { i[EntryAt(2) + 17] = 30; },
               "entry 2 lists block 30 past its records"},
        Damage{"ExtentMissing", [](Bytes& i) { i[EntryAt(1) + 12] = 2; }, "lacks extent 1"},
        Damage{"ExtentTwice", [](Bytes& i) { i[EntryAt(1) + 12] = 0; }, "appears twice"},
        Damage{"FirstExtentNotFull", [](Bytes& i) { i[EntryAt(0) + 15] = 127; }, "is not full"},
        Damage{"FreeEntryWritten", [](Bytes& i) { i[EntryAt(4) + 5] = 'A'; }, "free entry 4"},
        Damage{"UnusedBlockWritten", [](Bytes& i) { i[BlockAt(100) + 300] = 0; },
               "block 100 belongs to no file"},
        Damage{"BytesPastTheRecords", [](Bytes& i) { i[BlockAt(kSecondHeader) + 3 * 128] = 0; },
               "holds bytes past its records"},
        Damage{"BytesPastTheLength", [](Bytes& i) { i[BlockAt(kSecondHeader) + 128 + 250] = 0; },
               "past its end"},
        Damage{"HeaderLengthDisagrees",
               [](Bytes& i) {
                   i[BlockAt(kSecondHeader) + 64] = 0x80;
                   i[BlockAt(kSecondHeader) + 65] = 0x01;  // 384 bytes need 4 records, not 3
                   FixChecksum(i, BlockAt(kSecondHeader));
               },
               "gives 384 bytes for 3 records"},
        Damage{"HeaderNamesAnotherFile",
               [](Bytes& i) {
                   i[BlockAt(kSecondHeader) + 8] = '3';
                   FixChecksum(i, BlockAt(kSecondHeader));
               },
               "names another file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a right checksum the first record is data, as AMSDOS reads it.
TEST(CheckImage, TheChecksumDecidesWhetherAFileHasAHeader) {
    Bytes image = WrittenImage();
    ++image[BlockAt(kSecondHeader) + kHeaderChecksumAt];
    const auto check = CheckImage(image);
    ASSERT_EQ(check.files.size(), 3u);
    EXPECT_FALSE(check.files[1].hasHeader);
}

}  // namespace
}  // namespace cpcdigi::test
