#include "disk/edsk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/hex_dump.hpp"

namespace cpcdigi::disk::edsk {
namespace {

using test::SameBytes;

std::vector<std::uint8_t> BlankImage() {
    std::vector<std::uint8_t> image(kImageSize, 0x00);
    CreateBlankDisk(std::span<std::uint8_t, kImageSize>(image.data(), kImageSize));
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
    EXPECT_EQ(TrackOffset(39), 189952u);
    EXPECT_EQ(image[0x2E600 + 16], 39);
    const std::vector<std::uint8_t> firstEntry = {0x00, 0x00, 0xC1, 0x02, 0x00, 0x00, 0x00, 0x02};
    const std::vector<std::uint8_t> lastEntry = {0x00, 0x00, 0xC9, 0x02, 0x00, 0x00, 0x00, 0x02};
    EXPECT_TRUE(SameBytes(firstEntry, std::span(image).subspan(280, 8)));
    EXPECT_TRUE(SameBytes(lastEntry, std::span(image).subspan(344, 8)));
    EXPECT_EQ(SectorDataOffset(0, 0), 512u);
    EXPECT_EQ(SectorDataOffset(39, 8), 194816u - 512u);
}

TEST(BlankDisk, EverySectorByteIsFiller) {
    const auto image = BlankImage();
    for (std::size_t track = 0; track < 40; ++track) {
        const auto sectors = std::span(image).subspan(SectorDataOffset(track, 0), 9 * 512);
        EXPECT_TRUE(std::all_of(sectors.begin(), sectors.end(), [](auto b) { return b == 0xE5; }))
            << "track " << track;
    }
}

TEST(BlankDisk, RewritesAnImageThatHeldFiles) {
    auto image = BlankImage();
    const auto blank = image;
    std::fill(image.begin() + 300, image.begin() + 90000, 0x42);
    CreateBlankDisk(std::span<std::uint8_t, kImageSize>(image.data(), kImageSize));
    EXPECT_TRUE(SameBytes(blank, image));
}

}  // namespace
}  // namespace cpcdigi::disk::edsk
