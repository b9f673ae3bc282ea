#include "loader/hifi_hooks.hpp"

#include "loader/hifi_player.hpp"

namespace cpcdigi::loader {

audio::Loudness ConvertHifiKindSound(const HifiKindPlayer& player,
                                     std::span<const std::uint8_t> samples,
                                     std::vector<std::uint8_t>& stored,
                                     const ConvertOptions& options) {
    const audio::Stretch stretch = audio::ConvertHifiSound(
        samples, stored, options.KeepLevel, audio::HifiTableFor(options.Stereo), player.Pace);
    return audio::StretchLoudness(stretch.Samples, stretch.Stretched);
}

std::vector<std::int16_t> RenderHifiKindSound(const HifiKindPlayer& player,
                                              std::span<const std::uint8_t> stored,
                                              std::span<const std::uint8_t> playerFile,
                                              audio::AyTable levels) {
    const audio::HifiTable table =
        HifiTableInImage(playerFile, player.LoadAddress, player.VolumesPage)
            .value_or(audio::kHifiCentredTriples);
    return audio::RenderHifiSound(stored, table, player.Pace, levels);
}

std::optional<double> HifiKindSnr(const HifiKindPlayer& player,
                                  std::span<const std::uint8_t> samples,
                                  std::span<const std::uint8_t> stored, audio::HifiStereo stereo,
                                  audio::AyTable levels) {
    return audio::HifiSnrDecibels(samples, stored, audio::HifiTableFor(stereo), player.Pace,
                                  levels);
}

std::string HifiKindTooLongText(const HifiKindPlayer& player, std::string_view name) {
    std::string text(player.KindName);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text + " sounds cannot last longer than " + SecondsAndSamples(player.MaxSamples, 2) +
           ". File " + std::string(name) + " lasts longer.\n";
}

std::string HifiKindMemoryTotalText(const HifiKindPlayer& player) {
    return "In mode 2, " + std::string(player.KindName) +
           " sounds together cannot last longer than " + SecondsAndSamples(player.MaxSamples, 2) +
           " in order to fit in the Amstrad's memory.\n";
}

}  // namespace cpcdigi::loader
