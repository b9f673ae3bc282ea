#include "loader/long_hifi_player.hpp"

#include <algorithm>

namespace cpcdigi::loader {

std::vector<std::uint8_t> LongHifiPlayerImage() {
    std::vector<std::uint8_t> image(kLongHifiPlayerImageSize);
    std::copy(kLongHifiStartRoutine.begin(), kLongHifiStartRoutine.end(), image.begin());
    for (std::size_t i = 0; i < audio::kHifiTable.size(); ++i) {
        image[kLongHifiAcVolumesAddress - kLongHifiPlayerAddress + i] = audio::kHifiTable[i].ac;
        image[kLongHifiBVolumesAddress - kLongHifiPlayerAddress + i] = audio::kHifiTable[i].b;
    }
    std::copy(kLongHifiLoopRoutine.begin(), kLongHifiLoopRoutine.end(),
              image.begin() + (kLongHifiLoopAddress - kLongHifiPlayerAddress));
    return image;
}

}  // namespace cpcdigi::loader
