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

std::vector<LongHifiPart> LongHifiParts(std::size_t samples) {
    std::vector<LongHifiPart> parts;
    std::size_t first = 0;
    for (std::size_t bank = 0; bank < kExtraBankCount && first < samples; ++bank) {
        const auto configuration = static_cast<std::uint8_t>(kFirstBankRamConfiguration + bank);
        parts.push_back({configuration, first, std::min(kBankSize, samples - first)});
        first += kBankSize;
    }
    if (first < samples) {
        parts.push_back({kMainRamConfiguration, first, samples - first});
    }
    return parts;
}

}  // namespace cpcdigi::loader
