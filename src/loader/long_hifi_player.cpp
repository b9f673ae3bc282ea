#include "loader/long_hifi_player.hpp"

#include <algorithm>

namespace cpcdigi::loader {

std::vector<std::uint8_t> LongHifiPlayerImage(const audio::HifiTable& table) {
    std::vector<std::uint8_t> image(kLongHifiPlayerImageSize, 0);
    std::copy(kLongHifiCode.begin(), kLongHifiCode.end(), image.begin());
    const std::size_t tables = kLongHifiVolumesAddress - kLongHifiPlayerAddress;
    for (std::size_t i = 0; i < table.size(); ++i) {
        image[tables + i] = table[i].a;
        image[tables + kHifiTableSize + i] = table[i].b;
        image[tables + 2 * kHifiTableSize + i] = table[i].c;
    }
    return image;
}

}  // namespace cpcdigi::loader
