// Disk formats other than the CPC DATA one: each is one value, written and
// read back by the same code. The SYSTEM format has two reserved tracks and
// sector IDs &41 to &49; the tiny one two sides of three tracks of four
// 256-byte sectors; the wide one more than 256 blocks, so two-byte block
// numbers, and 2 KB blocks whose entries span two logical extents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/dsk_reader.hpp"
#include "disk/edsk.hpp"
#include "disk/placement.hpp"
#include "support/hex_dump.hpp"
#include "support/image_check.hpp"

namespace cpcdigi::disk {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::SameBytes;

inline constexpr DiskFormat kTiny{"TINY", 3, 2, 4, 256, 0x01, 1024, 32, 1};
inline constexpr DiskFormat kWide{"WIDE", 80, 2, 9, 512, 0xC1, 2048, 128, 0};

// Worked out by hand from the definitions: blocks after the reserved tracks,
// the directory's blocks first.
TEST(DiskFormat, Geometry) {
    struct Case {
        const DiskFormat* format;
        std::size_t blocks, directoryBlocks, recordsPerEntry, extentsPerEntry;
        bool wide;
    };
    // TINY: (6 - 1) tracks x 4 x 256 bytes = 5 KB, 32 entries = 1 KB.
    // WIDE: 160 tracks x 9 x 512 = 720 KB = 360 blocks of 2 KB; 8 of them an entry.
    for (const Case& c :
         {Case{&kCpcData, 180, 2, 128, 1, false}, Case{&kCpcSystem, 171, 2, 128, 1, false},
          Case{&kTiny, 5, 1, 128, 1, false}, Case{&kWide, 360, 2, 128, 1, true}}) {
        SCOPED_TRACE(c.format->Name);
        EXPECT_TRUE(IsValidFormat(*c.format));
        EXPECT_EQ(BlockCount(*c.format), c.blocks);
        EXPECT_EQ(DirectoryBlocks(*c.format), c.directoryBlocks);
        EXPECT_EQ(RecordsPerEntry(*c.format), c.recordsPerEntry);
        EXPECT_EQ(ExtentsPerEntry(*c.format), c.extentsPerEntry);
        EXPECT_EQ(WideBlockNumbers(*c.format), c.wide);
    }
    // 1 KB blocks with two-byte numbers fill only half a logical extent an entry.
    EXPECT_FALSE(IsValidFormat({"BAD", 80, 2, 9, 512, 0xC1, 1024, 128, 0}));
}

Bytes Pattern(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * seed + i / 253);
    }
    return bytes;
}

// A text as the loader is: letters, then the end-of-text mark.
Bytes Text(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
    }
    bytes.back() = 0x1A;
    return bytes;
}

struct File {
    std::string name11;
    Bytes data;
    bool withHeader;
};

TEST(DiskFormat, EachFormatReadsBackWhatWasPlaced) {
    struct Case {
        const DiskFormat* format;
        test::Geometry geometry;  // the same format, as the independent checker has it
        std::vector<File> files;
    };
    const std::vector<Case> cases = {
        {&kCpcSystem,
         test::kSystemGeometry,
         {{"SOUND-01SND", Pattern(20000, 3), true},  // two entries
          {"SOUND-02SND", Pattern(300, 5), true},
          {"LOADER  BAS", Text(900), false}}},
        {&kTiny,
         {3, 2, 4, 256, 0x01, 1024, 32, 1},
         {{"A       BIN", Pattern(1500, 3), true}, {"B       BAS", Text(600), false}}},
        {&kWide,
         {80, 2, 9, 512, 0xC1, 2048, 128, 0},
         {{"BIG     BIN", Pattern(40000, 3), true},  // three entries of 16 KB
          {"SMALL   BIN", Pattern(10, 9), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format->Name);
        const DiskFormat& format = *c.format;
        Bytes image(edsk::ImageSize(format));
        edsk::CreateBlankDisk(image, format);
        Placement placement = StartPlacement(format, 0x4000);
        std::size_t blocks = 0;
        for (const File& file : c.files) {
            ASSERT_EQ(
                AddFileToDisk(image, format, placement, file.data, file.name11, file.withHeader),
                PlaceResult::kPlaced);
            blocks += FileFootprint(format, file.data.size(), file.withHeader).Blocks;
        }
        const auto read = ReadDiskImage(image, format);
        ASSERT_TRUE(read) << read.Error().Reason;
        ASSERT_EQ(read->Files.size(), c.files.size());
        EXPECT_EQ(read->UsedBlocks, blocks);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const DiskFile& file = read->Files[i];
            EXPECT_EQ(file.Name11, c.files[i].name11);
            EXPECT_EQ(file.Header.has_value(), c.files[i].withHeader);
            Bytes expected = c.files[i].data;
            if (!c.files[i].withHeader) {
                expected.resize((expected.size() + 127) / 128 * 128, 0xE5);
            }
            EXPECT_TRUE(SameBytes(expected, FileData(file))) << file.Name11;
        }
        const test::ImageCheck check = test::CheckImage(image, c.geometry);
        EXPECT_EQ(check.fault, "");
        ASSERT_EQ(check.files.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(check.files[i].name, c.files[i].name11);
            EXPECT_EQ(check.files[i].hasHeader, c.files[i].withHeader);
        }
        // Read as a DATA disk, a SYSTEM or tiny image is refused, not misread.
        if (&format != &kWide) {
            EXPECT_FALSE(ReadDiskImage(image, kCpcData));
        }
    }
}

// Of the CPC's own formats, an image is read as the one whose first sector
// ID its track 0 holds: the same files as when the format is given.
TEST(DiskFormat, TheCpcFormatIsFoundFromTrackZerosSectorIds) {
    for (const DiskFormat* format : {&kCpcData, &kCpcSystem}) {
        SCOPED_TRACE(format->Name);
        Bytes image(edsk::ImageSize(*format));
        edsk::CreateBlankDisk(image, *format);
        Placement placement = StartPlacement(*format, 0x4000);
        ASSERT_EQ(AddFileToDisk(image, *format, placement, Pattern(3000, 7), "SOUND   SND", true),
                  PlaceResult::kPlaced);
        const auto found = ReadDiskImage(image);
        ASSERT_TRUE(found) << found.Error().Reason;
        EXPECT_EQ(found->Format.Name, format->Name);
        ASSERT_EQ(found->Files.size(), 1u);
        EXPECT_TRUE(SameBytes(Pattern(3000, 7), FileData(found->Files[0])));
    }
    // Neither's first sector on track 0: read as DATA, which names what it misses.
    Bytes other(edsk::ImageSize(kCpcData));
    const DiskFormat ibm{"IBM", 40, 1, 9, 512, 0x01, 1024, 64, 1};
    edsk::CreateBlankDisk(other, ibm);
    const auto refused = ReadDiskImage(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().Reason, "track 0 has no sector &C1, which the directory needs");
}

// The SYSTEM format's directory starts on track 2, whose sectors are &41 to &49.
TEST(DiskFormat, SystemDirectoryLiesAfterTheReservedTracks) {
    Bytes image(edsk::ImageSize(kCpcSystem));
    edsk::CreateBlankDisk(image, kCpcSystem);
    Placement placement = StartPlacement(kCpcSystem, 0x4000);
    ASSERT_EQ(placement.DirectoryOffset, 256 + 2 * 0x1300 + 256);
    ASSERT_EQ(AddFileToDisk(image, kCpcSystem, placement, Pattern(100, 3), "A       BIN", true),
              PlaceResult::kPlaced);
    const std::size_t directory = 256 + 2 * 0x1300 + 256;
    EXPECT_EQ(image[directory], 0);                 // user 0
    EXPECT_EQ(image[directory + 16], 2);            // the first data block
    EXPECT_EQ(image[256 + 2 * 0x1300 + 26], 0x41);  // track 2's first sector ID
    // Block 2 is logical sectors 4 and 5 after the reserved tracks: track 2, &45.
    const std::size_t data = 256 + 2 * 0x1300 + 256 + 4 * 512;
    EXPECT_EQ(image[data + 1], 'A');  // the AMSDOS header's name
}

// On a disk of more than 256 blocks an entry lists eight two-byte block
// numbers; with 2 KB blocks they hold 16 KB, one logical extent.
TEST(DiskFormat, WideEntriesWorkedByHand) {
    Bytes image(edsk::ImageSize(kWide));
    edsk::CreateBlankDisk(image, kWide);
    Placement placement = StartPlacement(kWide, 0x4000);
    // 40,000 bytes are 313 records: 128, 128 and 57, in blocks 2-9, 10-17, 18-21.
    ASSERT_EQ(AddFileToDisk(image, kWide, placement, Pattern(40000, 3), "BIG     BIN", false),
              PlaceResult::kPlaced);
    const std::size_t directory = cpm::EntryOffset(kWide, 0);
    const auto entry = [&](std::size_t index) {
        return Bytes(image.begin() + static_cast<long>(directory + 32 * index),
                     image.begin() + static_cast<long>(directory + 32 * index + 32));
    };
    const auto expected = [](int extent, int records, std::vector<int> blocks) {
        Bytes e(32, 0);
        const std::string name = "BIG     BIN";
        std::copy(name.begin(), name.end(), e.begin() + 1);
        e[12] = static_cast<std::uint8_t>(extent);
        e[15] = static_cast<std::uint8_t>(records);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            e[16 + 2 * i] = static_cast<std::uint8_t>(blocks[i]);
            e[17 + 2 * i] = static_cast<std::uint8_t>(blocks[i] >> 8);
        }
        return e;
    };
    EXPECT_TRUE(SameBytes(expected(0, 128, {2, 3, 4, 5, 6, 7, 8, 9}), entry(0)));
    EXPECT_TRUE(SameBytes(expected(1, 128, {10, 11, 12, 13, 14, 15, 16, 17}), entry(1)));
    EXPECT_TRUE(SameBytes(expected(2, 57, {18, 19, 20, 21}), entry(2)));
    EXPECT_EQ(image[directory + 96], 0xE5);
    EXPECT_EQ(placement.Block, 22);

    // A block past 255 is written in two bytes.
    Placement high = StartPlacement(kWide, 0x4000);
    high.Block = 300;
    high.DirectoryOffset = static_cast<std::int32_t>(cpm::EntryOffset(kWide, 5));
    ASSERT_EQ(AddFileToDisk(image, kWide, high, Pattern(10, 5), "HIGH    BIN", false),
              PlaceResult::kPlaced);
    EXPECT_EQ(image[directory + 5 * 32 + 16], 300 & 0xFF);
    EXPECT_EQ(image[directory + 5 * 32 + 17], 300 >> 8);
}

}  // namespace
}  // namespace cpcdigi::disk
