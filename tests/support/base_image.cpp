#include "support/base_image.hpp"

#include <gtest/gtest.h>

#include <span>

#include "disk/edsk.hpp"
#include "disk/placement.hpp"

namespace cpcdigi::test {

std::vector<std::uint8_t> BaseImage() {
    std::vector<std::uint8_t> image(disk::edsk::kImageSize);
    const std::span<std::uint8_t, disk::edsk::kImageSize> span(image.data(),
                                                               disk::edsk::kImageSize);
    disk::edsk::CreateBlankDisk(span);
    disk::Placement placement = disk::StartPlacement(0x4066);
    const std::vector<std::uint8_t> sound(3000, 0x9C);
    std::vector<std::uint8_t> loader(899, 'A');
    loader.push_back(0x1A);
    EXPECT_EQ(disk::AddFileToDisk(span, placement, sound, "SOUND   SND", true),
              disk::PlaceResult::kPlaced);
    EXPECT_EQ(disk::AddFileToDisk(span, placement, loader, "LOADER  BAS", false),
              disk::PlaceResult::kPlaced);
    return image;
}

}  // namespace cpcdigi::test
