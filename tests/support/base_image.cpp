#include "support/base_image.hpp"

#include <gtest/gtest.h>

#include <span>

#include "disk/edsk.hpp"
#include "disk/placement.hpp"

namespace cpcdigi::test {

std::vector<std::uint8_t> BaseImage() {
    const disk::DiskFormat& format = disk::kCpcData;
    std::vector<std::uint8_t> image(disk::edsk::ImageSize(format));
    disk::edsk::CreateBlankDisk(image, format);
    disk::Placement placement = disk::StartPlacement(format, 0x4066);
    const std::vector<std::uint8_t> sound(3000, 0x9C);
    std::vector<std::uint8_t> loader(899, 'A');
    loader.push_back(0x1A);
    EXPECT_EQ(disk::AddFileToDisk(image, format, placement, sound, "SOUND   SND", true),
              disk::PlaceResult::kPlaced);
    EXPECT_EQ(disk::AddFileToDisk(image, format, placement, loader, "LOADER  BAS", false),
              disk::PlaceResult::kPlaced);
    return image;
}

}  // namespace cpcdigi::test
