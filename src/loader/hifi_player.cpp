#include "loader/hifi_player.hpp"

#include <algorithm>

namespace cpcdigi::loader {

std::vector<std::uint8_t> HifiPlayerImage(const audio::HifiTable& table) {
    std::vector<std::uint8_t> image(kHifiPlayerImageSize, 0);
    std::copy(kHifiPlayerRoutine.begin(), kHifiPlayerRoutine.end(), image.begin());
    const std::size_t tables = kHifiVolumesAddress - kHifiPlayerAddress;
    for (std::size_t i = 0; i < table.size(); ++i) {
        image[tables + i] = table[i].a;
        image[tables + kHifiTableSize + i] = table[i].b;
        image[tables + 2 * kHifiTableSize + i] = table[i].c;
    }
    return image;
}

std::optional<audio::HifiTable> HifiTableInImage(std::span<const std::uint8_t> image,
                                                 std::uint16_t loadAddress,
                                                 std::uint8_t volumesPage) {
    const std::size_t tables = (std::size_t{volumesPage} << 8) - loadAddress;
    if ((std::size_t{volumesPage} << 8) < loadAddress || image.size() < tables + kHifiTablesSize) {
        return std::nullopt;
    }
    audio::HifiTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {image[tables + i], image[tables + kHifiTableSize + i],
                    image[tables + 2 * kHifiTableSize + i]};
        if (table[i].a >= audio::kAyVolumeCount || table[i].b >= audio::kAyVolumeCount ||
            table[i].c >= audio::kAyVolumeCount) {
            return std::nullopt;
        }
    }
    return table;
}

}  // namespace cpcdigi::loader
