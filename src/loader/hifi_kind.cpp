// The hi-fi kind: one byte an 8 kHz sample, the index of a triple of volumes,
// played on three channels by the player that the disk carries as HIFI.BIN
// (its routine at &3F00, its tables at &4000 to &42FF).

#include <array>

#include "audio/decode.hpp"
#include "audio/hifi.hpp"
#include "audio/loudness.hpp"
#include "base/text.hpp"
#include "loader/hifi_player.hpp"
#include "loader/loader_text.hpp"
#include "loader/memory_map.hpp"
#include "loader/program_player.hpp"
#include "loader/sound_kind.hpp"

namespace cpcdigi::loader {
namespace {

// Sounds lie behind the player's tables, up to HIMEM: &4300 to &A67B.
inline constexpr std::array<MemoryRegion, 1> kHifiMemory = {
    MemoryRegion{kRamNormal, kHifiSoundAddress, kHimemAtBoot + 1u - kHifiSoundAddress, {}},
};
inline constexpr std::uint64_t kHifiMaxSamples = MemoryBytes(kHifiMemory);
static_assert(kHifiMaxSamples == 25468);

std::vector<std::uint8_t> PlayerImage(audio::HifiStereo stereo) {
    return HifiPlayerImage(audio::HifiTableFor(stereo));
}

inline constexpr PlayerFile kHifiPlayer{"HIFI    BIN", kHifiPlayerAddress, kHifiPlayerImageSize,
                                        PlayerImage};

// Lines 60 to 500: BASIC kept below the player, line 80 loads the player
// (routine and tables) from the medium, its own file.
inline constexpr std::string_view kMemoryLine = "60 memory ";
inline constexpr std::string_view kMemoryLineEnd = ": mode 2";
inline constexpr std::array<std::string_view, 1> kProgramHead = {
    "70 print \"Hi-fi sounds: three channels, 8000 samples a second.\"",
};
inline constexpr std::string_view kPlayerLoadLine = "80";
inline constexpr std::array<std::string_view, 2> kProgramTail = {
    "140 rem",
    "500 end",
};

audio::Loudness Convert(std::span<const std::uint8_t> samples, std::vector<std::uint8_t>& stored,
                        const ConvertOptions& options) {
    const audio::Stretch stretch = audio::ConvertHifiSound(
        samples, stored, options.KeepLevel, audio::HifiTableFor(options.Stereo), kHifiPlayerPace);
    return audio::StretchLoudness(stretch.Samples, stretch.Stretched);
}

// The player's tables, from its file; the centred table when there is none.
audio::HifiTable TableOf(std::span<const std::uint8_t> player) {
    return HifiTableInImage(player, kHifiPlayerAddress, kHifiVolumesPage)
        .value_or(audio::kHifiCentredTriples);
}

std::vector<std::int16_t> Render(std::span<const std::uint8_t> stored,
                                 std::span<const std::uint8_t> player, audio::AyTable levels) {
    return audio::RenderHifiSound(stored, TableOf(player), kHifiPlayerPace, levels);
}

std::optional<double> Snr(std::span<const std::uint8_t> samples,
                          std::span<const std::uint8_t> stored, audio::HifiStereo stereo,
                          audio::AyTable levels) {
    return audio::HifiSnrDecibels(samples, stored, audio::HifiTableFor(stereo), kHifiPlayerPace,
                                  levels);
}

std::string ProgramLines(const LoaderMedium& medium) {
    std::string text(kMemoryLine);
    text += base::CpcHex(kHifiPlayerAddress - 1u, 4);
    text += kMemoryLineEnd;
    text += kLineEnd;
    text += ProgramText(kProgramHead);
    text += kPlayerLoadLine;
    text += " load ";
    text += LoadedName(medium, kHifiPlayer.Name11);
    text += ',';
    text += base::CpcHex(kHifiPlayer.LoadAddress, 4);
    text += kLineEnd;
    text += ProgramText(kProgramTail);
    return text;
}

// "call &3F00,&4300,LENGTH": the player, the sound's address and its length.
std::string PlayStatement(std::uint64_t offset, std::int64_t length, AddressStyle style) {
    return CallStatement(kHifiPlayerAddress, kHifiMemory[0].Start + offset, length, style);
}

std::string TooLongText(std::string_view name, std::uint64_t, bool) {
    return "Hi-fi sounds cannot last longer than " + SecondsAndSamples(kHifiMaxSamples, 2) +
           ". File " + std::string(name) + " lasts longer.\n";
}

std::string MemoryTotalText(bool) {
    return "In mode 2, hi-fi sounds together cannot last longer than " +
           SecondsAndSamples(kHifiMaxSamples, 2) + " in order to fit in the Amstrad's memory.\n";
}

}  // namespace

const SoundKind kHifiKind{
    .Name = "hi-fi",
    .Extension = "HFI",
    .ListingMark = "  hi-fi",
    .Memory = kHifiMemory,
    .SamplesPerByte = {.Samples = 1, .Bytes = 1},
    .MaxSamples = kHifiMaxSamples,
    .ByteMicros = kHifiPlayerSampleMicros,
    .Player = &kHifiPlayer,
    .DecodeCutoffHertz = audio::kHifiCutoffHertz,
    .Convert = Convert,
    .Render = Render,
    .Snr = Snr,
    .ProgramLines = ProgramLines,
    .PlayStatement = PlayStatement,
    .TooLongText = TooLongText,
    .MemoryTotalText = MemoryTotalText,
    .Program = &kHifiProgramPlayer,
};

}  // namespace cpcdigi::loader
