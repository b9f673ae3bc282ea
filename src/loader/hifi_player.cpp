#include "loader/hifi_player.hpp"

#include <algorithm>

namespace cpcdigi::loader {

std::vector<std::uint8_t> HifiPlayerImage() {
    std::vector<std::uint8_t> image(kHifiPlayerImageSize, 0);
    std::copy(kHifiPlayerRoutine.begin(), kHifiPlayerRoutine.end(), image.begin());
    for (std::size_t i = 0; i < audio::kHifiTable.size(); ++i) {
        image[kHifiAcVolumesAddress - kHifiPlayerAddress + i] = audio::kHifiTable[i].ac;
        image[kHifiBVolumesAddress - kHifiPlayerAddress + i] = audio::kHifiTable[i].b;
    }
    return image;
}

}  // namespace cpcdigi::loader
