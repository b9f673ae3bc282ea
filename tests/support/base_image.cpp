#include "support/base_image.hpp"

#include <gtest/gtest.h>

#include <span>

#include "disk/edsk.hpp"
#include "disk/placement.hpp"

namespace cpcdigi::test {

std::vector<std::uint8_t> BaseImage() {
    std::vector<std::uint8_t> image(edsk::kImageSize);
    const std::span<std::uint8_t, edsk::kImageSize> span(image.data(), edsk::kImageSize);
    edsk::CreateBlankDisk(span);
    Placement placement = StartPlacement(0x4066);
    const std::vector<std::uint8_t> sound(3000, 0x9C);
    std::vector<std::uint8_t> loader(899, 'A');
    loader.push_back(0x1A);
    EXPECT_EQ(AddFileToDisk(span, placement, sound, "SOUND   SND", true), PlaceResult::kPlaced);
    EXPECT_EQ(AddFileToDisk(span, placement, loader, "LOADER  BAS", false), PlaceResult::kPlaced);
    return image;
}

}  // namespace cpcdigi::test
