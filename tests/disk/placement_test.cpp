#include "disk/placement.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "disk/edsk.hpp"
#include "support/expected_records.hpp"
#include "support/hex_dump.hpp"

namespace cpcdigi::disk {
namespace {

using test::ExpectedEntry;
using test::SameBytes;
using Bytes = std::vector<std::uint8_t>;

struct Disk {
    Disk() : image(edsk::ImageSize(kCpcData)) { edsk::CreateBlankDisk(image, kCpcData); }
    PlaceResult Add(const Bytes& data, std::string_view name, bool withHeader) {
        return AddFileToDisk(image, kCpcData, placement, data, name, withHeader);
    }
    Bytes image;
    Placement placement = StartPlacement(kCpcData, 0x4066);
};

Bytes Pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// Image offset of byte `n` of a file whose first block is `firstBlock`.
std::size_t FileByteOffset(std::size_t firstBlock, std::size_t n) {
    const std::size_t sector = firstBlock * 2 + n / 512;
    return 512 + sector / 9 * 4864 + sector % 9 * 512 + n % 512;
}

Bytes ReadFile(const Bytes& image, std::size_t firstBlock, std::size_t from, std::size_t length) {
    Bytes bytes;
    for (std::size_t n = from; n < from + length; ++n) {
        bytes.push_back(image[FileByteOffset(firstBlock, n)]);
    }
    return bytes;
}

TEST(AddFileToDisk, WorkedExampleFirstSoundOfARun) {
    Disk disk;
    const Bytes sound = Pattern(26213);
    ASSERT_EQ(disk.Add(sound, "SOUND   SND", true), PlaceResult::kPlaced);

    EXPECT_TRUE(SameBytes(ExpectedEntry("SOUND   SND", 0, 128, 2, 16),
                          std::span(disk.image).subspan(512, 32)));
    EXPECT_TRUE(SameBytes(ExpectedEntry("SOUND   SND", 1, 78, 18, 10),
                          std::span(disk.image).subspan(544, 32)));
    EXPECT_EQ(disk.image[576], 0xE5);
    EXPECT_EQ(disk.placement.Block, 28);
    EXPECT_EQ(disk.placement.DirectoryOffset, 576);
    EXPECT_EQ(disk.placement.LoadAddress, 0xA6CB);

    Bytes header(128, 0);
    std::string_view name = "SOUND   SND";
    std::copy(name.begin(), name.end(), header.begin() + 1);
    header[18] = 2;
    header[21] = 0x66, header[22] = 0x40;  // load address &4066
    header[24] = 0x80, header[25] = 0x66;  // logical length 26,240
    header[26] = 0x66, header[27] = 0x40;  // entry address
    header[64] = 0x65, header[65] = 0x66;  // file length 26,213
    header[67] = 0xCD, header[68] = 0x05;  // checksum 1,485
    EXPECT_TRUE(SameBytes(header, std::span(disk.image).subspan(2560, 128)));
    // The tests' header builder agrees with the example worked by hand.
    EXPECT_TRUE(SameBytes(header, test::ExpectedSoundHeader(name, 0x4066, 26213)));

    EXPECT_EQ(FileByteOffset(2, 128), 2688u);
    EXPECT_TRUE(SameBytes(sound, ReadFile(disk.image, 2, 128, sound.size())));
    EXPECT_EQ(FileByteOffset(2, 128 + 26212), 30436u);
    EXPECT_EQ(disk.image[30436], sound.back());
    // The rest of the last block keeps the filler.
    for (std::size_t at = 30437; at < 30720; ++at) {
        ASSERT_EQ(disk.image[at], 0xE5) << at;
    }

    // Follow-on: a second sound and a loader without header.
    ASSERT_EQ(disk.Add(Pattern(100), "SOUND-02SND", true), PlaceResult::kPlaced);
    EXPECT_TRUE(SameBytes(ExpectedEntry("SOUND-02SND", 0, 2, 28, 1),
                          std::span(disk.image).subspan(576, 32)));
    EXPECT_EQ(disk.image[30720 + 21], 0xCB);
    EXPECT_EQ(disk.image[30720 + 22], 0xA6);
    EXPECT_TRUE(SameBytes(Pattern(100), ReadFile(disk.image, 28, 128, 100)));

    ASSERT_EQ(disk.Add(Pattern(2000), "LOADER  BAS", false), PlaceResult::kPlaced);
    EXPECT_TRUE(SameBytes(ExpectedEntry("LOADER  BAS", 0, 16, 29, 2),
                          std::span(disk.image).subspan(608, 32)));
    EXPECT_TRUE(SameBytes(Pattern(2000), ReadFile(disk.image, 29, 0, 2000)));
    EXPECT_EQ(disk.placement.LoadAddress, 0xA6CB + 100);  // no header, no change
}

struct ExtentCase {
    std::size_t length;
    bool withHeader;
    std::vector<int> recordCounts;  // one per entry
    int blocks;
};

class Extents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(Extents, EntriesAndBlocks) {
    const auto& c = GetParam();
    Disk disk;
    const Bytes data = Pattern(c.length);
    ASSERT_EQ(disk.Add(data, "FILE    BIN", c.withHeader), PlaceResult::kPlaced);
    int block = 2;
    for (std::size_t e = 0; e < c.recordCounts.size(); ++e) {
        const int blockCount = (c.recordCounts[e] + 7) / 8;
        EXPECT_TRUE(SameBytes(
            ExpectedEntry("FILE    BIN", static_cast<int>(e), c.recordCounts[e], block, blockCount),
            std::span(disk.image).subspan(512 + 32 * e, 32)))
            << "entry " << e;
        block += blockCount;
    }
    EXPECT_EQ(disk.image[512 + 32 * c.recordCounts.size()], 0xE5);
    EXPECT_EQ(disk.placement.Block, 2 + c.blocks);
    EXPECT_EQ(disk.placement.DirectoryOffset, 512 + 32 * static_cast<int>(c.recordCounts.size()));
    const std::size_t dataStart = c.withHeader ? 128 : 0;
    EXPECT_TRUE(SameBytes(data, ReadFile(disk.image, 2, dataStart, c.length)));
    const Footprint need = FileFootprint(kCpcData, c.length, c.withHeader);
    EXPECT_EQ(need.Entries, c.recordCounts.size());
    EXPECT_EQ(need.Blocks, static_cast<std::size_t>(c.blocks));
    if (c.withHeader) {
        const std::size_t logical = (c.length + 127) / 128 * 128;
        EXPECT_EQ(disk.image[2560 + 24] | disk.image[2560 + 25] << 8,
                  static_cast<int>(logical & 0xFFFF));
        EXPECT_EQ(disk.image[2560 + 64] | disk.image[2560 + 65] << 8,
                  static_cast<int>(c.length & 0xFFFF));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Extents,
    ::testing::Values(ExtentCase{0, true, {1}, 1}, ExtentCase{1, true, {2}, 1},
                      ExtentCase{1, false, {1}, 1}, ExtentCase{1024, true, {9}, 2},
                      ExtentCase{16384, false, {128}, 16}, ExtentCase{16385, false, {128, 1}, 17},
                      // The header and 127 records of data fill one extent exactly.
                      ExtentCase{16256, true, {128}, 16}, ExtentCase{16257, true, {128, 1}, 17},
                      ExtentCase{16384, true, {128, 1}, 17}, ExtentCase{16385, true, {128, 2}, 17},
                      ExtentCase{40000, true, {128, 128, 58}, 40}),
    [](const auto& info) {
        return std::to_string(info.param.length) + (info.param.withHeader ? "WithHeader" : "Bare");
    });

TEST(AddFileToDisk, EmptyFileWithoutHeaderWritesNothing) {
    Disk disk;
    const Bytes before = disk.image;
    ASSERT_EQ(disk.Add({}, "EMPTY   BIN", false), PlaceResult::kPlaced);
    EXPECT_TRUE(SameBytes(before, disk.image));
    EXPECT_EQ(disk.placement.Block, 2);
    EXPECT_EQ(disk.placement.DirectoryOffset, 512);
    EXPECT_EQ(disk.placement.LoadAddress, 0x4066);
}

TEST(AddFileToDisk, LoadAddressKeepsItsLow16BitsPastFFFF) {
    Disk disk;
    ASSERT_EQ(disk.Add(Pattern(26213), "SOUND-01SND", true), PlaceResult::kPlaced);
    ASSERT_EQ(disk.Add(Pattern(26213), "SOUND-02SND", true), PlaceResult::kPlaced);
    const std::size_t third = FileByteOffset(static_cast<std::size_t>(disk.placement.Block), 0);
    ASSERT_EQ(disk.Add(Pattern(10), "SOUND-03SND", true), PlaceResult::kPlaced);
    const int expected = (0x4066 + 2 * 26213) & 0xFFFF;  // 68,912 wraps to 3,376
    EXPECT_EQ(disk.image[third + 21] | disk.image[third + 22] << 8, expected);
    EXPECT_EQ(disk.image[third + 26] | disk.image[third + 27] << 8, expected);
    const auto header = std::span(disk.image).subspan(third, 67);
    const int sum = std::accumulate(header.begin(), header.end(), 0) & 0xFFFF;
    EXPECT_EQ(disk.image[third + 67] | disk.image[third + 68] << 8, sum);
}

TEST(AddFileToDisk, FillsTheDirectoryExactlyThenRefuses) {
    Disk disk;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(disk.Add({}, "EMPTY   BIN", true), PlaceResult::kPlaced) << i;
    }
    EXPECT_EQ(disk.placement.DirectoryOffset, 2560);
    const Bytes before = disk.image;
    const Placement counters = disk.placement;
    EXPECT_EQ(disk.Add({}, "EMPTY   BIN", true), PlaceResult::kDirectoryFull);
    EXPECT_TRUE(SameBytes(before, disk.image));
    EXPECT_EQ(disk.placement.Block, counters.Block);
    EXPECT_EQ(disk.placement.DirectoryOffset, counters.DirectoryOffset);
    EXPECT_EQ(disk.placement.LoadAddress, counters.LoadAddress);
}

TEST(AddFileToDisk, FillsTheDataAreaExactlyThenRefuses) {
    {
        Disk disk;
        const Bytes whole = Pattern(178 * 1024);
        ASSERT_EQ(disk.Add(whole, "WHOLE   BIN", false), PlaceResult::kPlaced);
        EXPECT_EQ(disk.placement.Block, 180);
        EXPECT_TRUE(SameBytes(whole, ReadFile(disk.image, 2, 0, whole.size())));
        EXPECT_EQ(disk.image.back(), whole.back());  // block 179 ends the image

        const Bytes before = disk.image;
        EXPECT_EQ(disk.Add(Pattern(1), "MORE    BIN", false), PlaceResult::kDataAreaFull);
        EXPECT_TRUE(SameBytes(before, disk.image));
        EXPECT_EQ(disk.placement.Block, 180);
    }
    {
        Disk disk;
        const Bytes before = disk.image;
        EXPECT_EQ(disk.Add(Pattern(178 * 1024 - 127), "BIG     BIN", true),
                  PlaceResult::kDataAreaFull);
        EXPECT_TRUE(SameBytes(before, disk.image));
        EXPECT_EQ(disk.placement.Block, 2);
        EXPECT_EQ(disk.placement.DirectoryOffset, 512);
    }
}

}  // namespace
}  // namespace cpcdigi::disk
