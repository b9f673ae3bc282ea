#pragma once

// The hooks the hi-fi kinds share: their sounds are converted, rendered and
// measured alike, each at its own player's pace and through the tables its
// player file holds, and their limits are worded alike. A kind's record takes
// them as HifiHooks<its player>::Convert and so on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/ay_levels.hpp"
#include "audio/hifi.hpp"
#include "audio/loudness.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {

// What the shared hooks need of a hi-fi kind and its player.
struct HifiKindPlayer {
    std::string_view KindName;  // "hi-fi": as its limits name its sounds
    std::uint64_t MaxSamples;   // its memory's limit
    std::uint16_t LoadAddress;  // where its player file loads
    std::uint8_t VolumesPage;   // the page its tables start on
    audio::HifiPace Pace;       // how its player plays a sample
};

audio::Loudness ConvertHifiKindSound(const HifiKindPlayer& player,
                                     std::span<const std::uint8_t> samples,
                                     std::vector<std::uint8_t>& stored,
                                     const ConvertOptions& options);
// The tables are those of `playerFile`; the centred table when it has none.
std::vector<std::int16_t> RenderHifiKindSound(const HifiKindPlayer& player,
                                              std::span<const std::uint8_t> stored,
                                              std::span<const std::uint8_t> playerFile,
                                              audio::AyTable levels);
std::optional<double> HifiKindSnr(const HifiKindPlayer& player,
                                  std::span<const std::uint8_t> samples,
                                  std::span<const std::uint8_t> stored, audio::HifiStereo stereo,
                                  audio::AyTable levels);
// "Hi-fi sounds cannot last longer than 3.18 s (25468 samples at 8 kHz). File NAME lasts longer."
std::string HifiKindTooLongText(const HifiKindPlayer& player, std::string_view name);
// "In mode 2, hi-fi sounds together cannot last longer than ..."
std::string HifiKindMemoryTotalText(const HifiKindPlayer& player);

template <const HifiKindPlayer& kPlayer>
struct HifiHooks {
    static audio::Loudness Convert(std::span<const std::uint8_t> samples,
                                   std::vector<std::uint8_t>& stored,
                                   const ConvertOptions& options) {
        return ConvertHifiKindSound(kPlayer, samples, stored, options);
    }
    static std::vector<std::int16_t> Render(std::span<const std::uint8_t> stored,
                                            std::span<const std::uint8_t> playerFile,
                                            audio::AyTable levels) {
        return RenderHifiKindSound(kPlayer, stored, playerFile, levels);
    }
    static std::optional<double> Snr(std::span<const std::uint8_t> samples,
                                     std::span<const std::uint8_t> stored, audio::HifiStereo stereo,
                                     audio::AyTable levels) {
        return HifiKindSnr(kPlayer, samples, stored, stereo, levels);
    }
    static std::string TooLongText(std::string_view name, std::uint64_t, bool) {
        return HifiKindTooLongText(kPlayer, name);
    }
    static std::string MemoryTotalText(bool) { return HifiKindMemoryTotalText(kPlayer); }
};

}  // namespace cpcdigi::loader
