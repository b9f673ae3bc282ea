#include "disk/edsk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/hex_dump.hpp"

namespace cpcdigi::disk::edsk {
namespace {

using test::SameBytes;

std::vector<std::uint8_t> BlankImage(const DiskFormat& format = kCpcData) {
    std::vector<std::uint8_t> image(ImageSize(format), 0x00);
    CreateBlankDisk(image, format);
    return image;
}

// Disk Information block worked out by hand from the container format.
TEST(BlankDisk, DiskInfoBlock) {
    const auto image = BlankImage();
    std::vector<std::uint8_t> expected(256, 0x00);
    const std::string text = "EXTENDED CPC DSK File\r\nDisk-Info\r\nJix Tamberlo  ";
    std::copy(text.begin(), text.end(), expected.begin());
    expected[48] = 40;
    expected[49] = 1;
    expected[50] = 0x00;
    std::fill(expected.begin() + 51, expected.begin() + 92, 0x13);
    EXPECT_TRUE(SameBytes(expected, std::span(image).first(256)));
}

TEST(BlankDisk, TrackInfoBlocks) {
    const auto image = BlankImage();
    for (std::uint8_t track = 0; track < 40; ++track) {
        SCOPED_TRACE(static_cast<int>(track));
        std::vector<std::uint8_t> expected(256, 0x00);
        const std::string text = "Track-Info\r\n";
        std::copy(text.begin(), text.end(), expected.begin());
        expected[16] = track;
        expected[20] = 2;
        expected[21] = 9;
        expected[22] = 0x4E;
        expected[23] = 0xE5;
        for (std::uint8_t k = 0; k < 9; ++k) {
            const std::vector<std::uint8_t> entry = {
                track, 0, static_cast<std::uint8_t>(0xC1 + k), 2, 0, 0, 0x00, 0x02};
            std::copy(entry.begin(), entry.end(), expected.begin() + 24 + 8 * k);
        }
        EXPECT_TRUE(SameBytes(expected, std::span(image).subspan(256 + track * 4864u, 256)));
    }
}

TEST(BlankDisk, WorkedValues) {
    const auto image = BlankImage();
    ASSERT_EQ(image.size(), 194816u);
    EXPECT_EQ(image.back(), 0xE5);
    EXPECT_EQ(TrackOffset(kCpcData, 39), 189952u);
    EXPECT_EQ(image[0x2E600 + 16], 39);
    const std::vector<std::uint8_t> firstEntry = {0x00, 0x00, 0xC1, 0x02, 0x00, 0x00, 0x00, 0x02};
    const std::vector<std::uint8_t> lastEntry = {0x00, 0x00, 0xC9, 0x02, 0x00, 0x00, 0x00, 0x02};
    EXPECT_TRUE(SameBytes(firstEntry, std::span(image).subspan(280, 8)));
    EXPECT_TRUE(SameBytes(lastEntry, std::span(image).subspan(344, 8)));
    EXPECT_EQ(SectorDataOffset(kCpcData, 0, 0), 512u);
    EXPECT_EQ(SectorDataOffset(kCpcData, 39, 8), 194816u - 512u);
}

TEST(BlankDisk, EverySectorByteIsFiller) {
    const auto image = BlankImage();
    for (std::size_t track = 0; track < 40; ++track) {
        const auto sectors =
            std::span(image).subspan(SectorDataOffset(kCpcData, track, 0), 9 * 512);
        EXPECT_TRUE(std::all_of(sectors.begin(), sectors.end(), [](auto b) { return b == 0xE5; }))
            << "track " << track;
    }
}

TEST(BlankDisk, RewritesAnImageThatHeldFiles) {
    auto image = BlankImage();
    const auto blank = image;
    std::fill(image.begin() + 300, image.begin() + 90000, 0x42);
    CreateBlankDisk(image, kCpcData);
    EXPECT_TRUE(SameBytes(blank, image));
}

// Other formats: the geometry each gives the container, worked out by hand.
TEST(BlankDisk, EachFormatsGeometry) {
    struct Case {
        DiskFormat format;
        std::size_t imageSize;
        std::uint8_t trackUnits;  // the track-size table's entries, in 256 bytes
    };
    // SYSTEM: as DATA, sector IDs &41 to &49. Two sides of 3 tracks of 4
    // sectors of 256 bytes: 256 + 6 x (256 + 1024) = 7,936 bytes.
    const std::vector<Case> cases = {
        {kCpcSystem, 194816, 0x13},
        {{"TINY", 3, 2, 4, 256, 0x01, 1024, 32, 1}, 7936, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.Name);
        const auto image = BlankImage(c.format);
        ASSERT_EQ(image.size(), c.imageSize);
        EXPECT_EQ(image[48], c.format.Tracks);
        EXPECT_EQ(image[49], c.format.Sides);
        const std::size_t trackSize = c.trackUnits * 256u;
        EXPECT_EQ(image[50] | image[51] << 8, trackSize);
        const std::size_t logicalTracks = c.format.Tracks * c.format.Sides;
        EXPECT_TRUE(std::all_of(image.begin() + 52, image.begin() + 52 + logicalTracks,
                                [&](auto b) { return b == c.trackUnits; }));
        EXPECT_EQ(image[52 + logicalTracks], 0);
        const std::uint8_t sizeCode = c.format.SectorSize == 512 ? 2 : 1;
        for (std::size_t logical = 0; logical < logicalTracks; ++logical) {
            const auto info = std::span(image).subspan(256 + logical * trackSize, 256);
            EXPECT_EQ(info[16], logical / c.format.Sides);  // two sides alternate
            EXPECT_EQ(info[17], logical % c.format.Sides);
            EXPECT_EQ(info[20], sizeCode);
            EXPECT_EQ(info[21], c.format.SectorsPerTrack);
            for (std::size_t k = 0; k < c.format.SectorsPerTrack; ++k) {
                EXPECT_EQ(info[24 + 8 * k], logical / c.format.Sides);
                EXPECT_EQ(info[25 + 8 * k], logical % c.format.Sides);
                EXPECT_EQ(info[26 + 8 * k], c.format.FirstSectorId + k);
                EXPECT_EQ(info[27 + 8 * k], sizeCode);
                EXPECT_EQ(info[30 + 8 * k] | info[31 + 8 * k] << 8, c.format.SectorSize);
            }
        }
    }
}

}  // namespace
}  // namespace cpcdigi::disk::edsk
